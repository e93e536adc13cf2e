/*
 * Supplies the fixed facts about each OAuth provider and turns token sets into and out of JSON. A
 * fresh response enters through parse_token_response, which reads it with the same
 * tokens_from_json that restores a stored set and then stamps it with the local clock. That stamp
 * and the lifetime are what token_expired later compares with the current time. Input that cannot
 * be used gives an empty optional, not an exception.
 */
#include "accounts/oauth.h"

#include <QDateTime>
#include <limits>

namespace mail {

// The scope and the extra pairs both serve to obtain a refresh token: Google grants one for
// access_type=offline, Microsoft for the offline_access scope. Every value other than Google takes
// the Microsoft branch.
OAuthEndpoints oauth_endpoints(OAuthProvider provider) {
    if (provider == OAuthProvider::Google) {
        return {QUrl("https://accounts.google.com/o/oauth2/v2/auth"),
                QUrl("https://oauth2.googleapis.com/token"),
                "https://mail.google.com/",
                {{"access_type", "offline"}, {"prompt", "consent"}}};
    }
    return {QUrl("https://login.microsoftonline.com/common/oauth2/v2.0/authorize"),
            QUrl("https://login.microsoftonline.com/common/oauth2/v2.0/token"),
            "offline_access https://outlook.office.com/IMAP.AccessAsUser.All "
            "https://outlook.office.com/SMTP.Send",
            {}};
}

std::optional<OAuthProvider> oauth_provider_for_address(const QString& domain) {
    // Lower-casing the UTF-8 bytes leaves non-ASCII letters alone. Reading those bytes as Latin-1
    // garbles such letters, which does no harm because the names compared below are pure ASCII.
    const QString d = QString::fromLatin1(domain.toUtf8().toLower());
    if (d == "gmail.com" || d == "googlemail.com") return OAuthProvider::Google;
    static const char* const kMicrosoft[] = {"outlook.com", "hotmail.com", "live.com",
                                             "office365.com", "msn.com"};
    for (const char* m : kMicrosoft) {
        if (d == m) return OAuthProvider::Microsoft;
    }
    return std::nullopt;
}

const char* oauth_client_id_variable(OAuthProvider provider) {
    return provider == OAuthProvider::Google ? "QUOR_MAIL_GOOGLE_CLIENT_ID"
                                             : "QUOR_MAIL_MICROSOFT_CLIENT_ID";
}

std::optional<QString> oauth_client_id(OAuthProvider provider) {
    const QString value = qEnvironmentVariable(oauth_client_id_variable(provider));
    if (value.isEmpty()) return std::nullopt;
    return value;
}

std::uint64_t unix_seconds_now() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A clock set before 1970 counts as 0; the bare cast would wrap to a huge time.
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// Only a string "access_token" is required, and it may be empty here. An optional field that is
// missing or of the wrong type keeps its default, so "expires_in": "3600" given as text leaves 0,
// an unknown lifetime.
std::optional<OAuthTokens> tokens_from_json(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto access = value.find("access_token");
    if (access == value.end() || !access->is_string()) return std::nullopt;
    OAuthTokens tokens;
    tokens.access_token = QString::fromStdString(access->get<std::string>());
    if (auto r = value.find("refresh_token"); r != value.end() && r->is_string()) {
        tokens.refresh_token = QString::fromStdString(r->get<std::string>());
    }
    if (auto e = value.find("expires_in"); e != value.end() && e->is_number_unsigned()) {
        tokens.expires_in = e->get<std::uint64_t>();
    }
    if (auto o = value.find("obtained_at"); o != value.end() && o->is_number_unsigned()) {
        tokens.obtained_at = o->get<std::uint64_t>();
    }
    return tokens;
}

nlohmann::ordered_json tokens_to_json(const OAuthTokens& tokens) {
    nlohmann::ordered_json out;
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // stored keys.
    out["access_token"] = tokens.access_token.toStdString();
    out["refresh_token"] = tokens.refresh_token.toStdString();
    out["expires_in"] = tokens.expires_in;
    out["obtained_at"] = tokens.obtained_at;
    return out;
}

std::optional<OAuthTokens> parse_token_response(const QByteArray& body) {
    // With exceptions turned off, a syntax error yields a discarded value, which the next line
    // must test before any lookup.
    const auto value = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    const auto access = value.find("access_token");
    if (access == value.end() || !access->is_string() || access->get<std::string>().empty()) {
        return std::nullopt;
    }
    auto tokens = tokens_from_json(value);
    if (!tokens) return std::nullopt;
    // The lifetime counts from receipt, so the local time replaces any "obtained_at" that the body
    // itself carried.
    tokens->obtained_at = unix_seconds_now();
    return tokens;
}

// With obtained_at 1000 and expires_in 3600 the token ends at 4600 and counts as expired from 4540
// on. Both sums stop at the largest value instead of wrapping, since a wrapped end would make a
// long-lived token look expired.
bool token_expired(const OAuthTokens& tokens, std::uint64_t now) {
    if (tokens.expires_in == 0) return true;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t ends = tokens.obtained_at > kMax - tokens.expires_in
                                   ? kMax
                                   : tokens.obtained_at + tokens.expires_in;
    const std::uint64_t soon = now > kMax - 60 ? kMax : now + 60;
    return soon >= ends;
}

}  // namespace mail
