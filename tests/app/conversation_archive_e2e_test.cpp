// A conversation opened and then archived from the window with one action on
// its row reads and moves every one of its messages on the server, not only
// the one that stands for the row: another client (imaplib) finds all three
// seen, then in Archive with none left in INBOX. Skips without the Dovecot peer.
#include "live_window.h"

#include <algorithm>

using namespace mail;
using namespace mail::testing;

TEST(ConversationArchiveEndToEnd, ArchivingTheRowMovesEveryMessageOfTheConversationOnTheServer) {
    const QString port = env("MAIL_TEST_IMAP_PORT");
    if (port.isEmpty()) GTEST_SKIP() << "no Dovecot peer (run ./test.sh)";
    // The conversation: a message and two replies, threaded by their headers.
    imap_peer(port, "conv1", {"append", "INBOX", "Plans", "<conv-1@example.org>"});
    imap_peer(port, "conv1",
              {"append", "INBOX", "Re: Plans", "<conv-2@example.org>", "<conv-1@example.org>"});
    imap_peer(port, "conv1",
              {"append", "INBOX", "Re: Plans", "<conv-3@example.org>", "<conv-2@example.org>",
               "<conv-1@example.org> <conv-2@example.org>"});
    imap_peer(port, "conv1", {"append", "INBOX", "Unrelated", "<other-1@example.org>"});

    LiveWindow window({live_account("conv1", port)});
    ASSERT_TRUE(window.idle_until(
        [&] {
            return window.state().mailbox.folder_count(FolderRole::Inbox) == 4 &&
                   window.app().pending_requests().empty();
        },
        120))
        << window.state().status_text.value_or("").toStdString();
    const QStringList rows = window.rows();
    ASSERT_EQ(rows.size(), 2) << "one row for the conversation: " << rows.join(", ").toStdString();

    // The context menu's Archive on the conversation's row.
    const auto entries = window.state().visible_messages();
    const auto row = std::find_if(entries.begin(), entries.end(), [&](const VisibleEntry& e) {
        return window.state().mailbox.find(e.representative)->subject != "Unrelated";
    });
    ASSERT_NE(row, entries.end());
    const MessageId id = row->representative;

    // Opening the conversation reads all of it, on the server too.
    ASSERT_TRUE(window.act("mail.message:" + message_key(id)));
    ASSERT_TRUE(window.settle());
    for (const char* message :
         {"<conv-1@example.org>", "<conv-2@example.org>", "<conv-3@example.org>"}) {
        const QString where = imap_peer(port, "conv1", {"where", message});
        EXPECT_TRUE(where.contains("\\Seen")) << message << ": " << where.toStdString();
    }
    EXPECT_TRUE(imap_peer(port, "conv1", {"where", "<other-1@example.org>"}).endsWith(" -"));

    ASSERT_TRUE(window.context_action(id, ReaderCommand::Archive));
    ASSERT_TRUE(window.settle()) << "the moves never ended";
    EXPECT_EQ(window.rows(), QStringList{"Unrelated"});
    EXPECT_FALSE(window.state().status_text.value_or("").contains("fail"))
        << window.state().status_text->toStdString();

    for (const char* message :
         {"<conv-1@example.org>", "<conv-2@example.org>", "<conv-3@example.org>"}) {
        const QString where = imap_peer(port, "conv1", {"where", message});
        EXPECT_TRUE(where.startsWith("Archive ")) << message << ": " << where.toStdString();
        EXPECT_FALSE(where.contains("INBOX")) << message << ": " << where.toStdString();
        EXPECT_EQ(where.count('\n'), 0) << message << " is in one mailbox: " << where.toStdString();
    }
    EXPECT_TRUE(imap_peer(port, "conv1", {"where", "<other-1@example.org>"}).startsWith("INBOX "));
}
