/*
 * Keeps an account's signed-in IMAP connection and mail cache between commands, and holds back new
 * sign-ins after a failure. AccountSessions::of finds or makes the session; client() then hands
 * out the kept connection or opens another. Both client() and listing_client() go through sign_in,
 * so a failure in one makes the other wait too. Two keys are compared: one without the secret
 * decides whether a connection is reused, one with it decides whether a failed sign-in may be
 * repeated early.
 */
#include "engine/live/account_session.h"

#include <QCryptographicHash>

#include "host/core/log.h"

namespace mail {

namespace {

// What a kept connection must match to serve a command: the server, the login
// and (hashed, never kept in the clear) the password or token it signed in with.
QByteArray identity_of(const StoredConfig& settings, const Credentials& credentials) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(settings.imap_host.trimmed().toLower().toUtf8());
    hash.addData(QByteArray::number(settings.imap_port));
    std::visit(
        [&](const auto& c) {
            // The zero byte ends the port's digits: without it, port 993 with login "1a" and port
            // 9931 with login "a" would feed the hash the same bytes.
            hash.addData(QByteArray(1, '\0') + c.login.toUtf8());
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, PasswordCredentials>) {
                hash.addData(QByteArray(1, '\0') + c.password.toUtf8());
            } else {
                // A different lead byte keeps a token from matching a password of the same text.
                hash.addData(QByteArray(1, '\1') + c.access_token.toUtf8());
            }
        },
        credentials);
    return hash.result();
}

// The same without the secret: a refreshed token keeps a connection that is
// signed in already.
QByteArray server_of(const StoredConfig& settings, const Credentials& credentials) {
    const QString login = std::visit([](const auto& c) { return c.login; }, credentials);
    return settings.imap_host.trimmed().toLower().toUtf8() + ':' +
           QByteArray::number(settings.imap_port) + ':' + login.toUtf8();
}

}  // namespace

std::optional<QString> ConnectBackoff::waiting(Clock::time_point now) const {
    if (delay_.count() == 0 || now >= retry_at_) return std::nullopt;
    return why_;
}

void ConnectBackoff::failed(const QString& why, Clock::time_point now) {
    // Successive failures wait 1, 2, 4, 8, 16, 32 and then 60 s, as 64 is cut to the limit.
    delay_ = delay_.count() == 0 ? kFirst : std::min(delay_ * 2, kLongest);
    retry_at_ = now + delay_;
    why_ = why;
}

void ConnectBackoff::succeeded() {
    delay_ = std::chrono::seconds{0};
    why_.clear();
}

AccountSession::AccountSession(QString account, ImapOptions options)
    : account_(std::move(account)), options_(std::move(options)) {}

host::Result<cache::MailCache*> AccountSession::cache() {
    if (!cache_) {
        auto opened = cache::MailCache::open_for_account(account_);
        if (!opened) return host::Error{opened.error()};
        cache_ = std::move(opened).value();
    }
    return cache_.get();
}

host::Result<std::unique_ptr<imap::Client>> AccountSession::sign_in(
    const StoredConfig& settings, const Credentials& credentials) {
    // New settings (a corrected password, another port) are tried at once.
    const QByteArray attempt = identity_of(settings, credentials);
    // The key is empty until a sign-in fails, so it matches no hash then. A refreshed token
    // changes the hash and so also ends the wait.
    if (attempt != failed_identity_) backoff_.succeeded();
    // Answering from the wait does not count as another failure, so asking often never lengthens
    // it.
    if (auto why = backoff_.waiting(ConnectBackoff::Clock::now())) return host::Error{*why};
    auto session = imap_session(settings, credentials, options_);
    if (!session) {
        backoff_.failed(session.error(), ConnectBackoff::Clock::now());
        failed_identity_ = attempt;
        return host::Error{session.error()};
    }
    backoff_.succeeded();
    failed_identity_.clear();
    return session;
}

host::Result<std::unique_ptr<imap::Client>> AccountSession::listing_client(
    const StoredConfig& settings, const Credentials& credentials) {
    auto session = sign_in(settings, credentials);
    if (session) ++listing_sign_ins_;
    return session;
}

host::Result<imap::Client*> AccountSession::client(const StoredConfig& settings,
                                                   const Credentials& credentials) {
    // Cleared before any return, since on_connection reads it to decide whether a failed step may
    // run again.
    fresh_ = false;
    const QByteArray server = server_of(settings, credentials);
    if (client_ && client_->connected() && server_ == server) return client_.get();
    client_.reset();
    auto session = sign_in(settings, credentials);
    if (!session) return host::Error{session.error()};
    client_ = std::move(session).value();
    server_ = server;
    fresh_ = true;
    ++sign_ins_;
    host::log::info("signed in for commands", {{"sign_ins", sign_ins_}});
    return client_.get();
}

void AccountSession::forget_if_broken() {
    // This ends the life of the pointer client() gave out, so callers must read what they need
    // from it first, as on_connection does.
    if (client_ && !client_->connected()) client_.reset();
}

AccountSession& AccountSessions::of(const StoredConfig& settings) {
    const QString key = account_key(settings.email);
    auto& slot = sessions_[key];
    if (!slot) slot = std::make_unique<AccountSession>(key, options_);
    return *slot;
}

}  // namespace mail
