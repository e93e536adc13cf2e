/*
 * Hands one finished message to the account's SMTP server over a connection made for that call.
 * The host name is checked before anything goes out, then come connecting, signing in, sending and
 * quitting. Nothing is tried again here, and success means the server accepted the message.
 */
#include "engine/live/live_backend_smtp.h"

#include "accounts/connection_error.h"
#include "protocol/smtp/client.h"

namespace mail {

quint16 smtp_port_of(const StoredConfig& settings) {
    return settings.smtp_port == 0 ? smtp::kImplicitTlsPort : settings.smtp_port;
}

host::Status submit(const StoredConfig& settings, const Credentials& credentials,
                    const Envelope& envelope, const QByteArray& message,
                    const SmtpOptions& options) {
    const QString host = settings.smtp_host.trimmed();
    if (host.isEmpty()) return host::Error{"no SMTP host"};
    if (const QString problem = protocol::server_name_problem(host); !problem.isEmpty()) {
        return host::Error{"invalid SMTP host name: " + problem};
    }
    smtp::ConnectOptions connect;
    connect.host = host;
    // The port is settled before the next test, so an account with port 0 becomes 465 and, with
    // the default options, gets TLS from the start, while 587 does not.
    connect.port = smtp_port_of(settings);
    // Security follows the port alone: there is no unencrypted mode.
    connect.implicit_tls = connect.port == options.implicit_tls_port;
    connect.tls = options.tls;
    connect.timeout_ms = options.timeout_ms;
    auto client = smtp::Client::connect(connect);
    if (!client) return host::Error{classify_connection_error(client.error())};
    smtp::Client& c = *client.value();
    const host::Status signed_in = std::visit(
        [&](const auto& creds) {
            using C = std::decay_t<decltype(creds)>;
            if constexpr (std::is_same_v<C, PasswordCredentials>) {
                return c.authenticate(smtp::Mechanism::Login, creds.login, creds.password);
            } else {
                return c.authenticate(smtp::Mechanism::XOAuth2, creds.login, creds.access_token);
            }
        },
        credentials);
    if (!signed_in) return host::Error{classify_connection_error(signed_in.error())};
    // The server is given the envelope's addresses; those in the message's own header are not read
    // here.
    if (auto sent = c.send_mail(envelope.from, envelope.recipients, message); !sent) {
        return host::Error{classify_connection_error(sent.error())};
    }
    // The message is already accepted, so the result of quitting is not checked; reporting a
    // failure now could lead to a second sending.
    c.quit();
    return host::ok_status();
}

}  // namespace mail
