// Feeds arbitrary bytes to what provider discovery reads from the network: the
// autoconfig scan and the DNS-over-HTTPS MX answer. A result must be one the
// setup form can take safely: plausible host names and encryption on.
#include <cstdint>
#include <cstdlib>

#include "accounts/discovery.h"
#include "accounts/discovery_detail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    if (auto found = mail::parse_autoconfig(QString::fromUtf8(bytes))) {
        if (!mail::is_plausible_host_name(found->imap_host) ||
            !mail::is_plausible_host_name(found->smtp_host))
            std::abort();
        if (!found->imap_tls || !found->smtp_tls) std::abort();
        if (found->provider_name &&
            (found->provider_name->isEmpty() || found->provider_name->contains('\n')))
            std::abort();
    }

    for (const QString& host : mail::mx_hosts_by_preference(bytes)) {
        if (host.isEmpty()) std::abort();
        (void)mail::provider_from_mx_host(host);
    }
    (void)mail::known_provider_settings(QString::fromUtf8(bytes));
    return 0;
}
