#pragma once

#include <QByteArray>
#include <QString>

namespace mail {

// Text of a MIME part or header word in its declared character set. Mail in the
// wild lies about charsets, so: no declaration (or "us-ascii") means UTF-8 when
// the bytes are valid UTF-8 and Windows-1252 otherwise; Latin-1 is read as its
// superset Windows-1252; an unknown name is treated as no declaration; invalid
// sequences become U+FFFD. Never fails and never grows beyond one character per byte.
QString decode_charset(const QByteArray& bytes, const QByteArray& declared);

}  // namespace mail
