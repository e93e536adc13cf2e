/*
 * Finds what an account signs in with: its configured password, or an OAuth access token from the
 * vault. A token that has not expired is returned as stored. An expired one is exchanged at the
 * provider's token endpoint, written back to the vault and only then returned. Each failure on the
 * way ends the resolution with an error text.
 */
#include "accounts/credentials.h"

namespace mail {

using host::accounts::Secret;

CredentialEnvironment default_credential_environment() {
    return {[] { return host::accounts::SecretVault::open(); }, oauth_endpoints, oauth_client_id,
            host::net::tls_settings_from_environment()};
}

Secret token_secret(const OAuthTokens& tokens) {
    return Secret{QString(), tokens_to_json(tokens)};
}

// None when the secret holds no JSON document, as with an entry that is only text, or when the
// document does not parse as tokens.
std::optional<OAuthTokens> tokens_from_secret(const Secret& secret) {
    if (!secret.document) return std::nullopt;
    return tokens_from_json(*secret.document);
}

host::Result<OAuthTokens> refresh_access_token(const OAuthEndpoints& endpoints,
                                               const host::net::TlsSettings& tls,
                                               const QString& client_id,
                                               const QString& refresh_token) {
    const QByteArray body = host::net::form_encode({{"grant_type", "refresh_token"},
                                                    {"client_id", client_id},
                                                    {"refresh_token", refresh_token}});
    auto answer = host::net::post_form(endpoints.token, body, {20000, tls});
    if (!answer) return host::Error{answer.error()};
    auto tokens = parse_token_response(answer.value());
    if (!tokens) return host::Error{"token refresh rejected: " + QString::fromUtf8(answer.value())};
    // A provider may leave the refresh token out of its answer, meaning the old one stays valid.
    // Without this line the saved record would lose it, and the next expiry would require a new
    // sign-in.
    if (tokens->refresh_token.isEmpty()) tokens->refresh_token = refresh_token;
    return *tokens;
}

namespace {

// Checks provider, client identifier and refresh token before anything is sent, so a missing one
// costs no request. The vault is the one the caller already opened and read the tokens from.
host::Result<Credentials> refreshed(const StoredConfig& config, const QString& login,
                                    const OAuthTokens& stored, host::accounts::SecretVault& vault,
                                    const CredentialEnvironment& env) {
    const qsizetype at = config.email.indexOf('@');
    const QString domain = at < 0 ? QString() : config.email.mid(at + 1);
    const auto provider = oauth_provider_for_address(domain);
    if (!provider) return host::Error{"cannot refresh: unknown OAuth provider"};
    const auto client_id = env.client_id(*provider);
    if (!client_id) {
        return host::Error{"set " + QString::fromLatin1(oauth_client_id_variable(*provider)) +
                           " to refresh the token"};
    }
    if (stored.refresh_token.isEmpty()) {
        return host::Error{"access token expired and no refresh token; sign in again"};
    }
    auto fresh =
        refresh_access_token(env.endpoints(*provider), env.tls, *client_id, stored.refresh_token);
    if (!fresh) return host::Error{fresh.error()};
    vault.put(config.email, token_secret(fresh.value()));
    // A failed save fails the whole call although the new access token is at hand, so the caller
    // never proceeds with tokens that were not stored.
    if (auto saved = vault.try_save(); !saved) {
        return host::Error{"could not save refreshed sign-in credentials: " + saved.error()};
    }
    return Credentials{OAuthCredentials{login, fresh.value().access_token}};
}

}  // namespace

// Password accounts return before the vault is opened.
host::Result<Credentials> resolve_credentials(const StoredConfig& config,
                                              const CredentialEnvironment& env) {
    const QString login = login_name(config);
    if (config.auth == AuthKind::Password) {
        if (config.password.isEmpty()) return host::Error{"no password set for this account"};
        return Credentials{PasswordCredentials{login, config.password}};
    }
    host::accounts::SecretVault vault = env.open_vault();
    // The vault entry goes by the e-mail address, while the login sent to the server may be a
    // separate user name. refreshed() must write under this same key.
    auto entry = vault.get(config.email);
    if (!entry) return host::Error{entry.error()};
    if (!entry.value()) return host::Error{"not signed in (no OAuth token in vault)"};
    const auto tokens = tokens_from_secret(*entry.value());
    if (!tokens) return host::Error{"stored credential is not an OAuth token"};
    if (!token_expired(*tokens)) return Credentials{OAuthCredentials{login, tokens->access_token}};
    return refreshed(config, login, *tokens, vault, env);
}

}  // namespace mail
