#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

#include "accounts/oauth.h"
#include "host/core/net.h"
#include "host/core/result.h"

namespace mail {

// Hands a URL to the system browser. The application supplies one that goes
// through the desktop; tests supply a scripted browser.
using OpenUrl = std::function<host::Status(const QUrl&)>;

struct OAuthContext {
    OAuthEndpoints endpoints;
    host::net::TlsSettings tls;
    OpenUrl open_url;
    int http_timeout_ms = 20000;
};

struct PkcePair {
    QString verifier;   // 43 characters
    QString challenge;  // S256 of the verifier, 43 characters
};
PkcePair make_pkce();
QString make_state();
QString base64url(const QByteArray& bytes);

QUrl authorization_url(const OAuthEndpoints& endpoints, const QString& client_id,
                       const QString& redirect_uri, const PkcePair& pkce, const QString& state,
                       const QString& login_hint);

// The browser sign-in with a loopback redirect; blocks the calling thread for at
// most time_limit while it waits for the browser.
host::Result<OAuthTokens> sign_in(const OAuthContext& context, const QString& client_id,
                                  const QString& login_hint, std::chrono::seconds time_limit);

host::Result<OAuthTokens> exchange_code(const OAuthContext& context, const QString& client_id,
                                        const QString& code, const QString& redirect_uri,
                                        const QString& code_verifier);

}  // namespace mail
