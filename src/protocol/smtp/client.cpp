/*
 * Drives one SMTP submission dialogue, in which nearly every step writes a line and waits for one
 * reply whose code decides whether to go on. Connecting reads the greeting, learns the extensions
 * and, without implicit TLS, upgrades and learns them again. Signing in and sending then build on
 * that encrypted stream and extension list. Replies share one parser and one running byte count,
 * against which each step's deadline is measured. Failures come back as errors and nothing is
 * retried.
 */
#include "protocol/smtp/client.h"

#include "protocol/smtp/command.h"

namespace mail::smtp {

namespace {

// The message goes out in pieces of about this size, so the socket never
// buffers more than one piece beside the message itself.
constexpr qsizetype kDataPiece = 1024 * 1024;

// "rejected", not "refused": the latter reads as a refused connection.
host::Status rejected(const char* step, const Reply& reply) {
    return host::Error{
        QString("the server rejected %1: %2").arg(QLatin1String(step), reply.text())};
}

bool has_non_ascii(const QString& text) {
    for (const QChar c : text) {
        // Characters beyond 16 bits are stored as surrogate pairs, whose halves are both above
        // 0x7f, so they count too.
        if (c.unicode() > 0x7f) return true;
    }
    return false;
}

}  // namespace

host::Result<std::unique_ptr<Client>> Client::connect(const ConnectOptions& options) {
    const bool implicit = options.implicit_tls;
    // Both ways give the same stream type. The plain one is handed the TLS settings as well, since
    // upgrade() starts TLS on it later.
    auto stream = implicit
                      ? protocol::TlsStream::open(options.host, options.port, options.tls,
                                                  options.timeout_ms, options.interrupt)
                      : protocol::TlsStream::open_plain(options.host, options.port, options.tls,
                                                        options.timeout_ms, options.interrupt);
    if (!stream) return host::Error{stream.error()};
    std::unique_ptr<Client> client(new Client(std::move(stream).value(), options.timeout_ms));
    // The greeting comes unasked, so no exchange() has started the deadline for it.
    client->deadline_.start(client->received_);
    auto greeting = client->next_reply();
    if (!greeting) return host::Error{greeting.error()};
    if (greeting.value().code != 220) {
        return host::Error{"the server refused the connection: " + greeting.value().text()};
    }
    if (auto e = client->ehlo(options.client_name); !e) return host::Error{e.error()};
    if (!implicit) {
        if (auto up = client->upgrade(options.host); !up) return host::Error{up.error()};
        // upgrade() emptied the extension list, and send_mail() needs it to look up SMTPUTF8.
        if (auto e = client->ehlo(options.client_name); !e) return host::Error{e.error()};
    }
    return client;
}

// Returns the next complete reply, reading from the stream only when the parser has none ready. A
// reply may take several reads, and bytes beyond it stay in the parser, where upgrade() looks for
// them.
host::Result<Reply> Client::next_reply() {
    for (;;) {
        auto parsed = parser_.next();
        if (!parsed) return host::Error{parsed.error()};
        if (parsed.value()) return std::move(*parsed.value());
        // Checked before every read, so a server that sends a few bytes at a time cannot stretch
        // one step without end.
        if (deadline_.passed(received_)) return host::Error{deadline_.text(received_)};
        auto bytes = stream_->read(deadline_.read_wait_ms(received_));
        if (!bytes) {
            // A read that fails once the time is up is reported as the missed deadline, not as the
            // stream's own error.
            if (deadline_.passed(received_)) return host::Error{deadline_.text(received_)};
            return host::Error{bytes.error()};
        }
        received_ += bytes.value().size();
        parser_.feed(bytes.value());
    }
}

// One command, one reply. The deadline restarts here with the current byte count, so each step
// gets its own allowance. The line must already carry its line end, because it is written as
// given.
host::Result<Reply> Client::exchange(const QByteArray& line) {
    deadline_.start(received_);
    if (auto sent = stream_->write(line); !sent) return host::Error{sent.error()};
    return next_reply();
}

bool Client::has_extension(const QByteArray& keyword) const {
    // The stored keywords are upper case, so the one asked for is raised to match.
    return extensions_.contains(keyword.toUpper());
}

host::Status Client::ehlo(const QString& client_name) {
    auto line = ehlo_command(client_name);
    if (!line) return host::Error{line.error()};
    auto reply = exchange(line.value());
    if (!reply) return host::Error{reply.error()};
    if (reply.value().code != 250) return rejected("EHLO", reply.value());
    // Cleared only after a 250, so a rejected EHLO leaves the former list in place.
    extensions_.clear();
    const QByteArrayList& lines = reply.value().lines;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray keyword = lines[i].trimmed().split(' ').value(0).toUpper();
        if (!keyword.isEmpty()) extensions_ << keyword;
    }
    return host::ok_status();
}

// Needs an ehlo() first, as the offer is looked up in its list. Afterwards the list is empty and
// ehlo() must run again before has_extension() can find anything.
host::Status Client::upgrade(const QString& host) {
    if (!has_extension("STARTTLS")) {
        return host::Error{
            "the server does not offer STARTTLS, so the connection cannot be "
            "encrypted; nothing was sent"};
    }
    // A reply waiting before STARTTLS was even asked could be taken as its
    // answer: the same injection, one step earlier.
    if (parser_.buffered() > 0) {
        return host::Error{
            "the server sent data before the STARTTLS handshake (a possible "
            "injection attack); nothing was sent"};
    }
    auto reply = exchange(starttls_command());
    if (!reply) return host::Error{reply.error()};
    if (reply.value().code != 220) {
        return host::Error{"the server refused STARTTLS: " + reply.value().text()};
    }
    // Whatever came after the 220 arrived in the clear and could have been
    // injected by anyone on the path: fail rather than read it after TLS.
    if (parser_.buffered() > 0) {
        return host::Error{
            "the server sent data before the STARTTLS handshake (a possible "
            "injection attack); nothing was sent"};
    }
    if (auto tls = stream_->start_tls(host); !tls) return tls;
    // A new parser carries no state from the unencrypted part of the dialogue into the encrypted
    // one.
    parser_ = ReplyParser{};
    extensions_.clear();
    return host::ok_status();
}

