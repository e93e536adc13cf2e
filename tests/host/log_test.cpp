/*
 * Checks the text of a log record, first straight from the formatter and then as Qt prints it
 * through the logging functions. For the second part a message handler applies Qt's message
 * pattern and collects the lines.
 */
#include "host/core/log.h"

#include <gtest/gtest.h>

#include <QStringList>

TEST(LogRecord, NamedFieldsStayOnOneLine) {
    EXPECT_EQ(host::log::format_record("server folders listed", {{"count", 7}}),
              "mail: server folders listed count=7");
    EXPECT_EQ(host::log::format_record("x", {{"error", "two words"}, {"ok", true}}),
              "mail: x error=\"two words\" ok=true");
    // Quote, newline and backslash are escaped to keep the record on one line, and an empty value
    // is shown as a pair of quotes.
    EXPECT_EQ(host::log::format_record("x", {{"v", "a\"b\nc\\"}, {"empty", ""}}),
              "mail: x v=\"a\\\"b\\nc\\\\\" empty=\"\"");
}

namespace {

// Global because Qt takes a plain function pointer as handler, which cannot carry state.
QStringList printed;
void keep_as_printed(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    printed << qFormatLogMessage(type, context, text);
}

}  // namespace

// Each line goes out with the prefix once, whether or not the caller wrote it
// too (lines once read "mail: mail: ...").
TEST(LogRecord, EveryLineIsPrefixedOnce) {
    const struct {
        const char* message;
        QString line;
    } cases[] = {
        {"server folders listed", "mail: server folders listed count=7"},
        {"mail: refused to open a link", "mail: refused to open a link count=7"},
    };
    QLoggingCategory::setFilterRules("mail.debug=true");
    // The pattern adds the category itself, so a prefix also left in the message would appear
    // twice.
    qSetMessagePattern("%{if-category}%{category}: %{endif}%{message}");
    for (const auto& c : cases) {
        EXPECT_EQ(host::log::format_record(c.message, {{"count", 7}}), c.line);
        printed.clear();
        qInstallMessageHandler(keep_as_printed);
        host::log::debug(c.message, {{"count", 7}});
        host::log::info(c.message, {{"count", 7}});
        host::log::warn(c.message, {{"count", 7}});
        // Null brings back Qt's default handler.
        qInstallMessageHandler(nullptr);
        EXPECT_EQ(printed, QStringList({c.line, c.line, c.line}));
    }
}
