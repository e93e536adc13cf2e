// Provider discovery over the network: the autoconfig documents of the mail
// domain and of Thunderbird's ISPDB, the built-in table, then the domain's MX
// records through DNS-over-HTTPS resolvers.
#include "accounts/discovery.h"
#include "host/core/ascii.h"

#include <QCoreApplication>

#include "accounts/discovery_detail.h"
#include "accounts/discovery_fetch.h"
#include "host/core/log.h"

namespace mail {

namespace {

using host::ascii_lower;

// The address goes into a query value whole: every character that could end
// the value or change its meaning ("&", "#", "+", "@") is percent-encoded.
QUrl autoconfig_url(const QString& url_template, const QString& domain, const QString& address) {
    QString text = url_template;
    text.replace(QLatin1String("{domain}"), domain);
    text.replace(QLatin1String("{address}"), QString::fromLatin1(QUrl::toPercentEncoding(address)));
    return QUrl(text, QUrl::StrictMode);
}

QUrl mx_query_url(const QUrl& resolver, const QString& domain) {
    QUrl url = resolver;
    url.setQuery("name=" + QString::fromLatin1(QUrl::toPercentEncoding(domain)) + "&type=MX");
    return url;
}

struct Search {
    DiscoveryFetcher& fetcher;
    const DiscoveryEndpoints& endpoints;
    QString address;
    QString domain;

    // A result, or none; `stopped` tells a cancellation from a search that
    // simply found nothing.
    std::optional<DiscoveredSettings> from_autoconfig(bool& stopped) {
        for (const QString& url_template : endpoints.autoconfig_templates) {
            const FetchResult fetched = fetcher.get(autoconfig_url(url_template, domain, address));
            if (fetched.end == FetchEnd::Stopped) {
                stopped = true;
                return std::nullopt;
            }
            if (fetched.end != FetchEnd::Body) continue;
            if (auto found = parse_autoconfig(QString::fromUtf8(fetched.body))) return found;
        }
        return std::nullopt;
    }

    std::optional<DiscoveredSettings> from_mx_records() {
        for (const QUrl& resolver : endpoints.dns_json_resolvers) {
            const FetchResult fetched =
                fetcher.get(mx_query_url(resolver, domain), {{"accept", "application/dns-json"}});
            if (fetched.end == FetchEnd::Stopped) return std::nullopt;
            if (fetched.end != FetchEnd::Body) continue;
            for (const QString& host : mx_hosts_by_preference(fetched.body)) {
                if (auto provider = provider_from_mx_host(host))
                    return provider_settings(*provider);
            }
        }
        return std::nullopt;
    }
};

}  // namespace

DiscoveryEndpoints default_discovery_endpoints() {
    DiscoveryEndpoints endpoints;
    endpoints.autoconfig_templates = {
        "https://autoconfig.{domain}/mail/config-v1.1.xml?emailaddress={address}",
        "https://{domain}/.well-known/autoconfig/mail/config-v1.1.xml?emailaddress={address}",
        "https://autoconfig.thunderbird.net/v1.1/{domain}",
    };
    endpoints.dns_json_resolvers = {QUrl("https://dns.google/resolve"),
                                    QUrl("https://cloudflare-dns.com/dns-query")};
    endpoints.tls = host::net::tls_settings_from_environment();
    return endpoints;
}

std::optional<DiscoveredSettings> discover_provider(const QString& address,
                                                    const std::atomic<bool>& cancel,
                                                    const DiscoveryEndpoints& endpoints) {
    const qsizetype at = address.indexOf('@');
    if (at < 0 || cancel.load()) return std::nullopt;
    const QString typed_domain = address.mid(at + 1);
    // A domain that could change what a request asks for is never sent; the
    // table may still know it.
    if (!is_plausible_host_name(typed_domain)) return known_provider_settings(typed_domain);
    // The network layer waits in event loops of its own on this thread, and
    // those need the application object.
    if (!QCoreApplication::instance()) return std::nullopt;

    const auto deadline = std::chrono::steady_clock::now() + endpoints.overall_timeout;
    DiscoveryFetcher fetcher(endpoints.tls, endpoints.request_timeout, deadline, cancel);
    Search search{fetcher, endpoints, address, ascii_lower(typed_domain)};
    bool stopped = false;
    if (auto found = search.from_autoconfig(stopped)) return found;
    if (stopped) return std::nullopt;
    if (auto known = known_provider_settings(search.domain)) return known;
    auto found = search.from_mx_records();
    if (!found)
        host::log::debug("mail: provider discovery found nothing", {{"domain", search.domain}});
    return found;
}

}  // namespace mail
