#include "accounts/discovery.h"

namespace mail {

// Placeholders until discovery lands.
std::optional<KnownProvider> provider_from_domain(const QString&) {
    return std::nullopt;
}
std::optional<KnownProvider> provider_from_mx_host(const QString&) {
    return std::nullopt;
}
std::optional<DiscoveredSettings> known_provider_settings(const QString&) {
    return std::nullopt;
}
DiscoveryEndpoints default_discovery_endpoints() {
    return {};
}
std::optional<DiscoveredSettings> discover_provider(const QString&, const std::atomic<bool>&,
                                                    const DiscoveryEndpoints&) {
    return std::nullopt;
}
std::optional<DiscoveredSettings> parse_autoconfig(const QString&) {
    return std::nullopt;
}

}  // namespace mail
