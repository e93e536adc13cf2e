#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

#include "accounts/config.h"
#include "host/core/net.h"

namespace mail {

enum class KnownProvider { Google, Microsoft, Yahoo, Fastmail, ICloud };

// By the first label of the domain ("gmail", "outlook", "me", ...), or an
// Office 365 tenant domain; none for anything else.
std::optional<KnownProvider> provider_from_domain(const QString& domain);
// By the suffix of a mail exchanger's host name (trailing dots ignored). A
// suffix matches whole labels only: "mail.acme.com" is not iCloud's "me.com".
std::optional<KnownProvider> provider_from_mx_host(const QString& mx_host);
// Built-in settings for well-known domains; no network. TLS is always on.
std::optional<DiscoveredSettings> known_provider_settings(const QString& domain);

// Where discovery looks and how long it waits. The defaults are the public
// services; tests point every address at a local HTTPS peer.
struct DiscoveryEndpoints {
    // Autoconfig documents, tried in order. "{domain}" is replaced by the
    // address's domain, "{address}" by the whole address, percent-encoded.
    std::vector<QString> autoconfig_templates;
    // DNS-over-HTTPS JSON resolvers, tried in order with name=DOMAIN&type=MX.
    std::vector<QUrl> dns_json_resolvers;
    host::net::TlsSettings tls;
    std::chrono::milliseconds request_timeout{8000};
    std::chrono::milliseconds overall_timeout{30000};
};
// The mail domain's own autoconfig host, its well-known path, Thunderbird's
// ISPDB; Google Public DNS, then Cloudflare. The extra authorities of
// MAIL_EXTRA_CA_FILE are trusted as everywhere else.
DiscoveryEndpoints default_discovery_endpoints();

// Autoconfig documents, the built-in table, then DNS-over-HTTPS MX records.
// Blocks the calling thread (which needs no running event loop, only a
// QCoreApplication in the process): 8 s per request, 30 s in all, the cancel
// flag looked at every 50 ms. Only HTTPS is spoken, redirects included. None
// on failure, time-out or cancellation.
std::optional<DiscoveredSettings> discover_provider(
    const QString& address, const std::atomic<bool>& cancel,
    const DiscoveryEndpoints& endpoints = default_discovery_endpoints());

// The plain-text scan of an autoconfig document; none unless both an IMAP and
// an SMTP server with host names are found in a complete, well-nested
// document. A server offered without encryption keeps TLS on and sets
// unencrypted_offered.
std::optional<DiscoveredSettings> parse_autoconfig(const QString& document);

}  // namespace mail
