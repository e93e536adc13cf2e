// STATUS answers as counts: the name as sent (quoted, atom or literal), the
// counts the listing needs whatever else the server adds, and answers that are
// odd or hostile read leniently, never as wrong numbers.
#include <gtest/gtest.h>

#include <QByteArrayList>

#include "protocol/imap/mailbox_status.h"
#include "protocol/imap/response_parser.h"

using namespace mail::imap;

namespace {

// The counts of every STATUS answer in the stream, as "name|messages|unseen"
// with "-" for a count not known.
QByteArrayList statuses_of(const QByteArray& stream) {
    // The whole stream is fed at once, so one case can hold several answers, and they come out in
    // the order sent.
    ResponseParser parser;
    parser.feed(stream);
    QByteArrayList out;
    for (;;) {
        auto next = parser.next();
        // A parse error becomes an entry of its own, so it fails the comparison instead of looking
        // like a stream with no counts.
        if (!next.ok()) return out << "error: " + next.error().toUtf8();
        if (!next.value()) break;
        const auto counted = mailbox_status(*next.value());
        // Responses that are not usable STATUS answers leave no entry, unlike an answer with
        // unreadable counts, which still appears by name.
        if (!counted) continue;
        // An unknown count must stay distinct from zero: "Work|4|-" says nothing about unread
        // mail, "INBOX|7|0" says there is none.
        const auto number = [](const std::optional<quint32>& n) {
            return n ? QByteArray::number(*n) : QByteArray("-");
        };
        out << counted->mailbox + '|' + number(counted->messages) + '|' + number(counted->unseen);
    }
    return out;
}

TEST(MailboxStatus, CountsAreReadFromEveryFormOfTheAnswer) {
    // The literal is 6 bytes though the name has 5 letters, since the accented one takes two bytes
    // in UTF-8. A bad count loses only itself: with "UNSEEN 2 MESSAGES" the 2 survives and
    // messages is "-". Signs, leading zeros, quotes and 4294967296, one past the 32-bit maximum,
    // all make a count unknown.
    const struct {
        const char* what;
        QByteArray stream;
        QByteArrayList counts;
    } kCases[] = {
        {"quoted name", "* STATUS \"Sent Items\" (MESSAGES 12 UNSEEN 3)\r\n", {"Sent Items|12|3"}},
        {"atom name, other order", "* STATUS INBOX (UNSEEN 0 MESSAGES 7)\r\n", {"INBOX|7|0"}},
        {"literal name",
         "* STATUS {6}\r\nR\xc3\xa9sum (MESSAGES 1 UNSEEN 1)\r\n",
         {"R\xc3\xa9sum|1|1"}},
        {"items it did not ask for",
         "* STATUS Projects (UIDNEXT 40 MESSAGES 5 HIGHESTMODSEQ 99 UIDVALIDITY 3 UNSEEN 2)\r\n",
         {"Projects|5|2"}},
        {"lower case", "* status Work (messages 4 unseen 1)\r\n", {"Work|4|1"}},
        {"only one count", "* STATUS Work (MESSAGES 4)\r\n", {"Work|4|-"}},
        {"empty list", "* STATUS Work ()\r\n", {"Work|-|-"}},
        {"largest count",
         "* STATUS Work (MESSAGES 4294967295 UNSEEN 0)\r\n",
         {"Work|4294967295|0"}},
        {"counts that are no numbers",
         "* STATUS Work (MESSAGES -1 UNSEEN 4294967296)\r\n* STATUS Home (MESSAGES 1x UNSEEN "
         "\"2\")\r\n* STATUS Away (MESSAGES 007 UNSEEN NIL)\r\n",
         {"Work|-|-", "Home|-|-", "Away|-|-"}},
        {"a key without its value", "* STATUS Work (UNSEEN 2 MESSAGES)\r\n", {"Work|-|2"}},
        {"not STATUS answers",
         "* LIST () \"/\" Work\r\n* 3 EXISTS\r\n* STATUS Work\r\n* STATUS (MESSAGES 1) Work\r\n"
         "* STATUS NIL (MESSAGES 1)\r\n* STATUS \"\" (MESSAGES 1)\r\nm1 OK STATUS done\r\n",
         {}},
    };
    for (const auto& k : kCases) {
        EXPECT_EQ(statuses_of(k.stream), k.counts) << k.what;
    }
}

// The case rule covers only the whole name INBOX. A child such as INBOX/Work is compared byte for
// byte, prefix included, and encoded names are compared in their raw form.
TEST(MailboxStatus, InboxIsOneNameInAnyCaseAndEveryOtherNameIsExact) {
    EXPECT_TRUE(same_mailbox("INBOX", "inbox"));
    EXPECT_TRUE(same_mailbox("Inbox", "INBOX"));
    EXPECT_FALSE(same_mailbox("Projects", "projects"));
    EXPECT_FALSE(same_mailbox("INBOX/Work", "inbox/Work"));
    EXPECT_TRUE(same_mailbox("R&AOk-sum&AOk-s", "R&AOk-sum&AOk-s"));
}

}  // namespace
