/*
 * Turns the environment variables set for a test run into ready-made accounts, TLS settings,
 * ports, logs and signed tokens. Everything starts from env(), and nothing is cached, so the
 * variables must be set before a test asks. Tests that need the Dovecot server begin with
 * REQUIRE_DOVECOT, which skips them when its port is not set.
 */
#pragma once
// Access to the peers tests/peers/*/start.sh started; tests skip without them.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QString>

#include "accounts/config.h"
#include "engine/live/live_backend_imap.h"
#include "host/core/net.h"

namespace peers {

inline QString env(const char* name) {
    return qEnvironmentVariable(name);
}

inline bool have_dovecot() {
    return !env("MAIL_TEST_IMAP_PORT").isEmpty();
}

inline host::net::TlsSettings trusted() {
    auto loaded = host::net::load_tls_settings({env("MAIL_TEST_CA_FILE")});
    // If the CA file cannot be loaded, the default settings are used and no error is raised here.
    return loaded ? loaded.value() : host::net::TlsSettings{};
}

inline mail::ImapOptions imap_options(int timeout_ms = 30000) {
    return {host::net::client_config(trusted()), timeout_ms};
}

inline mail::StoredConfig account(const QString& user, quint16 port = 0) {
    mail::StoredConfig config;
    config.email = user + "@example.org";
    config.username = user;
    config.imap_host = "localhost";
    // Port 0 means the Dovecot peer; a test passes another port to reach a scripted server.
    config.imap_port = port ? port : env("MAIL_TEST_IMAP_PORT").toUShort();
    config.password = env("MAIL_TEST_IMAP_PASSWORD");
    return config;
}

inline quint16 scripted_port(const char* mode) {
    return env((QByteArray("MAIL_TEST_SCRIPTED_") + mode + "_PORT").constData()).toUShort();
}

inline QByteArray scripted_log(const char* mode) {
    // A log that cannot be opened reads as empty, just like one with no content.
    QFile file(env("MAIL_TEST_SCRIPTED_DIR") + "/" + mode + ".log");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An HS256 JWT that the Dovecot peer validates locally.
inline QString jwt(const QString& subject, qint64 expires_at) {
    const auto b64 = [](const QByteArray& b) {
        return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QByteArray head = b64(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray body = b64(QString(R"({"sub":"%1","exp":%2,"iat":%3})")
                                    .arg(subject)
                                    .arg(expires_at)
                                    .arg(QDateTime::currentSecsSinceEpoch() - 10)
                                    .toUtf8());
    const QByteArray key = QByteArray::fromBase64(env("MAIL_TEST_JWT_KEY").toLatin1());
    const QByteArray mac =
        QMessageAuthenticationCode::hash(head + "." + body, key, QCryptographicHash::Sha256);
    return QString::fromLatin1(head + "." + body + "." + b64(mac));
}

}  // namespace peers

// GTEST_SKIP returns from the enclosing function, so this belongs directly in the test body.
#define REQUIRE_DOVECOT() \
    if (!peers::have_dovecot()) GTEST_SKIP() << "no Dovecot peer (run ./test.sh)"
