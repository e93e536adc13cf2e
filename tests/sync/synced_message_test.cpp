/*
 * Each test writes one IMAP FETCH answer as text, runs it through the client's response parser and
 * synced_message, and checks the header that comes out. Dates are held against Qt's own RFC 2822
 * reading, first for a table of odd and broken forms, then for 3000 generated ones. Addresses are
 * held against a string written by hand. The tests share no state, since every answer gets its own
 * parser.
 */
#include "engine/sync/synced_message.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <random>

#include "protocol/imap/response_parser.h"

namespace mail::sync {
namespace {

// One FETCH answer, as the server would send it, read by the client's parser.
std::optional<SyncedMessage> answer(const QByteArray& line) {
    imap::ResponseParser parser;
    // An IMAP response ends with CRLF, so the parser needs it to see the line as complete.
    parser.feed(line + "\r\n");
    auto next = parser.next();
    // The ASSERT macros need a void function, so a failure is recorded here and the next line
    // returns nullopt; callers assert on that before they read the message.
    EXPECT_TRUE(next && next.value().has_value()) << line.constData();
    if (!next || !next.value()) return std::nullopt;
    return synced_message(*next.value());
}

// Both arguments go in as raw IMAP text, so a caller passes its own quotes or NIL. The address
// list is used twice, as From and as To, with the fields between and after them NIL.
QByteArray with_envelope(const QByteArray& date, const QByteArray& from) {
    return "* 1 FETCH (UID 7 FLAGS (\\Seen) ENVELOPE (" + date + " \"s\" " + from + " NIL NIL " +
           from + " NIL NIL NIL \"<m@x>\"))";
}

// The Date forms a sync reads in place must give the very seconds Qt's RFC 2822
// reading gives (the one every other form still goes to), comments dropped.
TEST(SyncedMessage, EnvelopeDatesReadAsTheRfc2822ReaderReadsThem) {
    struct Case {
        const char* date;
        const char* utc;  // ISO 8601, or "" where no date can be read
    } cases[] = {
        {"Tue, 1 Jul 2003 10:52:37 +0200", "2003-07-01T08:52:37"},
        {"Tue, 01 Jul 2003 10:52:37 +0200", "2003-07-01T08:52:37"},
        {"Sun, 31 Dec 2028 23:59:59 -1130", "2029-01-01T11:29:59"},
        {"Thu, 29 Feb 2024 00:00:00 +0000", "2024-02-29T00:00:00"},
        {"Tue, 1 Jul 2003 10:52:37 +0200 (CEST)", "2003-07-01T08:52:37"},
        {"  Tue, 1 Jul 2003 10:52:37 +0200  ", "2003-07-01T08:52:37"},
        {"1 Jul 2003 10:52:37 +0200", "2003-07-01T08:52:37"},
        {"Tue,  1 Jul 2003  10:52:37 +0200", "2003-07-01T08:52:37"},
        {"Tue, 1 Jul 2003 10:52 +0200", "2003-07-01T08:52:00"},
        {"Tue, 1 Jul 2003 10:52:37 GMT", ""},
        {"Wed, 1 Jul 2003 10:52:37 +0200", ""},
        {"Fri, 30 Feb 2024 10:52:37 +0200", ""},
        {"Tue, 1 Jul 2003 24:52:37 +0200", ""},
        {"Tue, 1 Jul 2003 10:52:37 +0200 trailing", ""},
        {"tue, 1 jul 2003 10:52:37 +0200", ""},
        {"Tue, 1 Jul 2003 10:52:37 +1500", ""},
        {"yesterday", ""},
    };
    for (const Case& c : cases) {
        const auto m = answer(with_envelope('"' + QByteArray(c.date) + '"', "NIL"));
        ASSERT_TRUE(m.has_value()) << c.date;
        QString plain = QString::fromLatin1(c.date).simplified();
        // The reference reading gets the text without its comment: "+0200 (CEST)" becomes "+0200".
        if (const qsizetype paren = plain.indexOf('('); paren > 0) {
            plain = plain.left(paren).trimmed();
        }
        const QDateTime qt = QDateTime::fromString(plain, Qt::RFC2822Date);
        EXPECT_EQ(m->header.date, qt.isValid() ? qt.toSecsSinceEpoch() : 0) << c.date;
        // The hand-written UTC time checks the result independently of Qt's parser: 23:59:59 at
        // -1130 is 11:29:59 the next day. The cut character is the Z that Qt appends to a UTC
        // time.
        if (*c.utc) {
            EXPECT_EQ(QDateTime::fromSecsSinceEpoch(m->header.date, Qt::UTC)
                          .toString(Qt::ISODate)
                          .chopped(1),
                      QString(c.utc))
                << c.date;
        }
    }
}

// The same over many dates in the common form, offsets and leap days included.
TEST(SyncedMessage, CommonDatesAgreeWithTheRfc2822ReaderEverywhere) {
    // A fixed seed makes a failing date come up again on the next run.
    std::mt19937 random(26);
    const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int i = 0; i < 3000; ++i) {
        // Day 40000 falls in July 2079, so dates beyond 2038 are covered.
        const QDate date =
            QDate(1970, 1, 1).addDays(std::uniform_int_distribution(0, 40000)(random));
        const int minutes = std::uniform_int_distribution(-14 * 60, 14 * 60)(random);
        // The sign is written apart from the digits because integer division would lose it: -30
        // minutes has 0 hours but must read "-0030". The C locale keeps month names English on any
        // machine.
        const QByteArray text =
            QString::asprintf(
                "%s, %d %s %d %02d:%02d:%02d %c%02d%02d", days[date.dayOfWeek() - 1], date.day(),
                qPrintable(QLocale::c().monthName(date.month(), QLocale::ShortFormat)), date.year(),
                i % 24, i % 60, (i * 7) % 60, minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                std::abs(minutes) % 60)
                .toLatin1();
        const auto m = answer(with_envelope('"' + text + '"', "NIL"));
        ASSERT_TRUE(m.has_value());
        const QDateTime qt = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
        ASSERT_TRUE(qt.isValid()) << text.constData();
        EXPECT_EQ(m->header.date, qt.toSecsSinceEpoch()) << text.constData();
    }
}

// The entry with a mailbox but no host opens a group and the all-NIL entry closes it; both vanish
// while bob, inside the group, stays. An address without a name is shown bare, and the encoded
// word is decoded to "Café".
TEST(SyncedMessage, EnvelopeAddressesKeepNamesOrderAndSkipGroupMarkers) {
    const auto m = answer(with_envelope(
        "NIL",
        "((\"Ann Smith\" NIL \"ann\" \"example.org\")(NIL NIL \"team\" NIL)"
        "(NIL NIL \"bob\" \"example.org\")(NIL NIL NIL NIL)(\"=?utf-8?q?Caf=C3=A9?=\" NIL "
        "\"cafe\" \"example.org\"))"));
    ASSERT_TRUE(m.has_value());
    const QString expected =
        QString::fromUtf8("Ann Smith <ann@example.org>, bob@example.org, Café <cafe@example.org>");
    EXPECT_EQ(m->header.from, expected);
    EXPECT_EQ(m->header.to, expected);
    EXPECT_EQ(m->header.cc, QString());
    EXPECT_EQ(m->header.date, 0);
    EXPECT_EQ(m->header.message_id, "<m@x>");
    EXPECT_EQ(m->header.flags, "\\Seen");
    EXPECT_TRUE(m->has_envelope && m->has_flags && m->header.seen);
}

}  // namespace
}  // namespace mail::sync
