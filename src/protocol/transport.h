#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <memory>

#include "host/core/result.h"

namespace mail::protocol {

// A byte stream over implicit TLS, used from one thread with blocking waits (the
// engine thread has no event loop of its own). Certificate chain and host name
// are always verified; the host name is also sent as SNI.
class TlsStream {
  public:
    // Bytes the socket may hold before the caller reads them.
    static constexpr qint64 kReadAhead = 1024 * 1024;
    // Waits at most timeout_ms for each step (connect, handshake, every read and
    // write), so a server that stops answering cannot hold the caller forever.
    static host::Result<std::unique_ptr<TlsStream>> open(const QString& host, quint16 port,
                                                         const QSslConfiguration& config,
                                                         int timeout_ms);

    host::Status write(const QByteArray& bytes);
    // The bytes that arrived, waiting for at least one; an error when the server
    // closed the connection or said nothing within the time-out (or wait_ms, when
    // the caller's own deadline is nearer).
    host::Result<QByteArray> read(int wait_ms = -1);
    void close();

  private:
    TlsStream(int timeout_ms) : timeout_ms_(timeout_ms) {}
    QString timeout_text(int waited_ms) const;

    QSslSocket socket_;
    int timeout_ms_;
};

// Empty when the host can be used as a TLS server name, else the reason.
QString server_name_problem(const QString& host);

}  // namespace mail::protocol
