#include "protocol/transport.h"

#include <QHostAddress>
#include <QUrl>

namespace mail::protocol {

namespace {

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

QString server_name_problem(const QString& host) {
    if (host.isEmpty()) return "empty host name";
    if (!QHostAddress(host).isNull()) return {};
    for (const QChar c : host) {
        if (c.isSpace() || c.unicode() < 0x20 || c == '/' || c == '@' || c == ':') {
            return "it contains the character '" + QString(c) + "'";
        }
    }
    QUrl url;
    url.setHost(host, QUrl::StrictMode);
    if (url.host().isEmpty()) return url.errorString();
    return {};
}

host::Result<std::unique_ptr<TlsStream>> TlsStream::open(const QString& host, quint16 port,
                                                         const QSslConfiguration& config,
                                                         int timeout_ms) {
    std::unique_ptr<TlsStream> stream(new TlsStream(timeout_ms));
    QSslSocket& socket = stream->socket_;
    socket.setSslConfiguration(config);
    socket.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setPeerVerifyName(host);
    // Read no further ahead than the parser takes: a fast server must not pile
    // its data up inside the socket while one message is being decoded.
    socket.setReadBufferSize(kReadAhead);
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeout_ms)) {
        if (socket.error() == QAbstractSocket::SocketTimeoutError) {
            return host::Error{"connection to " + host + " timed out"};
        }
        return host::Error{connect_error_text(socket)};
    }
    socket.startClientEncryption();
    if (!socket.waitForEncrypted(timeout_ms)) {
        if (socket.error() == QAbstractSocket::SocketTimeoutError) {
            return host::Error{"TLS handshake with " + host + " timed out"};
        }
        return host::Error{tls_error_text(socket)};
    }
    return stream;
}

QString TlsStream::timeout_text(int waited_ms) const {
    return QString("the server timed out (no answer in %1 seconds)").arg(waited_ms / 1000);
}

host::Status TlsStream::write(const QByteArray& bytes) {
    if (socket_.write(bytes) != bytes.size()) return host::Error{socket_.errorString()};
    while (socket_.bytesToWrite() > 0) {
        if (!socket_.waitForBytesWritten(timeout_ms_)) {
            if (socket_.error() == QAbstractSocket::SocketTimeoutError) {
                return host::Error{timeout_text(timeout_ms_)};
            }
            return host::Error{socket_.errorString()};
        }
    }
    return host::ok_status();
}

host::Result<QByteArray> TlsStream::read(int wait_ms) {
    const int wait = wait_ms < 0 ? timeout_ms_ : wait_ms;
    if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(wait)) {
        if (socket_.error() == QAbstractSocket::SocketTimeoutError) {
            return host::Error{timeout_text(wait)};
        }
        if (socket_.bytesAvailable() == 0) {
            return host::Error{"the server closed the connection: " + socket_.errorString()};
        }
    }
    return socket_.readAll();
}

void TlsStream::close() {
    socket_.abort();
}

}  // namespace mail::protocol
