#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <optional>
#include <vector>

#include "accounts/config.h"
#include "host/core/net.h"

namespace mail {

enum class KnownProvider { Google, Microsoft, Yahoo, Fastmail, ICloud };

std::optional<KnownProvider> provider_from_domain(const QString& domain);
std::optional<KnownProvider> provider_from_mx_host(const QString& mx_host);
// Built-in settings for well-known domains; no network.
std::optional<DiscoveredSettings> known_provider_settings(const QString& domain);

// Where discovery looks. The defaults are the public services; tests point
// every address at a local HTTPS peer.
struct DiscoveryEndpoints {
    // "{domain}" is replaced by the address's domain in each template.
    QString autoconfig_host_template = QStringLiteral("autoconfig.{domain}");
    QString well_known_host_template = QStringLiteral("{domain}");
    QUrl ispdb_base;                       // "/v1.1/" + domain is appended
    std::vector<QUrl> dns_json_resolvers;  // queried with name=...&type=MX
    int port = 443;                        // for the two autoconfig hosts
    host::net::TlsSettings tls;
};
DiscoveryEndpoints default_discovery_endpoints();

// Autoconfig documents, the built-in table, then DNS-over-HTTPS MX records.
// Blocks the calling thread (8 s per request, 30 s in all); none on failure,
// time-out or cancellation.
std::optional<DiscoveredSettings> discover_provider(
    const QString& address, const std::atomic<bool>& cancel,
    const DiscoveryEndpoints& endpoints = default_discovery_endpoints());

// The plain-text scan of an autoconfig document; none unless both an IMAP and
// an SMTP server with host names are found.
std::optional<DiscoveredSettings> parse_autoconfig(const QString& document);

}  // namespace mail
