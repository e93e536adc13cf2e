#pragma once

#include <QByteArray>

#include "engine/outgoing/attachment_source.h"
#include "engine/protocol.h"
#include "host/core/result.h"

namespace mail {

// The draft as an RFC 5322 / MIME message with CRLF line endings: From, To and
// Cc (never Bcc), Subject, Date, Message-ID and MIME-Version; text/plain, with
// an HTML alternative when there is one, inside multipart/mixed with the
// attachments and the invitation. Non-ASCII headers are encoded words, bodies
// quoted-printable or base64, attachments always base64 so they arrive
// byte-exact. Line breaks in a subject or name become spaces; an address with
// a line break or control character fails the build, so no header is ever
// split or injected.
host::Result<QByteArray> build_mime(const MailAddress& sender, const OutgoingMessage& outgoing,
                                    const AttachmentSource& attachments);

// Turns CR, LF, tab and other control characters into single spaces.
QString single_line(const QString& text);

}  // namespace mail
