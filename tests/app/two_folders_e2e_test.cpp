// One message in two folders of one account on a real server, as mail sent to
// oneself is (delivered to INBOX, filed in Sent, one Message-ID): the window
// lists and counts it in both; when another client moves the inbox's copy
// away, Sent still lists it, and a delete there moves Sent's copy, as another
// client (imaplib) sees. Skips without the Dovecot peer.
#include "live_window.h"

using namespace mail;
using namespace mail::testing;

TEST(TwoFoldersEndToEnd, AMessageInTheInboxAndInSentIsListedInBothUntilACopyGoes) {
    const QString port = env("MAIL_TEST_IMAP_PORT");
    if (port.isEmpty()) GTEST_SKIP() << "no Dovecot peer (run ./test.sh)";
    const QString id = "<self-1@example.org>";
    imap_peer(port, "both1", {"append", "INBOX", "To myself", id});
    imap_peer(port, "both1", {"append", "Sent", "To myself", id});
    imap_peer(port, "both1", {"append", "INBOX", "Someone else", "<other-1@example.org>"});

    LiveWindow window({live_account("both1", port)});
    MailState& state = window.state();
    ASSERT_TRUE(window.idle_until(
        [&] {
            return state.mailbox.folder_count(FolderRole::Inbox) == 2 &&
                   window.app().pending_requests().empty();
        },
        120))
        << state.status_text.value_or("").toStdString();
    ASSERT_TRUE(window.act("mail.folder:0:sent"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(window.rows(), QStringList{"To myself"}) << state.status_text->toStdString();
    EXPECT_EQ(state.folder_total(FolderRole::Sent), 1u);
    ASSERT_TRUE(window.act("mail.folder:0:inbox"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(window.rows().size(), 2) << window.rows().join(", ").toStdString();
    EXPECT_TRUE(window.rows().contains("To myself"));
    EXPECT_EQ(state.folder_total(FolderRole::Inbox), 2u);
    EXPECT_EQ(state.folder_total(FolderRole::Sent), 1u) << "the inbox's answer took it from Sent";
    EXPECT_EQ(state.folder_unread(FolderRole::Sent), 1u);

    // Another client files the inbox's copy away: the inbox no longer lists
    // it, Sent does.
    imap_peer(port, "both1", {"move", "INBOX", id, "Archive"});
    ASSERT_TRUE(window.app().refresh_current_folder());
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(window.rows(), QStringList{"Someone else"});
    ASSERT_TRUE(window.act("mail.folder:0:sent"));
    ASSERT_TRUE(window.settle());
    ASSERT_EQ(window.rows(), QStringList{"To myself"});
    EXPECT_EQ(state.folder_total(FolderRole::Sent), 1u);

    // Deleted there, it is Sent's copy that goes to Trash.
    const MailMessage* mine = window.find("To myself");
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(window.context_action(mine->id, ReaderCommand::Delete));
    ASSERT_TRUE(window.settle());
    EXPECT_TRUE(window.rows().isEmpty()) << window.rows().join(", ").toStdString();
    EXPECT_FALSE(state.status_text.value_or("").contains("fail"))
        << state.status_text->toStdString();
    const QString where = imap_peer(port, "both1", {"where", id});
    EXPECT_TRUE(where.contains("Trash")) << where.toStdString();
    EXPECT_TRUE(where.contains("Archive")) << where.toStdString();
    EXPECT_FALSE(where.contains("Sent")) << where.toStdString();
}

// Dovecot keeps flags per copy: a star or read mark given where a copy is
// only listed goes to the copy the message is filed with, and the listing
// folders' next answers, which still carry their own copies' flags, used to
// flip it back. A server folder's messages are reachable as resources too,
// and a change made through them reaches the server the same way.
TEST(TwoFoldersEndToEnd, FlagsGivenWhereACopyIsOnlyListedStayAndReachTheFiledCopy) {
    const QString port = env("MAIL_TEST_IMAP_PORT");
    if (port.isEmpty()) GTEST_SKIP() << "no Dovecot peer (run ./test.sh)";
    const QString id = "<self-2@example.org>";
    for (const char* mailbox : {"INBOX", "Sent", "Lists"})
        imap_peer(port, "both2", {"append", mailbox, "To myself", id});

    LiveWindow window({live_account("both2", port)});
    MailState& state = window.state();
    ASSERT_TRUE(window.idle_until(
        [&] {
            return state.mailbox.folder_count(FolderRole::Inbox) == 1 &&
                   window.app().pending_requests().empty();
        },
        120))
        << state.status_text.value_or("").toStdString();
    const MailMessage* mine = window.find("To myself");
    ASSERT_NE(mine, nullptr);
    const MessageId message = mine->id;

    // Starred in Sent, where it is only listed.
    ASSERT_TRUE(window.act("mail.folder:0:sent"));
    ASSERT_TRUE(window.settle());
    ASSERT_EQ(window.rows(), QStringList{"To myself"});
    ASSERT_TRUE(state.toggle_star(window.doc(), message));
    ASSERT_TRUE(window.settle());
    QString where = imap_peer(port, "both2", {"where", id});
    EXPECT_TRUE(where.contains("INBOX \\Flagged")) << where.toStdString();

    // Read through the resources of Lists, where it is only listed too.
    ASSERT_TRUE(window.act("mail.folder:0:mailbox:Lists"));
    ASSERT_TRUE(window.settle());
    ASSERT_EQ(window.rows(), QStringList{"To myself"});
    const std::string resource = "mail.message:" + message_key(message).toStdString();
    const auto folder =
        window.app().resolve_action_resource(&window.doc(), "mail.folder:mailbox:Lists");
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->children.size(), 1u) << "Lists offers no conversation";
    ASSERT_EQ(folder->children[0].children.size(), 1u);
    EXPECT_EQ(folder->children[0].children[0].id, resource);
    EXPECT_EQ(window.app().invoke_resource_action(window.doc(), "r", resource, "read", {},
                                                  Origin::Outside),
              InvocationOutcome::completed({resource}));
    ASSERT_TRUE(window.settle());
    where = imap_peer(port, "both2", {"where", id});
    EXPECT_TRUE(where.contains("INBOX \\Flagged \\Seen") ||
                where.contains("INBOX \\Seen \\Flagged"))
        << where.toStdString();

    // Sent and Lists answer again with their copies' flags: nothing flips.
    for (const char* folder : {"mail.folder:0:sent", "mail.folder:0:mailbox:Lists",
                               "mail.folder:0:inbox", "mail.folder:0:sent"}) {
        ASSERT_TRUE(window.act(folder));
        ASSERT_TRUE(window.settle());
        const MailMessage* held = state.mailbox.find(message);
        ASSERT_NE(held, nullptr) << folder;
        EXPECT_TRUE(held->starred) << folder << ": the star flipped back";
        EXPECT_TRUE(held->read) << folder << ": the read mark flipped back";
        EXPECT_EQ(held->folder, FolderRole::Inbox) << folder;
    }
}
