/*
 * Turns the IMAP options shared by several subcommands into an ImapAccount ready for signing in. A
 * command adds imap_account_options() to its parser, parses, then passes the parser to
 * read_imap_account, which relies on those option names. Problems come back as an error for the
 * caller to print; nothing here writes output or connects.
 */
#include "imap_account.h"

#include "commands.h"
#include "host/core/net.h"

namespace mail::ctl {

QList<QCommandLineOption> imap_account_options() {
    return {{"email", "address", "ADDR"},
            {"imap-host", "host", "H"},
            {"imap-port", "port", "P", "993"},
            {"user", "login", "U"},
            {"ca-file", "extra CA", "F"}};
}

host::Result<ImapAccount> read_imap_account(const QCommandLineParser& parser) {
    if (!parser.isSet("email") || !parser.isSet("imap-host"))
        return host::Error{"--email and --imap-host are needed"};
    ImapAccount account;
    bool port_ok = false;
    account.config.email = parser.value("email");
    account.config.imap_host = parser.value("imap-host");
    // Text that is not a number, or a value above 65535 such as 70000, leaves port_ok false.
    account.config.imap_port = parser.value("imap-port").toUShort(&port_ok);
    account.config.username = parser.value("user");
    if (!port_ok) return host::Error{"--imap-port must be a port number"};
    if (parser.isSet("ca-file")) {
        auto extra = host::net::load_tls_settings(parser.values("ca-file"));
        if (!extra) return host::Error{extra.error()};
        account.live.tls.extra_authorities += extra.value().extra_authorities;
    }
    const QString token = qEnvironmentVariable("MAIL_ACCESS_TOKEN");
    if (!token.isEmpty()) {
        account.config.auth = AuthKind::OAuth;
        account.live.credentials =
            token_environment(account.config.email, token, account.scratch->path());
    } else {
        account.config.password = qEnvironmentVariable("MAIL_PASSWORD");
    }
    // Comes after the token branch, which replaces the credentials object and any TLS settings in
    // it.
    account.live.credentials.tls = account.live.tls;
    return account;
}

}  // namespace mail::ctl
