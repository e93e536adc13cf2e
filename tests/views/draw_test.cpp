/*
 * Checks the helpers that turn mail data into what a view draws: dates, avatar initials and
 * colours, picture URLs and shortened text. Times go in as whole minutes since 1970 in UTC, and
 * the date tests loop over tables of input and expected text. No pane or window is involved.
 */
#include "views/draw.h"

#include <gtest/gtest.h>
#include <QDateTime>

using namespace mail;

namespace {

// The text must end in Z, or the result would depend on the machine's time zone. Dividing by 60 is
// exact here because the inputs fall on whole minutes, before 1970 too.
std::int64_t minutes_of(const char* iso) {
    return QDateTime::fromString(iso, Qt::ISODate).toSecsSinceEpoch() / 60;
}

}  // namespace

TEST(Dates, FullDate) {
    // Minute -1 must round down to the day before: -1 / 1440 truncates to day 0 and would print
    // Jan 1. The 1900 case crosses the end of a February without a 29th.
    const std::pair<std::int64_t, const char*> cases[] = {
        {minutes_of("2026-03-05T09:07:00Z"), "Mar 5, 2026, 09:07"},
        {0, "Jan 1, 1970, 00:00"},
        {-1, "Dec 31, 1969, 23:59"},
        {-1440, "Dec 31, 1969, 00:00"},
        {minutes_of("2024-02-29T23:59:00Z"), "Feb 29, 2024, 23:59"},
        {minutes_of("1900-03-01T12:30:00Z"), "Mar 1, 1900, 12:30"},
    };
    for (const auto& [m, text] : cases)
        EXPECT_EQ(full_date(m), text) << m;
}

TEST(Dates, ListDate) {
    // One minute past midnight shows that days are counted by calendar date: 23:59 is two minutes
    // earlier and already "Yesterday".
    const std::int64_t now = minutes_of("2026-03-12T00:01:00Z");  // a Thursday
    const std::pair<std::int64_t, const char*> cases[] = {
        {minutes_of("2026-03-12T00:00:00Z"), "00:00"},
        {minutes_of("2026-03-11T23:59:00Z"), "Yesterday"},
        {minutes_of("2026-03-10T08:00:00Z"), "Tue"},
        {minutes_of("2026-03-06T08:00:00Z"), "Fri"},
        {minutes_of("2026-03-05T23:59:00Z"), "Mar 5"},   // seven days ago
        {minutes_of("2026-03-13T09:00:00Z"), "Mar 13"},  // tomorrow
        {minutes_of("1969-12-28T10:00:00Z"), "Dec 28"},
    };
    for (const auto& [m, text] : cases)
        EXPECT_EQ(list_date(now, m), text) << m;
    // Weekdays before 1970 land on the right day too.
    EXPECT_EQ(list_date(-1, minutes_of("1969-12-27T10:00:00Z")), "Sat");
}

TEST(Avatars, InitialsColoursAndUrls) {
    // With no name, the initials come from the address, split at the dot.
    const std::pair<MailAddress, const char*> initials[] = {
        {MailAddress::make("Ada Lovelace", "ada@x.org"), "AL"},
        {MailAddress::make("", "grace.hopper@navy.mil"), "GH"},
        {MailAddress::make("_solo", "s@x"), "S"},
        {MailAddress::make("élodie", "e@x"), "É"},
        {MailAddress::make("", ""), "?"},
        {MailAddress::make("straße", "x@y"), "S"},
    };
    for (const auto& [person, text] : initials)
        EXPECT_EQ(avatar_initials(person), text);
    EXPECT_EQ(avatar_initials(MailAddress::make("ß", "x@y")),
              "SS");  // one letter, two on upper-casing

    EXPECT_EQ(gravatar_url("  Someone@Example.COM "), gravatar_url("someone@example.com"));
    EXPECT_TRUE(gravatar_url("a@b").endsWith("?s=96&d=404"));
    EXPECT_TRUE(gravatar_url("a@b").contains("/avatar/"));
    // MD5 of "test@example.com".
    EXPECT_TRUE(gravatar_url("test@example.com").contains("55502f40dc8b7c769880b10874abc9d0"));

    const host::Theme theme = host::Theme::dark();
    EXPECT_EQ(avatar_colour(theme, "", 0), theme.accent);  // h = 0
    EXPECT_EQ(avatar_colour(theme, "", 6), QColor(217, 70, 239));
    EXPECT_EQ(avatar_colour(theme, "", 7), QColor(20, 184, 166));
    EXPECT_EQ(avatar_colour(theme, "", 9), theme.palette[0]);  // 9 mod 8 = 1
    // h = 'a' + 31 * 0 = 97 → slot 1.
    EXPECT_EQ(avatar_colour(theme, "a", 0), theme.palette[0]);
}

TEST(Elide, NothingFitsBelowOnePixel) {
    const host::TextRenderer renderer;
    // Too little room gives an empty string, not a lone ellipsis.
    EXPECT_EQ(elide(renderer, "hello", 13, QFont::Normal, 1), "");
    EXPECT_EQ(elide(renderer, "hello", 13, QFont::Normal, 500), "hello");
}
