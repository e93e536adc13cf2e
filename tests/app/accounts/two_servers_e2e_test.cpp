// Two accounts on two separate Dovecot servers in one window, through the live
// engine: the inboxes never mix, although both accounts hold the very same
// Message-IDs, and starring or deleting a message of the account that is not
// active changes that account's server only, as a second client (Python's
// imaplib) sees it. Skips without the peers.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "app/mail_app.h"
#include "engine/live/live_backend.h"
#include "host/core/document/crdt.h"
#include "host/core/net.h"

using namespace mail;

namespace {

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

StoredConfig account_on(const QString& user, const QString& port) {
    StoredConfig config;
    config.display_name = user;
    config.email = user + "@example.org";
    config.username = user;
    config.imap_host = "localhost";
    config.imap_port = port.toUShort();
    config.password = env("MAIL_TEST_IMAP_PASSWORD");
    return config;
}

// Message-ID -> flags of one mailbox, as imap_look.py reports them.
using Seen = std::map<QString, QStringList>;
std::map<QString, Seen> look(const QString& port, const QString& user) {
    QProcess python;
    python.start("/usr/bin/python3",
                 {QString(MAIL_SOURCE_DIR) + "/tests/app/accounts/imap_look.py", port, user});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::map<QString, Seen> out;
    const QJsonObject all = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (auto box = all.begin(); box != all.end(); ++box) {
        out[box.key()];  // an empty mailbox is there too
        for (const QJsonValue& m : box.value().toArray()) {
            QStringList flags;
            for (const QJsonValue& f : m["flags"].toArray())
                flags << f.toString();
            out[box.key()][m["message_id"].toString()] = flags;
        }
    }
    return out;
}

class TwoServersWindow {
  public:
    void update(MailApp& app) {
        host::UpdateContext context{&doc_, host::Clock::now(), {}, 1};
        app.sync(context);
    }
    bool wait_for(MailApp& app, const std::function<bool()>& done, int seconds = 60) {
        for (int i = 0; i < seconds * 200; ++i) {
            update(app);
            if (done() && app.pending_requests().empty()) return true;
            QThread::msleep(5);
        }
        return false;
    }
    Document& doc() { return doc_; }

  private:
    host::crdt::Document doc_;
};

std::vector<const MailMessage*> listed(const MailState& state) {
    std::vector<const MailMessage*> out;
    for (const VisibleEntry& entry : state.visible_messages())
        out.push_back(state.mailbox.find(entry.representative));
    return out;
}

const MailMessage* find(const MailState& state, const QString& account, const QString& id) {
    for (const MailMessage& m : state.mailbox.messages)
        if (m.account == account && m.message_id == id) return &m;
    return nullptr;
}

}  // namespace

TEST(TwoServersEndToEnd, InboxesNeverMixAndChangesReachOnlyTheMessagesOwnServer) {
    const QString first = env("MAIL_TEST_IMAP_PORT"), second = env("MAIL_TEST_SECOND_IMAP_PORT");
    if (first.isEmpty() || second.isEmpty()) GTEST_SKIP() << "no two Dovecot peers (run ./test.sh)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    LiveBackendOptions options;
    auto trusted = host::net::load_tls_settings({env("MAIL_TEST_CA_FILE")});
    ASSERT_TRUE(trusted.ok()) << trusted.error().toStdString();
    options.tls = trusted.value();
    options.credentials = default_credential_environment();
    options.credentials.tls = options.tls;
    options.imap_timeout_ms = 30000;

    const StoredConfig a = account_on("duo1", first), b = account_on("duo2", second);
    const QString key_a = account_key(a.email), key_b = account_key(b.email);
    auto state =
        std::make_shared<MailState>(std::vector<AccountRecord>{new_account_record("account-a", a),
                                                               new_account_record("account-b", b)},
                                    0, host::ImageStore());
    MailApp app(state, spawn_worker(std::make_unique<LiveBackend>(options)),
                StateLocation::in_directory(dir.path()));
    TwoServersWindow window;
    // Both inboxes arrive at start: three messages each, the same three Message-IDs.
    ASSERT_TRUE(window.wait_for(app, [&] {
        return find(*state, key_a, "msg-3@example.org") && find(*state, key_b, "msg-3@example.org");
    })) << state->status_text.value_or("").toStdString();
    EXPECT_EQ(state->mailbox.messages.size(), 6u);

    const auto only_of = [&](const QString& key) {
        const auto rows = listed(*state);
        bool all = rows.size() == 3;
        for (const MailMessage* m : rows)
            all = all && m && m->account == key;
        return all;
    };
    EXPECT_TRUE(only_of(key_a));
    EXPECT_EQ(state->folder_unread(FolderRole::Inbox, 0), 1u);  // make_mail: odd ones are seen
    EXPECT_EQ(state->folder_unread(FolderRole::Inbox, 1), 1u);

    // While A is active: star B's second message and delete B's third.
    const MailMessage* b2 = find(*state, key_b, "msg-2@example.org");
    const MailMessage* b3 = find(*state, key_b, "msg-3@example.org");
    ASSERT_TRUE(b2 && b3);
    const MessageId b2_id = b2->id, b3_id = b3->id;
    ASSERT_TRUE(state->toggle_star(window.doc(), b2_id));
    ASSERT_TRUE(state->move_message(window.doc(), b3_id, FolderRole::Trash));
    EXPECT_EQ(state->active_account, 0u);
    EXPECT_TRUE(only_of(key_a));  // B's changes do not reach A's folder view
    ASSERT_TRUE(window.wait_for(app, [] { return true; }));
    EXPECT_FALSE(state->status_text.value_or("").contains("fail"))
        << state->status_text.value_or("").toStdString();

    const auto server_b = look(second, "duo2");
    const auto server_a = look(first, "duo1");
    ASSERT_EQ(server_b.at("INBOX").size(), 2u);
    EXPECT_TRUE(server_b.at("INBOX").at("<msg-2@example.org>").contains("\\Flagged"));
    ASSERT_EQ(server_b.at("Trash").size(), 1u);
    EXPECT_TRUE(server_b.at("Trash").count("<msg-3@example.org>"));
    // A's server is untouched: all three in INBOX, none flagged, Trash empty.
    ASSERT_EQ(server_a.at("INBOX").size(), 3u);
    for (const auto& [id, flags] : server_a.at("INBOX"))
        EXPECT_FALSE(flags.contains("\\Flagged")) << id.toStdString();
    EXPECT_TRUE(server_a.at("Trash").empty());

    // B's inbox, chosen in the sidebar, shows B's two remaining messages only.
    ASSERT_TRUE(app.perform_semantic_action(window.doc(), "mail.folder:1:inbox",
                                            {host::SemanticActionKind::Activate, {}}));
    ASSERT_TRUE(window.wait_for(app, [] { return true; }));
    const auto rows = listed(*state);
    ASSERT_EQ(rows.size(), 2u);
    for (const MailMessage* m : rows)
        EXPECT_EQ(m->account, key_b);
    EXPECT_TRUE(state->mailbox.find(b2_id)->starred);
    EXPECT_FALSE(find(*state, key_a, "msg-2@example.org")->starred);
}
