#pragma once

#include <QString>

namespace mail {

// Turns a transport or sign-in error text into a sentence that tells people what
// to check; unknown errors keep their text after "connection failed: ".
QString classify_connection_error(const QString& error);

// The sentence for a server that gave no answer in time.
inline constexpr char kConnectionTimedOut[] = "connection timed out — the server didn't respond";

// How a server was reached, for telling people what was tried.
struct ConnectionAttempt {
    enum class Protocol { Imap, Smtp };
    Protocol protocol = Protocol::Imap;
    QString host;
    quint16 port = 0;
    bool implicit_tls = true;       // TLS from the first byte; else STARTTLS
    quint16 implicit_tls_port = 0;  // where this protocol speaks TLS from the first byte
    quint16 starttls_port = 0;      // where it upgrades with STARTTLS
};

// Says what a connection that timed out tried (which security on which port of
// which host) and what to try next: a server that waits for the other kind of
// TLS start gives no answer at all, so the other setting is the likely cure.
QString timeout_explanation(const ConnectionAttempt& attempt);

}  // namespace mail
