#pragma once

#include <QByteArray>
#include <QString>

namespace mail {

// Rewrites every run of two or more adjacent RFC 2047 encoded words into one
// UTF-8 encoded word holding the run's correctly decoded text. GMime 3.2 joins
// adjacent base64 words before decoding them, so padding inside the first word
// ("=?utf-8?b?zrjOrc68zrE=?= =?utf-8?b?z4TOv8+C?=") cuts off the rest; after this
// rewrite it only ever sees single words. Everything else is copied unchanged.
QByteArray merge_encoded_words(const QByteArray& raw);

// An unstructured header value (Subject) as text: encoded words decoded, raw
// 8-bit text guessed as UTF-8 or Windows-1252, surrounding space trimmed.
QString decode_header_text(const QByteArray& raw);

// No byte of the text is above 0x7F: such text needs no charset named when
// it goes to a server (a Message-ID search, say).
inline bool is_ascii(const QByteArray& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// A Message-ID without surrounding white space and angle brackets.
QByteArray bare_message_id(QByteArray id);
// The Message-ID of a header block (field name in any case, folded or not),
// without white space or angle brackets; empty when there is none.
QByteArray header_message_id(const QByteArray& header);

}  // namespace mail
