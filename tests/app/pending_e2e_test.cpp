// Changes made in the window against the Dovecot peer, with Python's imaplib
// playing another device: a confirmed change yields to the other device's, and
// a change made while the server was away reaches it after a restart. Skips
// without the peer.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "app/mail_app.h"
#include "engine/live/live_backend.h"
#include "host/core/document/persist.h"
#include "host/core/net.h"
#include "store/doc.h"

using namespace mail;

namespace {

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// What the other device sees or does (other_device.py); its output.
QString other_device(const QStringList& args) {
    QProcess process;
    process.start("/usr/bin/python3", QStringList{PENDING_TEST_DIR "/other_device.py"} + args);
    // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT: a
    // timeout or a non-zero exit marks the test failed, yet the caller still gets whatever was
    // printed.
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

StoredConfig account(const QString& user) {
    StoredConfig config;
    config.email = user + "@example.org";
    config.username = user;
    config.imap_host = "localhost";
    config.imap_port = env("MAIL_TEST_IMAP_PORT").toUShort();
    config.password = env("MAIL_TEST_IMAP_PASSWORD");
    return config;
}

// A port on which nothing answers: the server is away.
quint16 closed_port() {
    QProcess process;
    // Binding to port 0 makes the system pick a free port. The script never listens on it and its
    // exit releases it, so a connection there finds no server.
    process.start("/usr/bin/python3",
                  {"-c",
                   "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); "
                   "print(s.getsockname()[1])"});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toUShort();
}

class Window {
  public:
    Window(const StoredConfig& config, Document& doc, const QString& dir) : doc_(doc) {
        LiveBackendOptions options;
        auto trusted = host::net::load_tls_settings({env("MAIL_TEST_CA_FILE")});
        EXPECT_TRUE(trusted.ok());
        // On a failed load the options keep their default TLS settings and construction goes on,
        // with the failure already recorded.
        if (trusted.ok()) options.tls = trusted.value();
        options.credentials = default_credential_environment();
        options.imap_timeout_ms = 30000;
        auto state = std::make_shared<MailState>(
            std::vector<AccountRecord>{new_account_record("account-1", config)}, 0,
            host::ImageStore());
        app_ =
            std::make_unique<MailApp>(state, spawn_worker(std::make_unique<LiveBackend>(options)),
                                      StateLocation::in_directory(dir));
        app_->apply_layout(QRectF(0, 0, 1100, 780));
    }
    MailApp& app() { return *app_; }
    MailState& state() { return app_->state(); }
    // The tests have no event loop, so the app advances only through these calls.
    void update() {
        host::UpdateContext context{&doc_, host::Clock::now(), {}};
        app_->sync(context);
    }
    // Updates until every command ended (at most two minutes: the machine is loaded).
    bool settle() {
        // With this extra pass, sync runs twice before the first check, so a change just made is
        // not taken for settled before sync has seen it.
        update();
        for (int i = 0; i < 24000; ++i) {
            update();
            // Empty means ended, not succeeded: with the server away the failed commands also
            // leave the list, and settle still returns true.
            if (app_->pending_requests().empty()) return true;
            QThread::msleep(5);
        }
        return false;
    }
    // The first message with this subject, in any folder. The pointer leads into the mailbox's own
    // list, so keep the id, not the pointer, across updates.
    const MailMessage* find(const QString& subject) {
        for (const MailMessage& m : state().mailbox.messages)
            if (m.subject == subject) return &m;
        return nullptr;
    }

  private:
    // Not owned: the document must outlive the window.
    Document& doc_;
    std::unique_ptr<MailApp> app_;
};

}  // namespace

TEST(PendingChangesEndToEnd, AnArchiveConfirmedByTheServerYieldsWhenAnotherDeviceMovesItBack) {
    if (env("MAIL_TEST_IMAP_PORT").isEmpty()) GTEST_SKIP() << "no Dovecot peer (run ./test.sh)";
    QTemporaryDir dir;
    Document doc;
    Window window(account("pend1"), doc, dir.path());
    ASSERT_TRUE(window.settle());
    const MailMessage* shown = window.find("Message 2");
    ASSERT_TRUE(shown) << "the first fetch lists the inbox";
    const MessageId id = shown->id;
    ASSERT_TRUE(window.state().move_message(doc, id, FolderRole::Archive));
    ASSERT_TRUE(window.settle());
    // The answer is the mailbox, then the flags: the star went along with the move.
    EXPECT_EQ(other_device({"pend1", "where", "<msg-2@example.org>"}), "Archive \\Flagged");
    EXPECT_FALSE(pending_of(doc, message_key(id))) << "the server confirmed the move";

    other_device({"pend1", "move", "<msg-2@example.org>", "Archive", "INBOX"});
    ASSERT_TRUE(window.app().refresh_current_folder());
    ASSERT_TRUE(window.settle());
    // The same id still finds the message after its trip to Archive and back.
    ASSERT_TRUE(window.state().mailbox.find(id));
    EXPECT_EQ(window.state().mailbox.find(id)->folder, FolderRole::Inbox);
    EXPECT_EQ(window.state().folder_total(FolderRole::Archive), 0u);
    // Still in INBOX on the server, so the window did not send its earlier archive again.
    EXPECT_EQ(other_device({"pend1", "where", "<msg-2@example.org>"}), "INBOX \\Flagged");
}

TEST(PendingChangesEndToEnd, AChangeMadeWhileTheServerIsAwayReachesItAfterARestart) {
    if (env("MAIL_TEST_IMAP_PORT").isEmpty()) GTEST_SKIP() << "no Dovecot peer (run ./test.sh)";
    QTemporaryDir dir;
    const QString path = dir.filePath("mail-document.sqlite3");
    // Declared outside the block because the second window looks up the same message by it.
    MessageId id{};
    {
        // Opened before the window, hence closed after it; both are gone at the end of the block,
        // before the file is opened again.
        auto store = host::persist::open(path);
        ASSERT_TRUE(store);
        Document& doc = store.value()->document();
        Window window(account("pend2"), doc, dir.path());
        ASSERT_TRUE(window.settle());
        const MailMessage* shown = window.find("Message 4");  // unread, starred
        ASSERT_TRUE(shown);
        ASSERT_FALSE(shown->read);
        id = shown->id;
        // The server goes away; the changes fail to reach it.
        window.state().accounts[0].config.imap_port = closed_port();
        ASSERT_TRUE(window.state().move_message(doc, id, FolderRole::Archive));
        ASSERT_TRUE(window.state().set_read(doc, id, true));
        ASSERT_TRUE(window.settle());
        EXPECT_TRUE(pending_of(doc, message_key(id)));
        // Only the window's account points at the closed port; the server still runs and shows
        // neither the move nor \Seen.
        EXPECT_EQ(other_device({"pend2", "where", "<msg-4@example.org>"}), "INBOX \\Flagged");
    }
    // Mail starts again with the server back.
    auto store = host::persist::open(path);
    ASSERT_TRUE(store);
    Document& doc = store.value()->document();
    // Checked before a window exists, so the pending change can only come from the file.
    ASSERT_TRUE(pending_of(doc, message_key(id)));
    // The account is built afresh from the environment, with the real port again. No change is
    // made below: settling alone has to deliver both.
    Window window(account("pend2"), doc, dir.path());
    ASSERT_TRUE(window.settle());
    EXPECT_FALSE(pending_of(doc, message_key(id)));
    const QString where = other_device({"pend2", "where", "<msg-4@example.org>"});
    // Mailbox and flag are checked apart, so the order of \Seen and \Flagged does not matter.
    EXPECT_TRUE(where.startsWith("Archive ")) << where.toStdString();
    EXPECT_TRUE(where.contains("\\Seen")) << where.toStdString();
    ASSERT_TRUE(window.state().mailbox.find(id));
    EXPECT_EQ(window.state().mailbox.find(id)->folder, FolderRole::Archive);
    EXPECT_TRUE(window.state().mailbox.find(id)->read);
}
