// What is known about well-known mail providers without asking the network:
// their public servers, the domains their users have and the host names of
// their mail exchangers.
#include <QLatin1StringView>

#include "accounts/discovery.h"
#include "accounts/discovery_detail.h"
#include "host/core/ascii.h"

namespace mail {

namespace {

using host::ascii_lower;

// "yahoo.co.uk" gives "yahoo"; a name without a dot is returned whole. The caller lower-cases
// first, since the tables hold lower-case labels.
QString first_label(const QString& lower_domain) {
    const qsizetype dot = lower_domain.indexOf('.');
    return dot < 0 ? lower_domain : lower_domain.left(dot);
}

// One row of connection facts. The hosts are string literals, so copying a row copies only
// pointers that stay valid for the whole run.
struct ServerPair {
    const char* imap_host;
    std::uint16_t imap_port;
    const char* smtp_host;
    std::uint16_t smtp_port;
    bool oauth;
};

// TLS is set for both servers whatever the row says, so a row cannot ask for an unencrypted
// connection. The port carries the remaining difference: 465 and 993 speak TLS from the first
// byte, 587 upgrades with STARTTLS.
DiscoveredSettings settings_of(const ServerPair& servers) {
    DiscoveredSettings settings;
    settings.imap_host = QString::fromLatin1(servers.imap_host);
    settings.imap_port = servers.imap_port;
    settings.imap_tls = true;
    settings.smtp_host = QString::fromLatin1(servers.smtp_host);
    settings.smtp_port = servers.smtp_port;
    settings.smtp_tls = true;
    settings.oauth_supported = servers.oauth;
    return settings;
}

// The switch has no default, so a compiler can warn when a new KnownProvider lacks a case. The
// return after it serves only values outside the enumeration and gives empty hosts with port 0.
ServerPair servers_of(KnownProvider provider) {
    switch (provider) {
        case KnownProvider::Google:
            return {"imap.gmail.com", 993, "smtp.gmail.com", 465, true};
        case KnownProvider::Microsoft:
            return {"outlook.office365.com", 993, "smtp.office365.com", 587, true};
        case KnownProvider::Yahoo:
            return {"imap.mail.yahoo.com", 993, "smtp.mail.yahoo.com", 465, false};
        case KnownProvider::Fastmail:
            return {"imap.fastmail.com", 993, "smtp.fastmail.com", 465, false};
        case KnownProvider::ICloud:
            return {"imap.mail.me.com", 993, "smtp.mail.me.com", 587, false};
    }
    return {"", 0, "", 0, false};
}

// A label is the part of the address domain before its first dot, in lower case.
struct LabelEntry {
    const char* label;
    KnownProvider provider;
};

// Matching the first label alone covers national domains without listing them: "yahoo.com" and
// "yahoo.co.jp" both find the "yahoo" row. A name with something in front, such as
// "mail.yahoo.com", has the label "mail" and finds none here.
const LabelEntry kProviderLabels[] = {
    {"gmail", KnownProvider::Google},      {"googlemail", KnownProvider::Google},
    {"outlook", KnownProvider::Microsoft}, {"hotmail", KnownProvider::Microsoft},
    {"live", KnownProvider::Microsoft},    {"msn", KnownProvider::Microsoft},
    {"yahoo", KnownProvider::Yahoo},       {"ymail", KnownProvider::Yahoo},
    {"rocketmail", KnownProvider::Yahoo},  {"fastmail", KnownProvider::Fastmail},
    {"icloud", KnownProvider::ICloud},     {"me", KnownProvider::ICloud},
    {"mac", KnownProvider::ICloud},
};

// Every Microsoft 365 organisation gets a tenant domain under this one
// (contoso.onmicrosoft.com); nobody has an address at the bare domain.
constexpr QLatin1StringView kOffice365Domain{"onmicrosoft.com"};

// Suffixes are lower case with no dot at either end; ends_with_labels checks for the separating
// dot itself.
struct MxSuffix {
    const char* suffix;
    KnownProvider provider;
};

// In provider order; the first match wins.
const MxSuffix kMxSuffixes[] = {
    {"google.com", KnownProvider::Google},
    {"googlemail.com", KnownProvider::Google},
    {"aspmx.l.google.com", KnownProvider::Google},
    {"outlook.com", KnownProvider::Microsoft},
    {"protection.outlook.com", KnownProvider::Microsoft},
    {"office365.com", KnownProvider::Microsoft},
    {"yahoodns.net", KnownProvider::Yahoo},
    {"yahoo.com", KnownProvider::Yahoo},
    {"messagingengine.com", KnownProvider::Fastmail},
    {"fastmail.com", KnownProvider::Fastmail},
    {"icloud.com", KnownProvider::ICloud},
    {"me.com", KnownProvider::ICloud},
    {"mail.icloud.com", KnownProvider::ICloud},
};

// The host is the suffix itself or ends with "." + suffix, so a suffix never
// matches the tail of a longer label.
bool ends_with_labels(const QString& host, QLatin1StringView suffix) {
    // For "mx1.google.com" and "google.com" the rest is 4 and the character at 3 is a dot, so it
    // matches. For "notgoogle.com" the rest is 3 and the character at 2 is "t", so it does not.
    // Testing for a rest of 0 first keeps the index from becoming -1.
    if (!host.endsWith(suffix)) return false;
    const qsizetype rest = host.size() - suffix.size();
    return rest == 0 || host.at(rest - 1) == '.';
}

// A provider outside KnownProvider, so provider_from_domain and provider_from_mx_host cannot
// return it; only known_provider_settings reads these rows.
struct OtherProvider {
    const char* label;
    const char* exact_domain;  // null: any domain with this first label
    ServerPair servers;
};

// Providers recognised by name only, without OAuth. Proton is reached through
// its bridge running on this computer.
const OtherProvider kOtherProviders[] = {
    {"gmx", nullptr, {"imap.gmx.net", 993, "mail.gmx.net", 587, false}},
    {"web", "web.de", {"imap.web.de", 993, "smtp.web.de", 587, false}},
    {"mail", "mail.com", {"imap.mail.com", 993, "smtp.mail.com", 587, false}},
    {"zoho", nullptr, {"imap.zoho.com", 993, "smtp.zoho.com", 465, false}},
    {"aol", nullptr, {"imap.aol.com", 993, "smtp.aol.com", 465, false}},
    {"proton", nullptr, {"127.0.0.1", 1143, "127.0.0.1", 1025, false}},
    {"protonmail", nullptr, {"127.0.0.1", 1143, "127.0.0.1", 1025, false}},
    {"pm", nullptr, {"127.0.0.1", 1143, "127.0.0.1", 1025, false}},
};

}  // namespace

// The label table is asked first. A tenant domain needs the second test because its first label is
// the organisation's own name, "contoso" in contoso.onmicrosoft.com.
std::optional<KnownProvider> provider_from_domain(const QString& domain) {
    const QString lower = ascii_lower(domain);
    const QString label = first_label(lower);
    for (const LabelEntry& entry : kProviderLabels) {
        if (label == QLatin1StringView(entry.label)) return entry.provider;
    }
    if (ends_with_labels(lower, kOffice365Domain)) return KnownProvider::Microsoft;
    return std::nullopt;
}

std::optional<KnownProvider> provider_from_mx_host(const QString& mx_host) {
    QString host = ascii_lower(mx_host);
    // DNS answers write full names with a closing dot, and mx_hosts_by_preference keeps it. Left
    // in place, "aspmx.l.google.com." would not end with "google.com" and no suffix would match.
    while (host.endsWith('.'))
        host.chop(1);
    for (const MxSuffix& entry : kMxSuffixes) {
        if (ends_with_labels(host, QLatin1StringView(entry.suffix))) return entry.provider;
    }
    return std::nullopt;
}

DiscoveredSettings provider_settings(KnownProvider provider) {
    return settings_of(servers_of(provider));
}

// The KnownProvider tables take precedence, and the name-only rows are tried after them. "gmx.de"
// and "gmx.at" both find the "gmx" row, which has no exact domain. No match gives none, which
// leaves the domain undecided, not invalid.
std::optional<DiscoveredSettings> known_provider_settings(const QString& domain) {
    if (auto provider = provider_from_domain(domain)) return provider_settings(*provider);
    const QString lower = ascii_lower(domain);
    const QString label = first_label(lower);
    for (const OtherProvider& other : kOtherProviders) {
        if (label != QLatin1StringView(other.label)) continue;
        // "web" and "mail" are common first labels, so those rows also need the whole domain:
        // "mail.com" matches, while "mail.example.org" moves on to the next row.
        if (other.exact_domain && lower != QLatin1StringView(other.exact_domain)) continue;
        return settings_of(other.servers);
    }
    return std::nullopt;
}

}  // namespace mail
