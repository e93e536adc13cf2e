/*
 * Turns raw connection error text into advice by matching substrings, and explains timeouts from
 * the settings that were tried. The classifier tests groups of words in a fixed order and the
 * first match wins, so moving a test can change the message for text that fits several. The
 * timeout explanation does not use the error text; it picks its advice from the protocol, the
 * ports and the TLS mode.
 */
#include "accounts/connection_error.h"

#include <initializer_list>

namespace mail {

namespace {

// Matching is case-sensitive, so the words must be lower case like the text the callers pass.
bool has_any(const QString& text, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (text.contains(QLatin1String(w))) return true;
    }
    return false;
}

// The fixed phrases catch replies without "auth", such as "login failed"; otherwise "auth" and a
// failure word may stand anywhere, so "auth mechanism rejected" matches through "reject".
bool is_auth_failure(const QString& t) {
    if (has_any(t, {"535", "authenticationfailed", "authentication failed", "invalid credentials",
                    "login failed"})) {
        return true;
    }
    return t.contains(QLatin1String("auth")) && has_any(t, {"fail", "reject", "denied", "invalid"});
}

}  // namespace

QString classify_connection_error(const QString& error) {
    // ASCII lower-casing only, so the match never depends on the locale.
    const QString t = QString::fromLatin1(error.toUtf8().toLower());
    if (is_auth_failure(t)) return "authentication failed — check the username and password";
    // A missing or tampered STARTTLS is not a certificate problem: say what happened.
    if (t.contains(QLatin1String("starttls"))) return "no secure connection — " + error;
    // Has to follow the STARTTLS test: "starttls" contains "tls" and would end up here as a
    // certificate problem.
    if (has_any(t, {"certificate", "tls", "handshake", "self-signed", "ssl"})) {
        return "TLS/certificate error — the server's certificate wasn't trusted";
    }
    if (t.contains(QLatin1String("refused"))) return "connection refused — check the host and port";
    if (has_any(t, {"timed out", "timeout"})) {
        return kConnectionTimedOut;
    }
    if (has_any(t, {"dns", "lookup", "resolve", "name or service not known", "not known",
                    "no such host"})) {
        return "host not found — check the server address";
    }
    if (t.contains(QLatin1String("unreachable"))) {
        return "network unreachable — check your connection";
    }
    // Appends the original error, since the lowered copy has lost its case and any non-ASCII
    // characters.
    return "connection failed: " + error;
}

QString timeout_explanation(const ConnectionAttempt& a) {
    const bool imap = a.protocol == ConnectionAttempt::Protocol::Imap;
    const QString protocol = imap ? "IMAP" : "SMTP";
    const QString security = a.implicit_tls ? "TLS from the first byte (SSL/TLS)" : "STARTTLS";
    // The host is filled in last, so a percent sequence inside it is not taken for a placeholder.
    const QString tried = QString("Mail tried %1 with %2 on port %3 of %4 and got no answer.")
                              .arg(protocol, security)
                              .arg(a.port)
                              .arg(a.host);
    // IMAP is only ever spoken over TLS from the first byte, so a STARTTLS
    // server can only be reached on its other port.
    if (imap && a.port == a.starttls_port)
        return tried + QString(
                           " Port %1 usually expects STARTTLS, which Mail doesn't use for IMAP: "
                           "try port %2.")
                           .arg(a.port)
                           .arg(a.implicit_tls_port);
    // With 993 and 143 as the two known ports, 143 was handled above and a custom port such as
    // 1993 lands here.
    if (imap && a.port != a.implicit_tls_port)
        return tried + QString(
                           " If that port expects STARTTLS, try port %1, where servers speak "
                           "TLS from the first byte.")
                           .arg(a.implicit_tls_port);
    if (imap) return tried + " Check the server name, and that no firewall blocks the port.";
    // For SMTP only the TLS mode decides; the port tried is not compared.
    if (a.implicit_tls)
        return tried +
               QString(" If the server expects STARTTLS, try port %1.").arg(a.starttls_port);
    return tried + QString(" If the server expects TLS from the first byte (SSL/TLS), try port %1.")
                       .arg(a.implicit_tls_port);
}

}  // namespace mail