// The check comes before either mechanism builds a line, so no secret reaches an unencrypted
// stream.
host::Status Client::authenticate(Mechanism mechanism, const QString& user, const QString& secret) {
    if (!stream_->is_encrypted()) {
        return host::Error{"refusing to sign in over a connection that is not encrypted"};
    }
    return mechanism == Mechanism::Login ? auth_login(user, secret) : auth_xoauth2(user, secret);
}

// Three exchanges: the command and the user name must each be answered with 334, the password with
// 235. Control characters are refused before the first of them, so bad input sends nothing.
host::Status Client::auth_login(const QString& user, const QString& password) {
    if (has_control_character(user) || has_control_character(password)) {
        return host::Error{"the login name or password holds a control character"};
    }
    auto reply = exchange(auth_login_command());
    if (!reply) return host::Error{reply.error()};
    if (reply.value().code != 334) return rejected("AUTH LOGIN", reply.value());
    reply = exchange(base64_line(user.toUtf8()));
    if (!reply) return host::Error{reply.error()};
    if (reply.value().code != 334) return rejected("AUTH LOGIN", reply.value());
    reply = exchange(base64_line(password.toUtf8()));
    if (!reply) return host::Error{reply.error()};
    if (reply.value().code != 235) {
        return host::Error{"authentication failed: " + reply.value().text()};
    }
    return host::ok_status();
}

host::Status Client::auth_xoauth2(const QString& user, const QString& token) {
    auto line = auth_xoauth2_command(user, token);
    if (!line) return host::Error{line.error()};
    auto reply = exchange(line.value());
    if (!reply) return host::Error{reply.error()};
    // A 334 here means the token was not accepted yet the exchange is still open. The empty line
    // closes it, and the reply that follows, not the JSON, is what the error below quotes.
    if (reply.value().code == 334) {
        // The server's JSON error detail; an empty line asks for the final answer.
        reply = exchange("\r\n");
        if (!reply) return host::Error{reply.error()};
    }
    if (reply.value().code != 235) {
        return host::Error{"authentication failed: " + reply.value().text()};
    }
    return host::ok_status();
}

host::Status Client::send_mail(const QString& from, const QStringList& recipients,
                               const QByteArray& message) {
    // All addresses are checked up front because the need for SMTPUTF8 has to be declared in MAIL
    // FROM, before any recipient is named.
    bool needs_utf8 = has_non_ascii(from);
    for (const QString& r : recipients)
        needs_utf8 = needs_utf8 || has_non_ascii(r);
    if (needs_utf8 && !has_extension("SMTPUTF8")) {
        return host::Error{
            "the server cannot deliver to addresses with non-ASCII characters "
            "(no SMTPUTF8); nothing was sent"};
    }
    auto mail = mail_from_command(from, needs_utf8);
    if (!mail) return host::Error{mail.error()};
    auto reply = exchange(mail.value());
    if (!reply) return host::Error{reply.error()};
    if (reply.value().code != 250) return rejected("the sender", reply.value());
    for (const QString& recipient : recipients) {
        auto rcpt = rcpt_to_command(recipient);
        if (!rcpt) return host::Error{rcpt.error()};
        reply = exchange(rcpt.value());
        if (!reply) return host::Error{reply.error()};
        // 251 also accepts the recipient: the server will forward the mail. Any other code ends
        // the whole send before DATA, so one bad recipient means nobody gets the message.
        if (reply.value().code != 250 && reply.value().code != 251) {
            return host::Error{QString("the server rejected the recipient %1: %2")
                                   .arg(recipient, reply.value().text())};
        }
    }
    reply = exchange(data_command());
    if (!reply) return host::Error{reply.error()};
    if (reply.value().code != 354) return rejected("the message", reply.value());
    for (qsizetype at = 0; at < message.size();) {
        qsizetype end = message.size();
        if (at + kDataPiece < message.size()) {
            // Pieces are cut just after a line feed, so each starts at the beginning of a line and
            // dot-stuffing can treat it on its own. With the next line feed at 1048600, the first
            // piece is 1048601 bytes. If no line feed follows, the rest goes out as one piece.
            const qsizetype line_end = message.indexOf('\n', at + kDataPiece);
            if (line_end >= 0) end = line_end + 1;
        }
        const QByteArray piece = stuffed_lines(message.constData() + at, end - at);
        if (auto sent = stream_->write(piece); !sent) {
            return host::Error{"the message was not accepted: " + sent.error()};
        }
        at = end;
    }
    // The dot ends the data only when it stands alone on its line, so the bytes written before it
    // have to end with CRLF. The 250 that follows is the server's acceptance of the message.
    reply = exchange(".\r\n");
    if (!reply) return host::Error{"the message was not accepted: " + reply.error()};
    if (reply.value().code != 250) return rejected("the message", reply.value());
    return host::ok_status();
}

// The result of the write is dropped because the stream is closed either way. The client cannot be
// used for another message afterwards.
void Client::quit() {
    (void)stream_->write(quit_command());
    stream_->close();
}

}  // namespace mail::smtp
