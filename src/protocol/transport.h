#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "host/core/result.h"

namespace mail::protocol {

// Asked while a step waits; true ends the step at once with kInterrupted. A
// caller that must stay cancellable (account verification) sets one; without
// it every step simply waits its whole time-out.
using Interrupt = std::function<bool()>;
// How often an interrupt is asked: short enough that cancelling feels
// immediate, long enough that waiting costs no measurable CPU.
inline constexpr int kInterruptCheckMs = 50;
inline constexpr char kInterrupted[] = "stopped before the server answered";

// A byte stream over implicit TLS, used from one thread with blocking waits (the
// engine thread has no event loop of its own). Certificate chain and host name
// are always verified; the host name is also sent as SNI.
class TlsStream {
  public:
    // Bytes the socket may hold before the caller reads them.
    static constexpr qint64 kReadAhead = 1024 * 1024;
    // Waits at most timeout_ms for each step (connect, handshake, every read and
    // write), so a server that stops answering cannot hold the caller forever.
    // With an interrupt, the TCP connection is made in short waits too, so a
    // host that drops every packet can still be given up on at once.
    static host::Result<std::unique_ptr<TlsStream>> open(const QString& host, quint16 port,
                                                         const QSslConfiguration& config,
                                                         int timeout_ms, Interrupt interrupt = {});

    // A plain TCP connection for protocols that upgrade it with STARTTLS. The
    // TLS settings are those open() uses; nothing secret may be written before
    // start_tls() succeeds.
    static host::Result<std::unique_ptr<TlsStream>> open_plain(const QString& host, quint16 port,
                                                               const QSslConfiguration& config,
                                                               int timeout_ms,
                                                               Interrupt interrupt = {});
    // Upgrades a plain connection, verifying the certificate for host. Bytes
    // that arrived before the handshake were not protected by it, so any that
    // are waiting make this fail instead of being read later as if they were.
    host::Status start_tls(const QString& host);
    bool is_encrypted() const { return socket_.isEncrypted(); }

    host::Status write(const QByteArray& bytes);
    // The bytes that arrived, waiting for at least one; an error when the server
    // closed the connection or said nothing within the time-out (or wait_ms, when
    // the caller's own deadline is nearer).
    host::Result<QByteArray> read(int wait_ms = -1);
    // The bytes that arrived within wait_ms, or none when the server stayed
    // quiet that long: for a connection that waits for news (IMAP IDLE),
    // where quiet is no failure. Closing and the interrupt are errors as in read.
    host::Result<std::optional<QByteArray>> read_if_any(int wait_ms);
    void close();

  private:
    TlsStream(int timeout_ms, Interrupt interrupt)
        : timeout_ms_(timeout_ms), interrupt_(std::move(interrupt)) {}
    QString timeout_text(int waited_ms) const;
    host::Status connect_socket(const QString& host, quint16 port);
    host::Status handshake(const QString& host);
    enum class Waited { Done, Failed, TimedOut, Interrupted };
    // Runs a blocking socket wait for at most total_ms, cut into slices when
    // an interrupt is set (Qt keeps the socket's state between them).
    Waited wait(const std::function<bool(int)>& step, int total_ms);

    QSslSocket socket_;
    int timeout_ms_;
    Interrupt interrupt_;
};

// Empty when the host can be used as a TLS server name, else the reason.
QString server_name_problem(const QString& host);

}  // namespace mail::protocol
