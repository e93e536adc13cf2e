#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <memory>

#include "host/core/result.h"
#include "protocol/smtp/reply_parser.h"
#include "protocol/step_deadline.h"
#include "protocol/transport.h"

namespace mail::smtp {

// The submission port that speaks TLS from the first byte (RFC 8314); every
// other port must be upgraded with STARTTLS.
inline constexpr quint16 kImplicitTlsPort = 465;

struct ConnectOptions {
    QString host;
    quint16 port = kImplicitTlsPort;
    // TLS from the first byte; otherwise STARTTLS is required.
    bool implicit_tls = true;
    QSslConfiguration tls;
    // The same limits per step as for IMAP: no wait for the server longer than
    // this, and each reply complete within this plus the time its bytes take
    // at protocol::StepDeadline::kMinimumRate.
    int timeout_ms = 120000;
    // The name given in EHLO; a fixed, anonymous one keeps the user's host name
    // out of the Received headers.
    QString client_name = "localhost";
    // Asked while any step waits; true ends it at once (protocol::kInterrupted).
    protocol::Interrupt interrupt;
};

enum class Mechanism { Login, XOAuth2 };

// A blocking SMTP submission client for one connection, used from one thread.
// The connection is encrypted before connect() returns, or connect() fails: no
// credential or message byte is ever written in the clear.
class Client {
  public:
    // Implicit TLS, or STARTTLS, which must then be offered and succeed. EHLO is sent again after
    // STARTTLS and the capabilities learned before it are forgotten.
    static host::Result<std::unique_ptr<Client>> connect(const ConnectOptions& options);

    // AUTH LOGIN (user, password) or AUTH XOAUTH2 (user, access token).
    host::Status authenticate(Mechanism mechanism, const QString& user, const QString& secret);
    // MAIL FROM, one RCPT TO per recipient, DATA with the message dot-stuffed.
    host::Status send_mail(const QString& from, const QStringList& recipients,
                           const QByteArray& message);
    // QUIT without waiting for the answer: the message was already accepted or
    // not, and a server that stays silent must not hold the caller.
    void quit();

    // EHLO keywords after the last EHLO, upper-cased ("STARTTLS", "AUTH", ...).
    const QByteArrayList& extensions() const { return extensions_; }
    bool has_extension(const QByteArray& keyword) const;

  private:
    Client(std::unique_ptr<protocol::TlsStream> stream, int timeout_ms)
        : stream_(std::move(stream)), deadline_(timeout_ms) {}
    host::Result<Reply> next_reply();
    host::Result<Reply> exchange(const QByteArray& line);
    host::Status ehlo(const QString& client_name);
    host::Status upgrade(const QString& host);
    host::Status auth_login(const QString& user, const QString& password);
    host::Status auth_xoauth2(const QString& user, const QString& token);

    std::unique_ptr<protocol::TlsStream> stream_;
    ReplyParser parser_;
    protocol::StepDeadline deadline_;
    qint64 received_ = 0;
    QByteArrayList extensions_;
};

}  // namespace mail::smtp
