/*
 * Carries a blocking byte stream over a QSslSocket, either encrypted from the start or connected
 * in the clear and upgraded later. Both ways of opening go through connect_socket, and open and
 * start_tls share handshake. After the connect, each blocking step runs through wait, which
 * reduces the outcome to done, timed out, interrupted or failed; the callers turn that into their
 * own error texts. A stream from open_plain stays unencrypted until start_tls succeeds.
 */
#include "protocol/transport.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QUrl>
#include <algorithm>

#include <unistd.h>

#include "protocol/tcp_connect.h"

namespace mail::protocol {

namespace {

// Certificate problems are listed one by one in the handshake errors; when there are none, as when
// the connection drops midway, the socket's general error is the only reason left to give.
QString tls_error_text(const QSslSocket& socket) {
    QStringList reasons;
    for (const QSslError& e : socket.sslHandshakeErrors())
        reasons << e.errorString();
    if (reasons.isEmpty()) reasons << socket.errorString();
    return "TLS handshake failed: " + reasons.join("; ");
}

QString connect_error_text(const QSslSocket& socket) {
    if (socket.error() == QAbstractSocket::HostNotFoundError) {
        return "DNS lookup failed: " + socket.errorString();
    }
    return socket.errorString();
}

}  // namespace

// An empty result means the name can be used. Address literals are accepted before the character
// check, because an IPv6 address such as "::1" holds colons that the check would refuse.
QString server_name_problem(const QString& host) {
    if (host.isEmpty()) return "empty host name";
    if (!QHostAddress(host).isNull()) return {};
    for (const QChar c : host) {
        if (c.isSpace() || c.unicode() < 0x20 || c == '/' || c == '@' || c == ':') {
            return "it contains the character '" + QString(c) + "'";
        }
    }
    // Strict mode leaves the URL's host empty when the name does not parse, so an empty host here
    // means a refusal and errorString() says why.
    QUrl url;
    url.setHost(host, QUrl::StrictMode);
    if (url.host().isEmpty()) return url.errorString();
    return {};
}

// Runs step until it succeeds, fails or total_ms is used up. Without an interrupt, step gets the
// whole time in one call. With one, the time is cut into slices and the interrupt is asked before
// each: a total of 120 ms in slices of 50 gives waits of about 50, 50 and 20. step must return
// true on success and otherwise leave its reason in the socket's error, which is how a slice that
// merely ran out is told from a real failure.
TlsStream::Waited TlsStream::wait(const std::function<bool(int)>& step, int total_ms) {
    if (!interrupt_) {
        if (step(total_ms)) return Waited::Done;
        return socket_.error() == QAbstractSocket::SocketTimeoutError ? Waited::TimedOut
                                                                      : Waited::Failed;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Asked before the time left is checked, so an interrupt wins over a time-out when both
        // hold.
        if (interrupt_()) return Waited::Interrupted;
        const qint64 left = total_ms - clock.elapsed();
        if (left <= 0) return Waited::TimedOut;
        if (step(int(std::min<qint64>(left, kInterruptCheckMs)))) return Waited::Done;
        // A slice that ran out leaves the socket as it was; anything else ended it.
        if (socket_.error() != QAbstractSocket::SocketTimeoutError ||
            socket_.state() != QAbstractSocket::ConnectedState) {
            return Waited::Failed;
        }
    }
}

host::Status TlsStream::connect_socket(const QString& host, quint16 port) {
    if (!interrupt_) {
        socket_.connectToHost(host, port);
        if (socket_.waitForConnected(timeout_ms_)) return host::ok_status();
        if (socket_.error() == QAbstractSocket::SocketTimeoutError) {
            return host::Error{"connection to " + host + " timed out"};
        }
        return host::Error{connect_error_text(socket_)};
    }
    // Qt's own blocking connect gives up the attempt when its wait ends, so
    // it cannot be waited for in slices: connect here and hand the socket over.
    auto fd = connect_tcp(host, port, {timeout_ms_, kInterruptCheckMs, interrupt_, kInterrupted});
    if (!fd) return host::Error{fd.error()};
    // Until the socket accepts the descriptor it belongs to this function, which must close it on
    // failure or it would leak; afterwards the socket owns it.
    if (!socket_.setSocketDescriptor(fd.value())) {
        ::close(fd.value());
        return host::Error{socket_.errorString()};
    }
    return host::ok_status();
}

// Needs a connected socket whose configuration and verify name are already set.
// startClientEncryption only begins the handshake; the wait drives it to its end. A failure leaves
// the switch so that the certificate errors can be reported.
host::Status TlsStream::handshake(const QString& host) {
    socket_.startClientEncryption();
    switch (wait([this](int ms) { return socket_.waitForEncrypted(ms); }, timeout_ms_)) {
        case Waited::Done:
            return host::ok_status();
        case Waited::TimedOut:
            return host::Error{"TLS handshake with " + host + " timed out"};
        case Waited::Interrupted:
            return host::Error{kInterrupted};
        case Waited::Failed:
            break;
    }
    return host::Error{tls_error_text(socket_)};
}

host::Result<std::unique_ptr<TlsStream>> TlsStream::open(const QString& host, quint16 port,
                                                         const QSslConfiguration& config,
                                                         int timeout_ms, Interrupt interrupt) {
    std::unique_ptr<TlsStream> stream(new TlsStream(timeout_ms, std::move(interrupt)));
    QSslSocket& socket = stream->socket_;
    socket.setSslConfiguration(config);
    // Set after the configuration, which carries a verify mode of its own and would overwrite this
    // one.
    socket.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // A socket that took over a ready descriptor was never told a host name, so the name to match
    // against the certificate is given here.
    socket.setPeerVerifyName(host);
    // Read no further ahead than the parser takes: a fast server must not pile
    // its data up inside the socket while one message is being decoded.
    socket.setReadBufferSize(kReadAhead);
    if (auto connected = stream->connect_socket(host, port); !connected) {
        return host::Error{connected.error()};
    }
    if (auto secured = stream->handshake(host); !secured) return host::Error{secured.error()};
    return stream;
}

// Whole seconds, rounded down: 2500 ms reads as 2.
QString TlsStream::timeout_text(int waited_ms) const {
    return QString("the server timed out (no answer in %1 seconds)").arg(waited_ms / 1000);
}

// Returns once the socket has no bytes left to write. Each wait gets the full timeout_ms_ again,
// so the limit applies to a stall and not to the whole write: a large message may take longer as
// long as bytes keep leaving.
host::Status TlsStream::write(const QByteArray& bytes) {
    if (socket_.write(bytes) != bytes.size()) return host::Error{socket_.errorString()};
    while (socket_.bytesToWrite() > 0) {
        switch (wait([this](int ms) { return socket_.waitForBytesWritten(ms); }, timeout_ms_)) {
            case Waited::Done:
                continue;
            case Waited::TimedOut:
                return host::Error{timeout_text(timeout_ms_)};
            case Waited::Interrupted:
                return host::Error{kInterrupted};
            case Waited::Failed:
                return host::Error{socket_.errorString()};
        }
    }
    return host::ok_status();
}

// Bytes already buffered are returned at once, without waiting or asking the interrupt. A negative
// wait_ms stands for the stream's own time-out.
host::Result<QByteArray> TlsStream::read(int wait_ms) {
    const int limit = wait_ms < 0 ? timeout_ms_ : wait_ms;
    if (socket_.bytesAvailable() == 0) {
        switch (wait([this](int ms) { return socket_.waitForReadyRead(ms); }, limit)) {
            case Waited::Done:
                break;
            case Waited::TimedOut:
                return host::Error{timeout_text(limit)};
            case Waited::Interrupted:
                return host::Error{kInterrupted};
            case Waited::Failed:
                // A server may send its last bytes and close straight away; what arrived is
                // delivered first, and the closing is reported only when nothing is left to read.
                if (socket_.bytesAvailable() == 0) {
                    return host::Error{"the server closed the connection: " +
                                       socket_.errorString()};
                }
        }
    }
    return socket_.readAll();
}

// Differs from read in that silence is no error: when wait_ms runs out the result is an empty
// optional, while an interrupt or a closed connection is still an error.
host::Result<std::optional<QByteArray>> TlsStream::read_if_any(int wait_ms) {
    if (socket_.bytesAvailable() == 0) {
        switch (wait([this](int ms) { return socket_.waitForReadyRead(ms); }, wait_ms)) {
            case Waited::Done:
                break;
            case Waited::TimedOut:
                return std::optional<QByteArray>();
            case Waited::Interrupted:
                return host::Error{kInterrupted};
            case Waited::Failed:
                if (socket_.bytesAvailable() == 0) {
                    return host::Error{"the server closed the connection: " +
                                       socket_.errorString()};
                }
        }
    }
    return std::optional<QByteArray>(socket_.readAll());
}

void TlsStream::close() {
    // abort() closes at once and drops whatever is still waiting to be written, so closing never
    // blocks.
    socket_.abort();
}

// The configuration and verify mode are set now, though nothing is encrypted yet, so that they are
// in place when start_tls begins the handshake; the verify name is left to start_tls.
host::Result<std::unique_ptr<TlsStream>> TlsStream::open_plain(const QString& host, quint16 port,
                                                               const QSslConfiguration& config,
                                                               int timeout_ms,
                                                               Interrupt interrupt) {
    std::unique_ptr<TlsStream> stream(new TlsStream(timeout_ms, std::move(interrupt)));
    QSslSocket& socket = stream->socket_;
    socket.setSslConfiguration(config);
    socket.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (auto connected = stream->connect_socket(host, port); !connected) {
        return host::Error{connected.error()};
    }
    return stream;
}

host::Status TlsStream::start_tls(const QString& host) {
    // A second call on an encrypted stream does nothing, so the check for early bytes below sees
    // only data that came in the clear.
    if (socket_.isEncrypted()) return host::ok_status();
    // Must come before the handshake: bytes left in the buffer would later be read as if they had
    // arrived encrypted.
    if (socket_.bytesAvailable() > 0) {
        return host::Error{
            "the server sent data before the STARTTLS handshake (a possible "
            "injection attack); nothing was sent"};
    }
    socket_.setPeerVerifyName(host);
    return handshake(host);
}

}  // namespace mail::protocol
