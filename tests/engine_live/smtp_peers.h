#pragma once
// Access to the SMTP peers tests/peers/smtp/start.sh started; tests skip without them.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/live/live_backend_smtp.h"
#include "host/core/net.h"

namespace smtp_peers {

inline QString env(const char* name) {
    return qEnvironmentVariable(name);
}

inline bool available() {
    return !env("MAIL_TEST_SMTP_STARTTLS_PORT").isEmpty();
}

inline quint16 port(const char* name) {
    return env((QByteArray("MAIL_TEST_SMTP_") + name + "_PORT").constData()).toUShort();
}

inline host::net::TlsSettings trusted() {
    auto loaded = host::net::load_tls_settings({env("MAIL_TEST_SMTP_CA_FILE")});
    return loaded ? loaded.value() : host::net::TlsSettings{};
}

// Implicit TLS is spoken on the peer's implicit port instead of 465.
inline mail::SmtpOptions options(int timeout_ms = 20000) {
    return {host::net::client_config(trusted()), timeout_ms, port("IMPLICIT")};
}

inline mail::StoredConfig account(quint16 smtp_port) {
    mail::StoredConfig config;
    config.email = "alice@example.org";
    config.display_name = "Alice";
    config.username = "alice";
    config.smtp_host = "localhost";
    config.smtp_port = smtp_port;
    config.password = env("MAIL_TEST_SMTP_PASSWORD");
    return config;
}

// Every line a scripted server received, before and after TLS.
inline QByteArray scripted_log(const char* mode) {
    QFile file(env("MAIL_TEST_SMTP_DIR") + "/" + mode + ".log");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Sunk {
    QByteArray message;
    QJsonObject envelope;
};

// The stored message whose bytes contain the marker (tests send unique subjects).
inline std::optional<Sunk> sunk_with(const QByteArray& marker) {
    QDir sink(env("MAIL_TEST_SMTP_DIR") + "/sink");
    for (const QString& name : sink.entryList({"*.eml"})) {
        QFile eml(sink.filePath(name));
        if (!eml.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = eml.readAll();
        if (!bytes.contains(marker)) continue;
        QFile json(sink.filePath(QString(name).replace(".eml", ".json")));
        if (!json.open(QIODevice::ReadOnly)) continue;
        return Sunk{bytes, QJsonDocument::fromJson(json.readAll()).object()};
    }
    return std::nullopt;
}

}  // namespace smtp_peers

#define REQUIRE_SMTP_PEER() \
    if (!smtp_peers::available()) GTEST_SKIP() << "no SMTP peer (run ./test.sh)"
