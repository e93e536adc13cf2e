#pragma once

#include <QByteArray>
#include <QString>

#include "host/core/result.h"

namespace mail::smtp {

// SMTP command lines (RFC 5321, 3207, 4954) as bytes ending in CRLF. Arguments
// that come from outside (addresses, names, secrets) are refused when they hold
// a line break or another control character, so no argument can ever end one
// command and start another.
host::Result<QByteArray> ehlo_command(const QString& client_name);
QByteArray starttls_command();
QByteArray auth_login_command();
// One base64 line answering a 334 challenge.
QByteArray base64_line(const QByteArray& value);
host::Result<QByteArray> auth_xoauth2_command(const QString& user, const QString& access_token);
// MAIL FROM:<address> [SMTPUTF8] and RCPT TO:<address>.
host::Result<QByteArray> mail_from_command(const QString& address, bool smtputf8);
host::Result<QByteArray> rcpt_to_command(const QString& address);
QByteArray data_command();
QByteArray quit_command();

// The DATA payload: every line ending becomes CRLF, a line starting with "."
// gets one more "." (RFC 5321 §4.5.2), and the terminating ".\r\n" is added.
QByteArray data_payload(const QByteArray& message);
// The same for one piece of the message that starts at the beginning of a line
// and ends after a line break (or at the message's end), without the terminator:
// a large message is sent piece by piece with the same result.
QByteArray stuffed_lines(const char* data, qsizetype size);

// Whether the text holds a CR, LF, NUL or other control character.
bool has_control_character(const QString& text);

}  // namespace mail::smtp
