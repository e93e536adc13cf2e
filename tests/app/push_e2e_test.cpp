// New mail by itself: a message another client files in INBOX while the window
// sits untouched appears in its list, through the account's IDLE watch, the
// MailboxChanged it sends and the fetch that follows. The window is only ever
// updated when the engine or its own timers wake it, never by an input event.
// Skips without the Dovecot peer.
#include "live_window.h"

#include <QThread>

using namespace mail;
using namespace mail::testing;

namespace {

// How many connections the server holds for the user (`doveadm who`).
int connections_of(const QString& user) {
    QProcess doveadm;
    doveadm.start("doveadm", {"-c", env("MAIL_TEST_DOVECOT_CONF"), "who", user});
    doveadm.waitForFinished(30000);
    for (const QString& line : QString::fromUtf8(doveadm.readAllStandardOutput()).split('\n')) {
        const QStringList words = line.simplified().split(' ');
        if (words.size() > 1 && words[0] == user) return words[1].toInt();
    }
    return 0;
}

}  // namespace

TEST(PushEndToEnd, MailFiledByAnotherClientAppearsInAnUntouchedWindow) {
    const QString port = env("MAIL_TEST_IMAP_PORT");
    if (port.isEmpty()) GTEST_SKIP() << "no Dovecot peer (run ./test.sh)";
    LiveWindow window({live_account("push1", port)});
    ASSERT_TRUE(window.idle_until(
        [&] { return window.find("Message 2") && window.app().pending_requests().empty(); }, 120))
        << window.state().status_text.value_or("").toStdString();
    ASSERT_EQ(window.rows().size(), 2);

    // The watch signs in on a connection of its own beside the kept one; a
    // message filed before it selects INBOX would be no news to it.
    for (int i = 0; i < 600 && connections_of("push1") < 2; ++i)
        QThread::msleep(100);
    ASSERT_GE(connections_of("push1"), 2) << "the new-mail watch never signed in";
    QThread::msleep(1500);

    imap_peer(port, "push1", {"append", "INBOX", "Pushed while idle", "<pushed-1@example.org>"});
    // Generous: the machine is loaded. bench/app/push_bench.sh measures the delay.
    ASSERT_TRUE(window.idle_until([&] { return window.rows().contains("Pushed while idle"); }, 90))
        << window.rows().join(", ").toStdString();
    const MailMessage* pushed = window.find("Pushed while idle");
    ASSERT_TRUE(pushed);
    EXPECT_FALSE(pushed->read);
    EXPECT_EQ(pushed->account, account_key("push1@example.org"));
    EXPECT_EQ(window.state().folder_unread(FolderRole::Inbox, 0), 2u);  // with Message 2

    // A second one is pushed as well: the watch idles again after announcing.
    imap_peer(port, "push1", {"append", "INBOX", "Pushed again", "<pushed-2@example.org>"});
    ASSERT_TRUE(window.idle_until([&] { return window.rows().contains("Pushed again"); }, 90))
        << window.rows().join(", ").toStdString();
    EXPECT_EQ(window.rows().size(), 4);

    // What another device does to messages shows as well: one read there, one
    // moved away.
    imap_peer(port, "push1", {"flag", "INBOX", "<pushed-1@example.org>", "\\Seen"});
    ASSERT_TRUE(window.idle_until([&] { return window.find("Pushed while idle")->read; }, 90));
    imap_peer(port, "push1", {"move", "INBOX", "<msg-1@example.org>", "Trash"});
    ASSERT_TRUE(window.idle_until([&] { return !window.rows().contains("Message 1"); }, 90))
        << window.rows().join(", ").toStdString();
    EXPECT_EQ(window.rows().size(), 3);

    // With another folder in view the inbox still follows: its unread count rises.
    ASSERT_TRUE(window.act("mail.folder:0:sent"));
    ASSERT_TRUE(window.settle());
    const std::size_t unread = window.state().folder_unread(FolderRole::Inbox, 0);
    imap_peer(port, "push1", {"append", "INBOX", "Pushed elsewhere", "<pushed-3@example.org>"});
    ASSERT_TRUE(window.idle_until(
        [&] { return window.state().folder_unread(FolderRole::Inbox, 0) == unread + 1; }, 90));
    EXPECT_TRUE(window.find("Pushed elsewhere"));
    EXPECT_FALSE(window.rows().contains("Pushed elsewhere"));  // Sent's list is untouched
}
