// A new user's first account, the whole way: the welcome screen's button, the
// setup sheet driven through its semantic actions, the real verification probe
// against the Dovecot and SMTP peers, the account store and the keyring, the
// first fetch filling the inbox, and a message sent. Skips without the peers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "../../support/keyring.h"
#include "accounts/credentials.h"
#include "app/mail_app.h"
#include "engine/live/live_backend.h"
#include "host/core/document/crdt.h"
#include "host/core/paths.h"
#include "host/ui/widgets/empty_state.h"

using namespace mail;

namespace {

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

class FirstAccount {
  public:
    explicit FirstAccount(const QString& dir) : dir_(dir) {}

    void update(MailApp& app) {
        host::UpdateContext context{&doc_, host::Clock::now(), {}};
        app.sync(context);
    }
    // Updates until `done` holds, for at most `seconds`.
    bool wait_for(MailApp& app, const std::function<bool()>& done, int seconds) {
        for (int i = 0; i < seconds * 200; ++i) {
            update(app);
            if (done()) return true;
            QThread::msleep(5);
        }
        return false;
    }
    bool act(MailApp& app, const QString& control, const QString& value = {}) {
        const auto kind = value.isNull() ? host::SemanticActionKind::Activate
                                         : host::SemanticActionKind::SetValue;
        return app.perform_semantic_action(doc_, "mail.setup:" + control, {kind, value});
    }
    QByteArray stored_files() const {
        QByteArray all;
        for (const QString& name : QDir(dir_).entryList(QDir::Files)) {
            QFile file(QDir(dir_).filePath(name));
            if (file.open(QIODevice::ReadOnly)) all += file.readAll();
        }
        return all;
    }

  private:
    QString dir_;
    host::crdt::Document doc_;
};

void click(MailApp& app, QPointF point) {
    host::PointerEvent down;
    down.kind = host::PointerEvent::Kind::Down;
    down.position = point;
    down.button = Qt::LeftButton;
    app.handle_event(down);
    host::PointerEvent up = down;
    up.kind = host::PointerEvent::Kind::Up;
    app.handle_event(up);
}

}  // namespace

TEST(SetupEndToEnd, ANewUserAddsAnAccountFromTheWelcomeScreenThenReadsAndSendsMail) {
    if (env("MAIL_TEST_IMAP_PORT").isEmpty() || env("MAIL_TEST_SMTP_STARTTLS_PORT").isEmpty())
        GTEST_SKIP() << "no Dovecot or SMTP peer (run ./test.sh)";
    REQUIRE_TEST_KEYRING();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both peers' authorities, for the probe and for the engine alike.
    const QStringList authorities = {env("MAIL_TEST_CA_FILE"), env("MAIL_TEST_SMTP_CA_FILE")};
    qputenv(host::net::kExtraCaVariable, authorities.join(':').toUtf8());
    LiveBackendOptions options;
    auto trusted = host::net::load_tls_settings(authorities);
    ASSERT_TRUE(trusted.ok()) << trusted.error().toStdString();
    options.tls = trusted.value();
    options.credentials = default_credential_environment();
    options.imap_timeout_ms = 20000;
    options.smtp_timeout_ms = 20000;

    auto state = std::make_shared<MailState>(std::vector<AccountRecord>{}, 0, host::ImageStore());
    MailApp app(state, spawn_worker(std::make_unique<LiveBackend>(options)),
                StateLocation::in_directory(dir.path()));
    SetupProbes probes = SetupProbes::real();
    // No network for the lookup here; the address's servers are typed in.
    probes.discover = [](const QString&, const std::atomic<bool>&) {
        return std::optional<DiscoveredSettings>();
    };
    app.set_setup_probes(probes);
    FirstAccount user(dir.path());
    app.apply_layout(QRectF(0, 0, 1100, 780));
    user.update(app);

    // The welcome screen's "Add account".
    auto children = app.children();
    ASSERT_EQ(children.size(), 1u);
    auto* welcome = dynamic_cast<host::EmptyState*>(children.front());
    ASSERT_TRUE(welcome && welcome->button_rect());
    click(app, welcome->button_rect()->center());
    ASSERT_TRUE(app.setup_open());

    ASSERT_TRUE(user.act(app, "field:0", "Alice"));
    ASSERT_TRUE(user.act(app, "field:1", "alice@example.org"));
    ASSERT_TRUE(user.wait_for(
        app, [&] { return !app.setup_busy(); }, 10));
    ASSERT_TRUE(user.act(app, "field:2", "alice"));
    ASSERT_TRUE(user.act(app, "field:3", env("MAIL_TEST_IMAP_PASSWORD")));
    ASSERT_TRUE(user.act(app, "field:4", "localhost"));
    ASSERT_TRUE(user.act(app, "field:5", env("MAIL_TEST_IMAP_PORT")));
    ASSERT_TRUE(user.act(app, "field:6", "localhost"));
    ASSERT_TRUE(user.act(app, "field:7", env("MAIL_TEST_SMTP_STARTTLS_PORT")));
    ASSERT_TRUE(user.act(app, "save"));
    ASSERT_TRUE(user.wait_for(
        app, [&] { return !app.setup_busy(); }, 60));
    ASSERT_FALSE(app.setup_open()) << app.setup_view().status().value_or("").toStdString();

    // Saved: the account in the account store, its password in the keyring only.
    ASSERT_EQ(app.state().accounts.size(), 1u);
    const AccountRecord& account = app.state().accounts.front();
    const QByteArray files = user.stored_files();
    EXPECT_TRUE(files.contains("alice@example.org"));
    EXPECT_FALSE(files.contains(env("MAIL_TEST_IMAP_PASSWORD").toUtf8()));
    const QString service = QString("%1:%2").arg(host::kAppId, QDir(dir.path()).absolutePath());
    EXPECT_TRUE(keyring_lookup(service, account.id).contains(env("MAIL_TEST_IMAP_PASSWORD")));
    const AccountList reloaded = load_accounts(dir.path());
    ASSERT_EQ(reloaded.accounts.size(), 1u);
    EXPECT_EQ(reloaded.accounts.front().config, account.config);

    // The first fetch fills the inbox (alice has three messages).
    ASSERT_TRUE(user.wait_for(
        app, [&] { return app.pending_requests().empty() && app.operation_running() == false; },
        60));
    EXPECT_EQ(app.state().mailbox.folder_count(FolderRole::Inbox), 3u)
        << app.state().status_text.value_or("").toStdString();

    // And mail goes out through the SMTP peer.
    app.compose().prefill("bob@example.org", "Hello from a new account", "It works.");
    app.send_message();
    ASSERT_TRUE(user.wait_for(
        app, [&] { return app.pending_requests().empty(); }, 60));
    ASSERT_TRUE(app.state().status_text);
    EXPECT_TRUE(app.state().status_text->startsWith("Delivered ("))
        << app.state().status_text->toStdString();
}
