#include "host/core/log.h"

#include <gtest/gtest.h>

TEST(LogRecord, NamedFieldsStayOnOneLine) {
    EXPECT_EQ(host::log::format_record("server folders listed", {{"count", 7}}),
              "mail: server folders listed count=7");
    EXPECT_EQ(host::log::format_record("x", {{"error", "two words"}, {"ok", true}}),
              "mail: x error=\"two words\" ok=true");
    EXPECT_EQ(host::log::format_record("x", {{"v", "a\"b\nc\\"}, {"empty", ""}}),
              "mail: x v=\"a\\\"b\\nc\\\\\" empty=\"\"");
}
