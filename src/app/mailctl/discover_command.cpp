// mailctl discover: provider discovery for one address, as the setup sheet
// runs it, printing the settings found as one JSON object; exit 0 when
// settings were found, 1 when none were, 2 on a usage error.
#include <QCommandLineParser>
#include <cstdio>

#include "accounts/discovery.h"
#include "commands.h"

namespace mail::ctl {

namespace {

constexpr const char* kUsage =
    "usage: mailctl discover ADDRESS [--ca-file F]... [--autoconfig-url TEMPLATE]...\n"
    "                        [--resolver URL]...\n"
    "--autoconfig-url replaces the autoconfig addresses tried (\"{domain}\" and \"{address}\"\n"
    "are filled in), --resolver the DNS-over-HTTPS JSON resolvers; both only speak https.\n";

// Returns the exit code, so a caller can report and leave in one statement. With an empty reason
// only the synopsis is printed.
int fail_usage(const QString& why = {}) {
    if (!why.isEmpty())
        std::fprintf(stderr, "mailctl discover: %s\n", why.toLocal8Bit().constData());
    std::fputs(kUsage, stderr);
    return 2;
}

Json settings_json(const DiscoveredSettings& found) {
    // Json is an ordered_json, so the keys print in the order assigned here. provider_name is
    // present even when unknown, as null.
    Json out;
    out["imap_host"] = found.imap_host.toStdString();
    out["imap_port"] = found.imap_port;
    out["imap_tls"] = found.imap_tls;
    out["smtp_host"] = found.smtp_host.toStdString();
    out["smtp_port"] = found.smtp_port;
    out["smtp_tls"] = found.smtp_tls;
    out["provider_name"] =
        found.provider_name ? Json(found.provider_name->toStdString()) : Json(nullptr);
    out["oauth_supported"] = found.oauth_supported;
    out["unencrypted_offered"] = found.unencrypted_offered;
    return out;
}

}  // namespace

int run_discover(const QStringList& args) {
    QCommandLineParser parser;
    parser.addOptions({{"ca-file", "extra CA", "F"},
                       {"autoconfig-url", "autoconfig address template", "TEMPLATE"},
                       {"resolver", "DNS-over-HTTPS JSON resolver", "URL"}});
    parser.addPositionalArgument("address", "the e-mail address");
    // parse() reports a bad option by returning false, where process() would end the program
    // itself. It takes the first list element as the program name, so the placeholder keeps the
    // first real argument from being dropped.
    if (!parser.parse(QStringList{"mailctl-discover"} + args))
        return fail_usage(parser.errorText());
    if (parser.positionalArguments().size() != 1) return fail_usage("one ADDRESS is required");

    // The options change these defaults in two ways: --ca-file adds authorities to those already
    // there, while --autoconfig-url and --resolver each replace their whole list.
    DiscoveryEndpoints endpoints = default_discovery_endpoints();
    if (parser.isSet("ca-file")) {
        auto extra = host::net::load_tls_settings(parser.values("ca-file"));
        if (!extra) return fail_usage(extra.error());
        endpoints.tls.extra_authorities += extra.value().extra_authorities;
    }
    if (parser.isSet("autoconfig-url")) {
        // The list is cleared once, before the loop, so repeated options add up: two
        // --autoconfig-url values leave exactly those two templates, in the order given.
        endpoints.autoconfig_templates.clear();
        for (const QString& url : parser.values("autoconfig-url"))
            endpoints.autoconfig_templates.push_back(url);
    }
    if (parser.isSet("resolver")) {
        endpoints.dns_json_resolvers.clear();
        for (const QString& url : parser.values("resolver")) {
            // The scheme test also turns away a bare host name, which parses as a valid relative
            // URL with an empty scheme. One bad resolver ends the command with code 2 before
            // discovery starts.
            const QUrl resolver(url, QUrl::StrictMode);
            if (!resolver.isValid() || resolver.scheme() != QLatin1String("https"))
                return fail_usage("--resolver must be an https: URL");
            endpoints.dns_json_resolvers.push_back(resolver);
        }
    }

    // discover_provider takes a cancel flag; nothing here ever sets it, so the call runs until it
    // returns by itself.
    const std::atomic<bool> never_cancelled{false};
    const auto found =
        discover_provider(parser.positionalArguments().front(), never_cancelled, endpoints);
    // The notice goes to standard error and standard output stays empty, so a script can take any
    // line it reads there as found settings.
    if (!found) {
        std::fputs("mailctl discover: no settings found\n", stderr);
        return 1;
    }
    print(settings_json(*found));
    return 0;
}

}  // namespace mail::ctl
