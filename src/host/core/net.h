#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <utility>
#include <vector>

#include "host/core/result.h"

namespace host::net {

// Certificate authorities trusted in addition to the system's, for people who run
// their own server under a private authority. Verification of the chain and of the
// host name stays on whatever is added here.
struct TlsSettings {
    QList<QSslCertificate> extra_authorities;
};

// Reads PEM certificates from each file; a file that is missing or holds none is
// an error, so a typo cannot silently fall back to the system store alone.
Result<TlsSettings> load_tls_settings(const QStringList& ca_files);
// The files named in MAIL_EXTRA_CA_FILE (separated by ':'); unreadable files are
// logged and skipped.
TlsSettings tls_settings_from_environment();
inline constexpr const char* kExtraCaVariable = "MAIL_EXTRA_CA_FILE";

// The client configuration every TLS connection uses: the system's safe protocol
// versions, peer verification required, the extra authorities added.
QSslConfiguration client_config(const TlsSettings& settings);

using FormPairs = std::vector<std::pair<QString, QString>>;
// application/x-www-form-urlencoded, pairs in the given order.
QByteArray form_encode(const FormPairs& pairs);

struct HttpOptions {
    int timeout_ms = 20000;
    TlsSettings tls;
};

// A blocking form POST on the calling thread (which needs a QCoreApplication in
// the process). The body is returned whatever the HTTP status; an error means no
// answer arrived (transport, TLS or time-out).
Result<QByteArray> post_form(const QUrl& url, const QByteArray& body, const HttpOptions& options);

}  // namespace host::net
