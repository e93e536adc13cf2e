#include "host/core/log.h"

namespace host::log {

Q_LOGGING_CATEGORY(mail_category, "mail")

namespace {

bool needs_quotes(const QString& value) {
    if (value.isEmpty()) return true;
    for (QChar c : value) {
        if (c.isSpace() || c == '"' || c == '=' || c == '\\' || c.unicode() < 0x20) return true;
    }
    return false;
}

QString quoted(const QString& value) {
    QString out = "\"";
    for (QChar c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c.unicode() < 0x20) {
            out += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

constexpr QLatin1String kPrefix("mail: ");

}  // namespace

QString format_record(const QString& message, Fields fields) {
    // Some callers write the prefix themselves; the record carries it once.
    QString out = kPrefix + (message.startsWith(kPrefix) ? message.mid(kPrefix.size()) : message);
    for (const Field& field : fields) {
        out += ' ';
        out += QString::fromUtf8(field.name);
        out += '=';
        out += needs_quotes(field.value) ? quoted(field.value) : field.value;
    }
    return out;
}

// Qt prints the category name before the message ("mail: ..."), so the record goes
// out without its own prefix and reads exactly as format_record() builds it.
static QString body(const QString& message, Fields fields) {
    return format_record(message, fields).mid(kPrefix.size());
}

void debug(const QString& message, Fields fields) {
    qCDebug(mail_category).noquote() << body(message, fields);
}

void info(const QString& message, Fields fields) {
    qCInfo(mail_category).noquote() << body(message, fields);
}

void warn(const QString& message, Fields fields) {
    qCWarning(mail_category).noquote() << body(message, fields);
}

}  // namespace host::log
