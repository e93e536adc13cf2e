// An offline start, end to end: `mailctl sync` fills the account's cache from
// the Dovecot peer, then the window starts with the live engine while the
// server cannot be reached (a port nothing listens on). The inbox must show
// the cached rows at once with the lasting offline note, never an empty
// folder; after a start that reached the server, an offline start also says
// when the inbox was last synced. Skips without the peers, and until the live
// engine answers from the cache.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "app/mail_app.h"
#include "engine/live/live_backend.h"
#include "host/core/document/crdt.h"
#include "host/core/net.h"
#include "host/ui/canvas.h"

using namespace mail;

namespace {

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// A port nothing listens on, as the peers' own helper finds one.
quint16 dead_port() {
    QProcess p;
    p.start("/usr/bin/python3", {QString(MAIL_SOURCE_DIR) + "/tests/peers/lib/free_port.py"});
    p.waitForFinished(30000);
    return p.readAllStandardOutput().trimmed().toUShort();
}

// Runs `mailctl sync` for alice's INBOX; the number of messages it cached.
int sync_inbox_with_mailctl() {
    QProcess sync;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MAIL_PASSWORD", env("MAIL_TEST_IMAP_PASSWORD"));
    sync.setProcessEnvironment(environment);
    sync.start(QString(MAIL_BINARY_DIR) + "/mailctl",
               {"sync", "--email", "alice@example.org", "--imap-host", "localhost", "--imap-port",
                env("MAIL_TEST_IMAP_PORT"), "--user", "alice", "--ca-file",
                env("MAIL_TEST_CA_FILE"), "--folder", "inbox"});
    if (!sync.waitForFinished(120000) || sync.exitCode() != 0) {
        ADD_FAILURE() << "mailctl sync failed: " << sync.readAllStandardError().toStdString()
                      << sync.readAllStandardOutput().toStdString();
        return -1;
    }
    for (const QByteArray& line : sync.readAllStandardOutput().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value("event").toString() == "summary")
            return event.value("roles").toObject().value("inbox").toInt(-1);
    }
    ADD_FAILURE() << "mailctl sync printed no summary";
    return -1;
}

}  // namespace

TEST(OfflineStart, TheWindowShowsTheCachedInboxWithTheOfflineNoteWhenTheServerIsDown) {
    if (env("MAIL_TEST_IMAP_PORT").isEmpty()) GTEST_SKIP() << "no Dovecot peer (run ./test.sh)";
#if !__has_include("engine/live/account_session.h")
    GTEST_SKIP() << "the live engine does not answer from the cache yet";
#endif
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The cache lives under the data folder: mailctl and the window share it.
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    const int cached = sync_inbox_with_mailctl();
    ASSERT_GT(cached, 0);

    StoredConfig config;
    config.email = "alice@example.org";
    config.username = "alice";
    config.imap_host = "localhost";
    config.password = env("MAIL_TEST_IMAP_PASSWORD");
    LiveBackendOptions options = default_live_options();
    auto trusted = host::net::load_tls_settings({env("MAIL_TEST_CA_FILE")});
    ASSERT_TRUE(trusted.ok()) << trusted.error().toStdString();
    options.tls = trusted.value();
    options.imap_timeout_ms = 20000;
    host::crdt::Document doc;

    // One start of the window; what it drew once the engine had answered.
    auto start = [&](quint16 port) {
        StoredConfig settings = config;
        settings.imap_port = port;
        auto state = std::make_shared<MailState>(
            std::vector<AccountRecord>{new_account_record("account-1", settings)}, 0,
            host::ImageStore());
        MailApp app(state, spawn_worker(std::make_unique<LiveBackend>(options)),
                    StateLocation::in_directory(home.path() + "/config"));
        auto update = [&] {
            host::UpdateContext context{&doc, host::Clock::now(), {}};
            app.sync(context);
        };
        update();  // the first Connect and the inbox fetch
        for (int i = 0; i < 6000 && !app.pending_requests().empty(); ++i) {
            update();
            QThread::msleep(5);
        }
        update();
        EXPECT_TRUE(app.pending_requests().empty()) << "the engine did not answer";
        EXPECT_EQ(app.state().mailbox.folder_count(FolderRole::Inbox), std::size_t(cached));
        app.apply_layout(QRectF(0, 0, 1280, 800));
        host::RecordingCanvas canvas;
        app.draw(canvas, host::Theme::dark());
        return std::pair(app.state().connection.is_offline(account_key(config.email)),
                         canvas.texts());
    };

    // Offline over what mailctl sync saved, with when it synced.
    auto [offline, texts] = start(dead_port());
    EXPECT_TRUE(offline);
    EXPECT_TRUE(texts.contains("Offline — showing mail saved on this computer"))
        << texts.join(" | ").toStdString();
    EXPECT_EQ(texts.filter("Last synced ").size(), 1) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains("No messages in this folder"));
    EXPECT_FALSE(texts.contains("Your inbox is ready"));

    // Once the window has synced with the server, an offline start says when.
    const auto online = start(env("MAIL_TEST_IMAP_PORT").toUShort());
    EXPECT_FALSE(online.first);
    EXPECT_FALSE(online.second.contains("Offline — showing mail saved on this computer"));
    std::tie(offline, texts) = start(dead_port());
    EXPECT_TRUE(offline);
    EXPECT_TRUE(texts.contains("Offline — showing mail saved on this computer"));
    EXPECT_EQ(texts.filter("Last synced ").size(), 1) << texts.join(" | ").toStdString();
}
