// The window's own search over every message it holds.
#include <gtest/gtest.h>

#include "store/message_search.h"

using namespace mail;

namespace {

MailMessage numbered(int n, const QString& account = "me@example.org") {
    MailMessage m;
    m.message_id = QString("<s%1@example.org>").arg(n);
    m.account = account;
    m.id = account_message_id(account, m.message_id);
    m.from = MailAddress::make(QString("Sender %1").arg(n), QString("s%1@example.org").arg(n));
    m.to = {MailAddress::make("Reader", "reader@example.org")};
    m.subject = QString("Report %1").arg(n);
    m.body = QString("Numbers and figures for week %1.").arg(n);
    m.date = 1000 + n;
    m.body_loaded = n % 3 != 0;
    return m;
}

QStringList subjects(const MessageCollection& box, const std::vector<std::size_t>& at) {
    QStringList out;
    for (std::size_t i : at)
        out << box.messages[i].subject;
    return out;
}

}  // namespace

// A search that scanned only the newest few thousand messages and kept a
// couple of hundred hits dropped the rest without a word.
TEST(MessageSearch, ALargeMailboxIsSearchedWholeWithNoCut) {
    MessageCollection box;
    constexpr int kMessages = 30000;
    for (int n = 1; n <= kMessages; ++n) {
        MailMessage m = numbered(n);
        if (n == 7) {
            m.body = "The aardvark minutes are attached.";
            m.cc = {MailAddress::make("Zoë Keeper", "keeper@zoo.example")};
        }
        box.messages.push_back(std::move(m));
    }
    box.renew_revision();
    EXPECT_EQ(subjects(box, search_mailbox(box, "me@example.org", "AARDVARK")),
              QStringList{"Report 7"});  // body, any case, the oldest but six
    EXPECT_EQ(subjects(box, search_mailbox(box, "me@example.org", "zoë keeper")),
              QStringList{"Report 7"});  // a copy's name
    EXPECT_EQ(subjects(box, search_mailbox(box, "me@example.org", "keeper@zoo")),
              QStringList{"Report 7"});  // a copy's address
    const auto every = search_mailbox(box, "me@example.org", "reader@example.org");
    ASSERT_EQ(every.size(), std::size_t(kMessages));  // every one, none cut
    EXPECT_EQ(box.messages[every.front()].subject, QString("Report %1").arg(kMessages));
    EXPECT_EQ(box.messages[every.back()].subject, "Report 1");  // newest first to the oldest
}

TEST(MessageSearch, EveryWordMustMatchSomewhere) {
    MessageCollection box;
    box.messages = {numbered(1), numbered(2)};
    box.messages[1].subject = "Quarterly budget";
    box.messages[0].cc = {MailAddress::make("Zoë Kovač", "zoe@example.org")};
    box.messages[0].body += " Привет из Москвы.";
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"budget quarterly", {"Quarterly budget"}},            // order does not matter
        {"budget s2@example", {"Quarterly budget"}},           // subject and sender
        {"budget s1@example", {}},                             // one word each: no message
        {"figures sender", {"Quarterly budget", "Report 1"}},  // body and name, newest first
        {"zoe kovac", {"Report 1"}},      // without diacritics, as the cache reads them
        {"ZOË KOVAČ", {"Report 1"}},      // with them, in any case
        {"ПРИВЕТ москвы", {"Report 1"}},  // other scripts: case only
        {"   ", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(subjects(box, search_mailbox(box, "me@example.org", c.query)), c.expected)
            << c.query;
}

// The active account's messages only; a message of no account (the sample
// mailbox) belongs to whichever asks; Trash is left out.
TEST(MessageSearch, OtherAccountsAndTrashAreLeftOut) {
    MessageCollection box;
    box.messages = {numbered(1), numbered(2, "other@example.org"), numbered(3, ""), numbered(4)};
    box.messages[3].folder = FolderRole::Trash;
    EXPECT_EQ(subjects(box, search_mailbox(box, "me@example.org", "report")),
              (QStringList{"Report 3", "Report 1"}));
    EXPECT_EQ(subjects(box, search_mailbox(box, "other@example.org", "report")),
              (QStringList{"Report 3", "Report 2"}));
}

// Typing on narrows what the text before found; it must give what a fresh
// search gives, and only when the new text extends the old.
TEST(MessageSearch, NarrowingASearchFindsWhatAFreshSearchFinds) {
    MessageCollection box;
    for (int n = 1; n <= 500; ++n)
        box.messages.push_back(numbered(n));
    const auto wide = search_mailbox(box, "me@example.org", "report 1");
    for (const char* longer : {"report 12", "report 1 week", "Report 123"}) {
        ASSERT_TRUE(refines(longer, "report 1")) << longer;
        EXPECT_EQ(search_mailbox(box, "me@example.org", longer, &wide),
                  search_mailbox(box, "me@example.org", longer))
            << longer;
    }
    EXPECT_FALSE(refines("report 2", "report 1"));
    EXPECT_FALSE(refines("repor", "report"));
    EXPECT_FALSE(refines("anything", ""));
}
