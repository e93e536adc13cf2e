#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "accounts/config.h"
#include "accounts/credentials.h"
#include "cache/mail_cache.h"
#include "engine/live/live_backend_imap.h"
#include "engine/protocol.h"
#include "host/core/result.h"
#include "protocol/imap/client.h"

namespace mail {

// How long to leave a server alone after a connection or sign-in failed:
// 1 s after the first failure, twice as long after each next one, at most
// 60 s, so a server that is down is not hammered and the engine, meanwhile,
// answers at once with the last reason.
class ConnectBackoff {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kFirst{1};
    static constexpr std::chrono::seconds kLongest{60};

    // The last failure's sentence while the wait is not over; none when the
    // server may be tried.
    std::optional<QString> waiting(Clock::time_point now) const;
    void failed(const QString& why, Clock::time_point now);
    void succeeded();

  private:
    std::chrono::seconds delay_{0};
    Clock::time_point retry_at_{};
    QString why_;
};

// One account's long-lived state in the engine: its signed-in command
// connection, kept between commands, and its mail cache (the one `mailctl
// sync` fills). Used from the engine thread only.
class AccountSession {
  public:
    AccountSession(QString account, ImapOptions options);

    const QString& account() const { return account_; }
    host::Result<cache::MailCache*> cache();
    // The connection, signed in: the one kept when it is still usable and was
    // opened with the same server and login, else a new one (unless the
    // backoff says wait).
    host::Result<imap::Client*> client(const StoredConfig& settings,
                                       const Credentials& credentials);
    // Whether the connection client() gave was opened for this command.
    bool fresh() const { return fresh_; }
    // A connection of its own for listing the folders, signed in now (unless
    // the backoff says wait), for the caller to log out once it listed. The kept
    // connection never lists: once a Dovecot session has listed (or opened a
    // second mailbox) it reads the mailbox's whole UID list again at every
    // SELECT, some 170 ms at 20,000 messages, which every resync would pay.
    host::Result<std::unique_ptr<imap::Client>> listing_client(const StoredConfig& settings,
                                                               const Credentials& credentials);
    // After a failed step: a connection that can carry no more commands goes,
    // to be reopened by the next client().
    void forget_if_broken();
    // How many kept connections were signed in: what tests count.
    int sign_ins() const { return sign_ins_; }
    // How many listing connections were.
    int listing_sign_ins() const { return listing_sign_ins_; }

  private:
    // A new signed-in connection, with the backoff's say.
    host::Result<std::unique_ptr<imap::Client>> sign_in(const StoredConfig& settings,
                                                        const Credentials& credentials);

    QString account_;
    ImapOptions options_;
    std::unique_ptr<cache::MailCache> cache_;
    std::unique_ptr<imap::Client> client_;
    QByteArray server_;           // the server and login the connection is for
    QByteArray failed_identity_;  // the same and the secret, of the last failure
    ConnectBackoff backoff_;
    bool fresh_ = false;
    int sign_ins_ = 0;
    int listing_sign_ins_ = 0;
};

// Every account's session, by account_key of its address.
class AccountSessions {
  public:
    explicit AccountSessions(ImapOptions options) : options_(std::move(options)) {}
    AccountSession& of(const StoredConfig& settings);

  private:
    ImapOptions options_;
    std::map<QString, std::unique_ptr<AccountSession>> sessions_;
};

// One command of one account, and where its answers go.
struct AccountStep {
    AccountSession& session;
    const StoredConfig& settings;
    const Credentials& credentials;
    const RequestId& request;
    const EventSender& events;
};

// Runs step on the account's connection. When the step fails because a kept
// connection had been dropped meanwhile (the server closes idle ones), it is
// run once more on a new connection; any other failure is the answer.
template <class Step>
auto on_connection(AccountSession& session, const StoredConfig& settings,
                   const Credentials& credentials, const Step& step)
    -> decltype(step(std::declval<imap::Client&>())) {
    for (int attempt = 0;; ++attempt) {
        auto client = session.client(settings, credentials);
        if (!client) return host::Error{client.error()};
        auto done = step(*client.value());
        if (done) return done;
        const bool dropped = !client.value()->connected();
        const bool was_kept = !session.fresh();
        session.forget_if_broken();
        if (!dropped || !was_kept || attempt > 0) return done;
    }
}

}  // namespace mail
