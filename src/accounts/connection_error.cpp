/*
 * Turns raw error text into a sentence for people by searching it for known words. A lower-cased
 * copy is tested against one word group after another, and the first match decides the answer. The
 * order of the tests is therefore part of the behaviour.
 */
#include "accounts/connection_error.h"

#include <initializer_list>

namespace mail {

namespace {

// The match is case-sensitive, so the words must be given in lower case, like the text.
bool has_any(const QString& text, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (text.contains(QLatin1String(w))) return true;
    }
    return false;
}

bool is_auth_failure(const QString& t) {
    if (has_any(t, {"535", "authenticationfailed", "authentication failed", "invalid credentials",
                    "login failed"})) {
        return true;
    }
    // Both words may stand anywhere: "oauth token rejected" matches through "auth" and "reject".
    return t.contains(QLatin1String("auth")) && has_any(t, {"fail", "reject", "denied", "invalid"});
}

}  // namespace

QString classify_connection_error(const QString& error) {
    // ASCII lower-casing only, so the match never depends on the locale.
    const QString t = QString::fromLatin1(error.toUtf8().toLower());
    if (is_auth_failure(t)) return "authentication failed — check the username and password";
    // A missing or tampered STARTTLS is not a certificate problem: say what happened.
    if (t.contains(QLatin1String("starttls"))) return "no secure connection — " + error;
    // "tls" is also part of "starttls", so this test must stay after that one.
    if (has_any(t, {"certificate", "tls", "handshake", "self-signed", "ssl"})) {
        return "TLS/certificate error — the server's certificate wasn't trusted";
    }
    if (t.contains(QLatin1String("refused"))) return "connection refused — check the host and port";
    if (has_any(t, {"timed out", "timeout"})) {
        return "connection timed out — the server didn't respond";
    }
    if (has_any(t, {"dns", "lookup", "resolve", "name or service not known", "not known",
                    "no such host"})) {
        return "host not found — check the server address";
    }
    if (t.contains(QLatin1String("unreachable"))) {
        return "network unreachable — check your connection";
    }
    // Built from the original text, so its capitals survive.
    return "connection failed: " + error;
}

}  // namespace mail
