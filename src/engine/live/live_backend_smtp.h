#pragma once

#include <QByteArray>
#include <QSslConfiguration>

#include "accounts/config.h"
#include "accounts/credentials.h"
#include "engine/outgoing/outgoing.h"
#include "host/core/result.h"

namespace mail {

// What every submission shares: the TLS configuration with any extra
// authorities, and the inactivity limit per step.
struct SmtpOptions {
    QSslConfiguration tls;
    int timeout_ms = 120000;
    // The port that speaks TLS from the first byte; tests point it at a peer.
    quint16 implicit_tls_port = 465;
};

// The port to use: the account's, or 465 when it is 0.
quint16 smtp_port_of(const StoredConfig& settings);

// One new connection to the account's SMTP server (implicit TLS on 465 or
// port 0, STARTTLS on every other port), AUTH LOGIN or XOAUTH2, then the
// message as it is. Failures on the wire are the sentences of
// classify_connection_error; "no SMTP host" is reported as it is.
host::Status submit(const StoredConfig& settings, const Credentials& credentials,
                    const Envelope& envelope, const QByteArray& message,
                    const SmtpOptions& options);

}  // namespace mail
