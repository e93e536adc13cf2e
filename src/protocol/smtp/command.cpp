/*
 * Builds the client's side of an SMTP conversation as byte strings, without touching a socket or
 * keeping state. Commands with a text argument check it for control characters first and return an
 * error in place of bytes. Message content takes another path: stuffed_lines rewrites its line
 * ends and leading dots, and data_payload adds the end mark.
 */
#include "protocol/smtp/command.h"

namespace mail::smtp {

namespace {

host::Result<QByteArray> line_with(const char* verb, const QString& argument, const char* what) {
    if (has_control_character(argument)) {
        return host::Error{
            QString("the %1 holds a line break or a control character").arg(QLatin1String(what))};
    }
    return QByteArray(verb) + argument.toUtf8() + "\r\n";
}

}  // namespace

bool has_control_character(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || (u >= 0x80 && u < 0xa0)) {
            return true;
        }
    }
    return false;
}

host::Result<QByteArray> ehlo_command(const QString& client_name) {
    return line_with("EHLO ", client_name, "client name");
}

QByteArray starttls_command() {
    return "STARTTLS\r\n";
}

QByteArray auth_login_command() {
    return "AUTH LOGIN\r\n";
}

// Needs no control character check, because base64 output cannot hold one whatever the value is.
QByteArray base64_line(const QByteArray& value) {
    return value.toBase64() + "\r\n";
}

host::Result<QByteArray> auth_xoauth2_command(const QString& user, const QString& access_token) {
    if (has_control_character(user) || has_control_character(access_token)) {
        return host::Error{"the login name or access token holds a control character"};
    }
    // RFC-less but fixed by Google and Microsoft: user=U ^A auth=Bearer T ^A ^A.
    const QByteArray initial =
        "user=" + user.toUtf8() + "\x01" + "auth=Bearer " + access_token.toUtf8() + "\x01\x01";
    return "AUTH XOAUTH2 " + initial.toBase64() + "\r\n";
}

host::Result<QByteArray> mail_from_command(const QString& address, bool smtputf8) {
    auto line = line_with("MAIL FROM:<", address, "sender address");
    if (!line) return line;
    QByteArray out = line.value();
    // Takes off the CRLF that line_with added so that the bracket can close first: "MAIL
    // FROM:<a@b" CRLF becomes "MAIL FROM:<a@b>" CRLF.
    out.chop(2);
    return out + ">" + (smtputf8 ? " SMTPUTF8" : "") + "\r\n";
}

host::Result<QByteArray> rcpt_to_command(const QString& address) {
    auto line = line_with("RCPT TO:<", address, "recipient address");
    if (!line) return line;
    QByteArray out = line.value();
    out.chop(2);
    return out + ">\r\n";
}

QByteArray data_command() {
    return "DATA\r\n";
}

QByteArray quit_command() {
    return "QUIT\r\n";
}

QByteArray stuffed_lines(const char* p, qsizetype n) {
    QByteArray out;
    out.reserve(n + n / 64 + 8);
    qsizetype i = 0;
    while (i < n) {
        // i is at the start of a line on every pass, so a dot further along a line is left alone.
        if (p[i] == '.') out.append('.');
        qsizetype j = i;
        while (j < n && p[j] != '\r' && p[j] != '\n')
            ++j;
        out.append(p + i, j - i);
        out.append("\r\n", 2);
        // Steps over the LF of a CRLF pair so that it counts as one line end: for "a\r\nb", j goes
        // from 1 to 2 and the next line starts at 3. A lone CR or LF ends a line too. A piece cut
        // between CR and LF would gain an empty line.
        if (j < n && p[j] == '\r' && j + 1 < n && p[j + 1] == '\n') ++j;
        i = j + 1;
    }
    return out;
}

QByteArray data_payload(const QByteArray& message) {
    return stuffed_lines(message.constData(), message.size()) + ".\r\n";
}

}  // namespace mail::smtp
