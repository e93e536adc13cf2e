#pragma once

#include <QByteArray>
#include <QString>

namespace mail::imap {

// A mailbox name as the server sent it, decoded for people: IMAP's modified
// UTF-7 (RFC 3501 section 5.1.3; "&" starts base64 of UTF-16 with "," for "/",
// "&-" is "&") becomes text. Lenient: a run that is not valid modified base64
// stays as it was sent, an unpaired surrogate becomes U+FFFD, and bytes above
// 0x7F (servers that send UTF-8 names) are read as UTF-8. Linear in the name.
QString decode_mailbox_name(const QByteArray& raw);

}  // namespace mail::imap
