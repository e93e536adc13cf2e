#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <variant>

#include "accounts/config.h"
#include "accounts/oauth.h"
#include "host/core/accounts/secret_vault.h"
#include "host/core/net.h"
#include "host/core/result.h"

namespace mail {

struct PasswordCredentials {
    QString login;
    QString password;
    bool operator==(const PasswordCredentials&) const = default;
};
struct OAuthCredentials {
    QString login;
    QString access_token;
    bool operator==(const OAuthCredentials&) const = default;
};
// What a server sign-in uses: LOGIN with a password, or SASL XOAUTH2 with a token.
using Credentials = std::variant<PasswordCredentials, OAuthCredentials>;

// The outside world credential resolution reaches: the vault, the token
// endpoints and the client identifiers. The defaults are the real ones; tests
// replace them to use a private keyring collection and a local HTTPS peer.
struct CredentialEnvironment {
    std::function<host::accounts::SecretVault()> open_vault;
    std::function<OAuthEndpoints(OAuthProvider)> endpoints;
    std::function<std::optional<QString>(OAuthProvider)> client_id;
    host::net::TlsSettings tls;
};
CredentialEnvironment default_credential_environment();

// The password as configured, or the stored OAuth access token, refreshed first
// (and written back to the vault) when it is expired or about to expire.
host::Result<Credentials> resolve_credentials(
    const StoredConfig& config,
    const CredentialEnvironment& environment = default_credential_environment());

host::Result<OAuthTokens> refresh_access_token(const OAuthEndpoints& endpoints,
                                               const host::net::TlsSettings& tls,
                                               const QString& client_id,
                                               const QString& refresh_token);

// The vault form of a token record: an empty text plus the tokens as JSON.
host::accounts::Secret token_secret(const OAuthTokens& tokens);
std::optional<OAuthTokens> tokens_from_secret(const host::accounts::Secret& secret);

}  // namespace mail
