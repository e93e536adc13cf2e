/*
 * Builds TLS settings from extra CA files and sends blocking form posts over HTTPS.
 * client_config() turns the settings into a Qt configuration, which post_form() applies to its
 * request; form_encode() prepares a body for it.
 */
#include "host/core/net.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "host/core/log.h"

namespace host::net {

Result<TlsSettings> load_tls_settings(const QStringList& ca_files) {
    TlsSettings settings;
    for (const QString& path : ca_files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // The first bad file ends the load, and certificates already read are dropped with it.
            return Error{"could not read CA file " + path + ": " + file.errorString()};
        }
        const QList<QSslCertificate> certs = QSslCertificate::fromData(file.readAll());
        if (certs.isEmpty()) return Error{"no PEM certificate in CA file " + path};
        settings.extra_authorities += certs;
    }
    return settings;
}

TlsSettings tls_settings_from_environment() {
    const QString value = qEnvironmentVariable(kExtraCaVariable);
    TlsSettings settings;
    for (const QString& path : value.split(':', Qt::SkipEmptyParts)) {
        // Loading one path per call limits a failure to that file; the others still count.
        auto loaded = load_tls_settings({path});
        if (!loaded) {
            log::warn("mail: ignoring extra CA file", {{"error", loaded.error()}});
            continue;
        }
        settings.extra_authorities += loaded.value().extra_authorities;
    }
    return settings;
}

QSslConfiguration client_config(const TlsSettings& settings) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::SecureProtocols);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings.extra_authorities.isEmpty()) {
        config.addCaCertificates(settings.extra_authorities);
    }
    return config;
}

QByteArray form_encode(const FormPairs& pairs) {
    QByteArray out;
    for (const auto& [name, value] : pairs) {
        if (!out.isEmpty()) out += '&';
        // Encoding both sides keeps '&' and '=' inside a value from splitting the pair. A space
        // becomes %20.
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

Result<QByteArray> post_form(const QUrl& url, const QByteArray& body, const HttpOptions& options) {
    if (url.scheme() != "https") return Error{"refusing to send credentials over " + url.scheme()};
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setSslConfiguration(client_config(options.tls));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(options.timeout_ms);
    QNetworkReply* reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer timeout only watches for a stalled transfer, so this timer limits the whole
    // request. abort() emits finished, which ends the loop. Using the loop as context cancels the
    // timer on return, before it could touch a deleted reply.
    QTimer::singleShot(options.timeout_ms, &loop, [reply] { reply->abort(); });
    if (!reply->isFinished()) loop.exec();
    const QByteArray answer = reply->readAll();
    const bool got_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const QString error = reply->errorString();
    const auto code = reply->error();
    reply->deleteLater();
    if (code == QNetworkReply::OperationCanceledError || code == QNetworkReply::TimeoutError) {
        return Error{"request to " + url.host() + " timed out"};
    }
    // Qt also reports HTTP statuses such as 400 as errors. A status proves that the server
    // answered, so that body is returned to the caller.
    if (code != QNetworkReply::NoError && !got_status) return Error{error};
    return answer;
}

}  // namespace host::net
