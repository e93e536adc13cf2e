// mailctl verify: the setup sheet's account check from the command line. Signs
// in to the IMAP server (and opens the inbox), then to the SMTP server, and
// prints the outcome as one JSON object; exit 0 only when both accepted.
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <optional>

#include "accounts/verify.h"
#include "commands.h"
#include "host/core/net.h"

namespace mail::ctl {

namespace {

constexpr const char* kUsage =
    "usage: mailctl verify --email ADDR --imap-host H [--imap-port P] --smtp-host H\n"
    "                      [--smtp-port P] [--user U] [--display-name NAME] [--oauth]\n"
    "                      [--ca-file F]...\n"
    "The password comes from MAIL_PASSWORD (never a flag: flags show in the process\n"
    "list), or an OAuth access token from MAIL_ACCESS_TOKEN; --oauth uses the token\n"
    "stored in the keyring for the address.\n";

// With no reason given, only the usage text is printed. The status is 2, apart from the 1 that a
// refused account gives.
int fail_usage(const QString& why = {}) {
    if (!why.isEmpty()) {
        std::fprintf(stderr, "mailctl verify: %s\n", why.toLocal8Bit().constData());
    }
    std::fputs(kUsage, stderr);
    return 2;
}

Json outcome_json(const VerifyOutcome& outcome) {
    switch (outcome.kind) {
        case VerifyOutcome::Kind::Verified:
            return {{"outcome", "Verified"}};
        // Invalid names the setup field at fault beside the message; Failed has a message only.
        case VerifyOutcome::Kind::Invalid:
            return {{"outcome", "Invalid"},
                    {"field", outcome.field.toStdString()},
                    {"message", outcome.message.toStdString()}};
        case VerifyOutcome::Kind::Failed:
            // Failed leaves the switch for the shared return below, which also gives the function
            // a result for a kind outside the listed cases.
            break;
    }
    return {{"outcome", "Failed"}, {"message", outcome.message.toStdString()}};
}

// A port flag as typed; the form's own rule for text that is not a port is
// not wanted here, where a typo should stop the command instead.
std::optional<quint16> port_value(const QString& text) {
    // toUShort clears ok for text that is not a whole number or does not fit 16 bits, so "99a",
    // "-1" and "70000" all give none.
    bool ok = false;
    const quint16 port = text.toUShort(&ok);
    if (!ok) return std::nullopt;
    return port;
}

}  // namespace

int run_verify(const QStringList& args) {
    QCommandLineParser parser;
    parser.addOptions({{"email", "address", "ADDR"},
                       {"imap-host", "host", "H"},
                       {"imap-port", "port", "P", "993"},
                       {"smtp-host", "host", "H"},
                       {"smtp-port", "port", "P", "465"},
                       {"user", "login", "U"},
                       {"display-name", "name", "NAME"},
                       {"oauth", "sign in with the stored OAuth token"},
                       {"ca-file", "extra CA", "F"}});
    if (!parser.parse(QStringList{"mailctl-verify"} + args)) return fail_usage(parser.errorText());
    if (!parser.positionalArguments().isEmpty()) {
        return fail_usage("unexpected argument " + parser.positionalArguments().first());
    }
    StoredConfig config;
    config.email = parser.value("email");
    config.display_name = parser.value("display-name");
    config.imap_host = parser.value("imap-host");
    config.smtp_host = parser.value("smtp-host");
    // Without --user the login name is the full address.
    config.username = parser.isSet("user") ? parser.value("user") : config.email;
    // An omitted flag yields the parser's default text, 993 or 465, and takes the same conversion
    // as a typed one.
    const auto imap_port = port_value(parser.value("imap-port"));
    const auto smtp_port = port_value(parser.value("smtp-port"));
    if (!imap_port) return fail_usage("--imap-port must be a port number");
    if (!smtp_port) return fail_usage("--smtp-port must be a port number");
    config.imap_port = *imap_port;
    config.smtp_port = *smtp_port;

    VerifyEnvironment environment;
    if (parser.isSet("ca-file")) {
        auto extra = host::net::load_tls_settings(parser.values("ca-file"));
        if (!extra) return fail_usage(extra.error());
        // Added to the authorities the environment already holds, not put in their place.
        environment.credentials.tls.extra_authorities += extra.value().extra_authorities;
    }
    // Declared at function scope because the token branch hands its path to the environment. The
    // directory is deleted when this object is destroyed, so it has to outlive verify_account.
    QTemporaryDir scratch;
    // The order of the branches sets the precedence: a token in the environment wins over --oauth,
    // and MAIL_PASSWORD is read only when neither is given.
    const QString token = qEnvironmentVariable("MAIL_ACCESS_TOKEN");
    if (!token.isEmpty()) {
        config.auth = AuthKind::OAuth;
        // token_environment replaces the whole credentials value, which would lose the authorities
        // loaded from --ca-file. They are copied out first and put back afterwards.
        const host::net::TlsSettings tls = environment.credentials.tls;
        environment.credentials = token_environment(config.email, token, scratch.path());
        environment.credentials.tls = tls;
    } else if (parser.isSet("oauth")) {
        config.auth = AuthKind::OAuth;
    } else {
        // Left empty, the verification itself says that a password is needed.
        config.password = qEnvironmentVariable("MAIL_PASSWORD");
    }

    // verify_account takes a cancellation flag; nothing here sets it, so the check runs until it
    // has an outcome.
    const std::atomic<bool> never_cancelled{false};
    const VerifyOutcome outcome = verify_account(config, never_cancelled, environment);
    print(outcome_json(outcome));
    // Invalid and Failed share status 1; the JSON tells them apart.
    return outcome.kind == VerifyOutcome::Kind::Verified ? 0 : 1;
}

}  // namespace mail::ctl
