#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "accounts/oauth_provider.h"
#include "host/core/net.h"

namespace mail {

// What a token endpoint gave us. Times are Unix seconds.
struct OAuthTokens {
    QString access_token;
    QString refresh_token;         // empty when the provider sent none
    std::uint64_t expires_in = 0;  // 0 when unknown
    std::uint64_t obtained_at = 0;
    bool operator==(const OAuthTokens&) const = default;
};

// Where a provider signs people in. Plain data, so a test can point a provider
// at a local HTTPS peer without any other code path changing.
struct OAuthEndpoints {
    QUrl authorization;
    QUrl token;
    QString scope;
    host::net::FormPairs extra;  // appended to the authorization request
};

OAuthEndpoints oauth_endpoints(OAuthProvider provider);
// The domain after "@", compared after ASCII lower-casing.
std::optional<OAuthProvider> oauth_provider_for_address(const QString& domain);
const char* oauth_client_id_variable(OAuthProvider provider);
// The client identifier from the environment; none when unset or empty.
std::optional<QString> oauth_client_id(OAuthProvider provider);

std::uint64_t unix_seconds_now();
// A token response body; none without a non-empty "access_token".
std::optional<OAuthTokens> parse_token_response(const QByteArray& body);
// True when the lifetime is unknown or ends within the next minute.
bool token_expired(const OAuthTokens& tokens, std::uint64_t now = unix_seconds_now());

// The stored form: compact JSON with keys in a fixed order.
nlohmann::ordered_json tokens_to_json(const OAuthTokens& tokens);
std::optional<OAuthTokens> tokens_from_json(const nlohmann::ordered_json& value);

}  // namespace mail
