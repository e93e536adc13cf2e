#pragma once

// The window over the live engine against the real peers, run as its event
// loop runs it when nobody touches it: an update whenever the engine wakes it
// or the time it asked to be woken at comes, nothing else. And another client
// on the same server (imap_peer.py).

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "app/mail_app.h"
#include "engine/live/live_backend.h"
#include "host/core/document/crdt.h"
#include "host/core/net.h"
#include "woken_loop.h"

namespace mail::testing {

inline QString env(const char* name) {
    return qEnvironmentVariable(name);
}

inline StoredConfig live_account(const QString& user, const QString& port) {
    StoredConfig config;
    config.display_name = user;
    config.email = user + "@example.org";
    config.username = user;
    config.imap_host = "localhost";
    config.imap_port = port.toUShort();
    config.password = env("MAIL_TEST_IMAP_PASSWORD");
    return config;
}

// Another client on a Dovecot peer (imap_peer.py); its output.
inline QString imap_peer(const QString& port, const QString& user, const QStringList& args) {
    QProcess python;
    python.start("/usr/bin/python3",
                 QStringList{MAIL_SOURCE_DIR "/tests/app/imap_peer.py", port, user} + args);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// A list's texts as a set, for comparing what two readers list in any order.
inline std::set<std::string> as_set(const QStringList& list) {
    std::set<std::string> out;
    for (const QString& s : list)
        out.insert(s.toStdString());
    return out;
}

inline QJsonArray imap_peer_json(const QString& port, const QString& user,
                                 const QStringList& args) {
    return QJsonDocument::fromJson(imap_peer(port, user, args).toUtf8()).array();
}

class LiveWindow {
  public:
    // The test authorities are trusted through the setting, as a user would.
    explicit LiveWindow(std::vector<StoredConfig> accounts,
                        QStringList authorities = {env("MAIL_TEST_CA_FILE")}) {
        EXPECT_TRUE(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        qputenv(host::net::kExtraCaVariable, authorities.join(':').toUtf8());
        LiveBackendOptions options;
        auto trusted = host::net::load_tls_settings(authorities);
        EXPECT_TRUE(trusted.ok()) << trusted.error().toStdString();
        if (trusted.ok()) options.tls = trusted.value();
        options.credentials = default_credential_environment();
        options.credentials.tls = options.tls;
        options.imap_timeout_ms = 30000;
        options.smtp_timeout_ms = 30000;
        std::vector<AccountRecord> records;
        for (std::size_t i = 0; i < accounts.size(); ++i)
            records.push_back(new_account_record(QString("account-%1").arg(i + 1), accounts[i]));
        auto state = std::make_shared<MailState>(std::move(records), 0, host::ImageStore());
        app_ =
            std::make_unique<MailApp>(state, spawn_worker(std::make_unique<LiveBackend>(options)),
                                      StateLocation::in_directory(dir_.path()));
        app_->apply_layout(QRectF(0, 0, 1280, 800));
    }

    MailApp& app() { return *app_; }
    MailState& state() { return app_->state(); }
    Document& doc() { return doc_; }
    QString dir() const { return dir_.path(); }

    void update() { loop_.update(*app_, doc_); }

    // Waits as the window's loop waits, with no input: until the engine wakes
    // it, its next timed wake, or a frame while it animates; then one update.
    // True once `done` holds, within `seconds`.
    bool idle_until(const std::function<bool()>& done, int seconds) {
        return loop_.idle_until(*app_, doc_, done, std::chrono::seconds(seconds));
    }

    // Until every command the window sent has ended.
    bool settle(int seconds = 120) {
        return idle_until([&] { return app_->pending_requests().empty(); }, seconds);
    }

    const MailMessage* find(const QString& subject) const {
        for (const MailMessage& m : app_->state().mailbox.messages)
            if (m.subject == subject) return &m;
        return nullptr;
    }

    // The subjects of the rows the list shows, top first.
    QStringList rows() const {
        QStringList out;
        for (const VisibleEntry& entry : app_->state().visible_messages())
            if (const MailMessage* m = app_->state().mailbox.find(entry.representative))
                out << m->subject;
        return out;
    }

    bool act(const QString& target, const QString& value = {}) {
        const auto kind = value.isNull() ? host::SemanticActionKind::Activate
                                         : host::SemanticActionKind::SetValue;
        return app_->perform_semantic_action(doc_, target, {kind, value});
    }

    // The row's context menu, and its item for `command`.
    bool context_action(const MessageId& row, ReaderCommand command) {
        app_->open_context_menu(row, {300, 200});
        const auto& items = app_->admission().context_menu->items;
        const auto at = std::find(items.begin(), items.end(), command);
        return at != items.end() &&
               act(QString("mail.context:%1:%2").arg(message_key(row)).arg(at - items.begin()));
    }

  private:
    QTemporaryDir dir_;
    WokenLoop loop_;
    host::crdt::Document doc_;
    std::unique_ptr<MailApp> app_;
};

}  // namespace mail::testing
