#pragma once

#include <QByteArray>
#include <QString>

namespace mail::sync {

// The fields a synchronisation reads from a message's header block in place of
// the server's ENVELOPE: it costs the server less to send them as they are.
const char* const kHeaderFields =
    "BODY.PEEK[HEADER.FIELDS (DATE SUBJECT FROM TO CC IN-REPLY-TO MESSAGE-ID REFERENCES)]";

// Each field's value unfolded, as a server's ENVELOPE gives it: line breaks
// taken out, runs of spaces and tabs one space (References as written). The
// first of a name counts.
struct HeaderFields {
    QByteArray date, subject, from, to, cc, in_reply_to, message_id, references;
};

// "Name: value\r\n" lines, folded or not, names in any case; other fields and
// lines without a colon are passed over.
HeaderFields header_fields(const QByteArray& block);

// An address header as the cache keeps ENVELOPE addresses: "Name <a@b>, c@d",
// groups flattened into their members, names decoded.
QString address_text(const QByteArray& raw);
// The same, always read by GMime.
QString gmime_address_text(const QByteArray& raw);

}  // namespace mail::sync
