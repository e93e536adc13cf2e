#include "accounts/verify_probes.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "accounts/connection_error.h"
#include "host/core/net.h"
#include "protocol/imap/client.h"
#include "protocol/smtp/client.h"

namespace mail {

namespace {

constexpr quint16 kDefaultImapPort = 993;
// The ports servers conventionally upgrade with STARTTLS on.
constexpr quint16 kImapStarttlsPort = 143;
constexpr quint16 kSmtpSubmissionPort = 587;

// The limit is a 64-bit count of milliseconds while the clients take an int. Anything above
// 2147483647 is held at that value, since a plain conversion could turn a long limit negative.
int step_limit_ms(const VerifyEnvironment& environment) {
    return int(std::min<qint64>(environment.probe_limit.count(), std::numeric_limits<int>::max()));
}

// The kind of credential picks the method: an access token uses XOAUTH2, a password uses LOGIN.
// std::get throws if the variant holds neither, so a new kind of credential needs its own branch
// here and in sign_in_smtp.
host::Status sign_in_imap(imap::Client& client, const Credentials& credentials) {
    // A PREAUTH greeting means signed in already; LOGIN would only be refused.
    if (client.preauthenticated()) return host::ok_status();
    if (const auto* token = std::get_if<OAuthCredentials>(&credentials)) {
        return client.authenticate_xoauth2(token->login, token->access_token);
    }
    const auto& password = std::get<PasswordCredentials>(credentials);
    return client.login(password.login, password.password);
}

host::Status sign_in_smtp(smtp::Client& client, const Credentials& credentials) {
    if (const auto* token = std::get_if<OAuthCredentials>(&credentials)) {
        return client.authenticate(smtp::Mechanism::XOAuth2, token->login, token->access_token);
    }
    const auto& password = std::get<PasswordCredentials>(credentials);
    return client.authenticate(smtp::Mechanism::Login, password.login, password.password);
}

// Passes success through and rewords only a failure, so sign-in errors read like the connection
// errors reported by the probes.
host::Status classified(const host::Status& status) {
    if (status) return status;
    return host::Error{classify_connection_error(status.error())};
}

}  // namespace

ConnectionAttempt imap_attempt(const StoredConfig& config, const VerifyEnvironment&) {
    return {ConnectionAttempt::Protocol::Imap,
            config.imap_host.trimmed(),
            config.imap_port == 0 ? kDefaultImapPort : config.imap_port,
            true,
            kDefaultImapPort,
            kImapStarttlsPort};
}

ConnectionAttempt smtp_attempt(const StoredConfig& config, const VerifyEnvironment& environment) {
    const quint16 port = config.smtp_port == 0 ? smtp::kImplicitTlsPort : config.smtp_port;
    // Security follows the port alone: there is no unencrypted mode.
    return {ConnectionAttempt::Protocol::Smtp,
            config.smtp_host.trimmed(),
            port,
            port == environment.smtp_implicit_tls_port,
            environment.smtp_implicit_tls_port,
            kSmtpSubmissionPort};
}

host::Status probe_imap(const StoredConfig& config, const VerifyEnvironment& environment,
                        const protocol::Interrupt& interrupt) {
    const QString host = config.imap_host.trimmed();
    if (host.isEmpty()) return host::Error{"no IMAP host"};
    auto credentials = verification_credential(config, environment.credentials);
    if (!credentials) return host::Error{credentials.error()};
    imap::ConnectOptions options;
    options.host = host;
    options.port = imap_attempt(config, environment).port;
    options.tls = host::net::client_config(environment.credentials.tls);
    options.timeout_ms = step_limit_ms(environment);
    options.interrupt = interrupt;
    if (const QString problem = protocol::server_name_problem(host); !problem.isEmpty()) {
        return host::Error{"invalid IMAP host name: " + problem};
    }
    auto client = imap::Client::connect(options);
    if (!client) return host::Error{classify_connection_error(client.error())};
    imap::Client& session = *client.value();
    if (auto signed_in = classified(sign_in_imap(session, credentials.value())); !signed_in) {
        return signed_in;
    }
    if (auto inbox = session.select("INBOX"); !inbox) {
        return host::Error{classify_connection_error(inbox.error())};
    }
    // The account has proved itself; a server that hangs up while saying
    // goodbye does not undo that.
    (void)session.logout();
    return host::ok_status();
}

host::Status probe_smtp(const StoredConfig& config, const VerifyEnvironment& environment,
                        const protocol::Interrupt& interrupt) {
    const QString host = config.smtp_host.trimmed();
    if (host.isEmpty()) return host::Error{"no SMTP host"};
    auto credentials = verification_credential(config, environment.credentials);
    if (!credentials) return host::Error{credentials.error()};
    smtp::ConnectOptions options;
    options.host = host;
    const ConnectionAttempt attempt = smtp_attempt(config, environment);
    options.port = attempt.port;
    options.implicit_tls = attempt.implicit_tls;
    options.tls = host::net::client_config(environment.credentials.tls);
    options.timeout_ms = step_limit_ms(environment);
    options.interrupt = interrupt;
    if (const QString problem = protocol::server_name_problem(host); !problem.isEmpty()) {
        return host::Error{classify_connection_error("invalid SMTP host name: " + problem)};
    }
    auto client = smtp::Client::connect(options);
    if (!client) {
        // A greeting other than 220 is the server's own "no" to this client.
        if (client.error().startsWith("the server refused the connection: ")) {
            return host::Error{"SMTP server did not accept the connection"};
        }
        return host::Error{classify_connection_error(client.error())};
    }
    smtp::Client& session = *client.value();
    if (auto signed_in = classified(sign_in_smtp(session, credentials.value())); !signed_in) {
        return signed_in;
    }
    session.quit();
    return host::ok_status();
}

}  // namespace mail
