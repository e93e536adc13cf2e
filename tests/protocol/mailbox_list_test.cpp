// LIST answers as mailboxes: attributes, delimiter and names however the
// server's bytes are split, names in modified UTF-7 decoded for people while
// the raw name is kept for commands, and odd answers read leniently.
#include <gtest/gtest.h>

#include <QByteArrayList>

#include "protocol/imap/mailbox_list.h"
#include "protocol/imap/mailbox_name.h"
#include "protocol/imap/response_parser.h"

using namespace mail::imap;

namespace {

QByteArray describe(const ListedMailbox& m) {
    return m.raw_name + '|' + m.display_name.toUtf8() + '|' +
           (m.delimiter ? QByteArray(1, *m.delimiter) : QByteArray("NIL")) + '|' +
           m.attributes.join(' ');
}

// The mailboxes of a stream fed in pieces cut at every multiple of piece.
QByteArrayList mailboxes_of(const QByteArray& stream, qsizetype piece) {
    ResponseParser parser;
    QByteArrayList out;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        parser.feed(stream.mid(at, piece));
        for (;;) {
            auto next = parser.next();
            if (!next.ok()) return out << "error: " + next.error().toUtf8();
            if (!next.value()) break;
            if (auto m = listed_mailbox(*next.value())) out << describe(*m);
        }
    }
    return out;
}

const QByteArray kListAnswer =
    "* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
    "* LIST (\\HasNoChildren \\Sent) \"/\" \"[Gmail]/Sent Mail\"\r\n"
    "* LIST (\\HasChildren \\Noselect) \"/\" \"[Gmail]\"\r\n"
    "* LIST (\\All \\HasNoChildren) \"/\" {16}\r\n[Gmail]/All Mail\r\n"
    "* LIST () NIL \"flat \\\"quoted\\\" name\"\r\n"
    "* LIST (\\Marked) \".\" \"INBOX.Entw&APw-rfe\" (\"CHILDINFO\" (\"SUBSCRIBED\"))\r\n"
    "* XLIST (\\HasNoChildren \\AllMail) \"/\" \"Alle\"\r\n"
    "* XLIST (\\Spam \\Starred) \"/\" \"Spam\"\r\n"
    "* LIST (\\Trash) \"/\" \"&ZeVnLIqe-\"\r\n"
    "* LIST (\\HasNoChildren) \"/\" inbox\r\n"
    // Not mailboxes: missing parts, a flag list that is no list, an empty name.
    "* LIST (\\Sent) \"/\"\r\n"
    "* LIST \\Sent \"/\" Sent\r\n"
    "* LIST () \"/\" \"\"\r\n"
    "* LSUB () \"/\" Sent\r\n"
    "m1 OK LIST done\r\n";

const QByteArrayList kExpected = {
    "INBOX|INBOX|/|\\HasNoChildren",
    "[Gmail]/Sent Mail|[Gmail]/Sent Mail|/|\\HasNoChildren \\Sent",
    "[Gmail]|[Gmail]|/|\\HasChildren \\Noselect",
    "[Gmail]/All Mail|[Gmail]/All Mail|/|\\All \\HasNoChildren",
    "flat \"quoted\" name|flat \"quoted\" name|NIL|",
    "INBOX.Entw&APw-rfe|INBOX.Entw\xC3\xBCrfe|.|\\Marked",
    "Alle|Alle|/|\\HasNoChildren \\All",
    "Spam|Spam|/|\\Junk \\Flagged",
    "&ZeVnLIqe-|\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E|/|\\Trash",
    "inbox|INBOX|/|\\HasNoChildren",
};

TEST(MailboxList, EverySplitOfAListAnswerGivesTheSameMailboxes) {
    for (qsizetype piece = 1; piece <= kListAnswer.size(); ++piece) {
        ASSERT_EQ(mailboxes_of(kListAnswer, piece), kExpected) << "pieces of " << piece;
    }
}

TEST(MailboxList, AttributesAndSelectabilityIgnoreCase) {
    ListedMailbox m;
    m.raw_name = "Archive";
    m.attributes = {"\\NOSELECT", "\\archive"};
    EXPECT_TRUE(m.has_attribute("\\Archive"));
    EXPECT_FALSE(m.selectable());
    m.attributes = {"\\NonExistent"};
    EXPECT_FALSE(m.selectable());
    m.attributes = {"\\HasChildren"};
    EXPECT_TRUE(m.selectable());
}

TEST(MailboxList, SpecialUseIsAskedForOnlyWhereTheServerOffersIt) {
    EXPECT_EQ(list_command({"IMAP4REV1", "SPECIAL-USE"}).parts.at(0),
              "LIST \"\" \"*\" RETURN (SPECIAL-USE)\r\n");
    // A RETURN option the server does not know is a BAD and no listing at all.
    EXPECT_EQ(list_command({"IMAP4REV1", "LIST-EXTENDED"}).parts.at(0), "LIST \"\" \"*\"\r\n");
}

TEST(MailboxList, CountsAreAskedOfTheListingOnlyWhereTheServerOffersListStatus) {
    const struct {
        QByteArrayList capabilities;
        bool counts;
        QByteArray sent;
    } kCases[] = {
        {{"IMAP4REV1", "LIST-STATUS"},
         true,
         "LIST \"\" \"*\" RETURN (STATUS (MESSAGES UNSEEN))\r\n"},
        {{"IMAP4REV1", "SPECIAL-USE", "LIST-STATUS"},
         true,
         "LIST \"\" \"*\" RETURN (SPECIAL-USE STATUS (MESSAGES UNSEEN))\r\n"},
        {{"IMAP4REV1", "LIST-STATUS"}, false, "LIST \"\" \"*\"\r\n"},
        {{"IMAP4REV1", "SPECIAL-USE"}, true, "LIST \"\" \"*\" RETURN (SPECIAL-USE)\r\n"},
    };
    for (const auto& k : kCases) {
        EXPECT_EQ(list_command(k.capabilities, k.counts).parts.at(0), k.sent)
            << k.capabilities.join(' ').toStdString();
    }
}

TEST(MailboxName, ModifiedUtf7DecodesLeniently) {
    const struct {
        QByteArray raw;
        QString text;
    } kCases[] = {
        {"Sent Items", "Sent Items"},
        {"&-", "&"},
        {"Tom &- Jerry", "Tom & Jerry"},
        {"Entw&APw-rfe", QString::fromUtf8("Entwürfe")},
        {"&ZeVnLIqe-", QString::fromUtf8("日本語")},
        // "," stands for "/" in the modified alphabet: U+FF1F is "&,x8-".
        {"&,x8-", QString::fromUtf8("？")},
        // A pair of surrogates: U+1F4E7 (an e-mail sign).
        {"&2D3c5w-", QString::fromUtf8("📧")},
        // Broken runs stay as sent: a foreign digit, leftover bits, no end.
        {"a&Z!-b", "a&Z!-b"},
        {"&AP-", "&AP-"},
        {"&APw", "&APw"},
        {"x&APw-&", QString::fromUtf8("xü&")},
        // A lone surrogate cannot be text.
        {"&2D0-", QString(QChar::ReplacementCharacter)},
        // A server that sends UTF-8 names outright.
        {"Gel\xC3\xB6scht", QString::fromUtf8("Gelöscht")},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(decode_mailbox_name(c.raw), c.text) << c.raw.constData();
    }
}

}  // namespace
