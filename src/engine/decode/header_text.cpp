/*
 * Decodes raw header bytes into text and takes the Message-ID out of a header block. In
 * decode_header_text, printable ASCII returns at once; other input passes through
 * merge_encoded_words and then GMime. The merge scans left to right: parse_word recognises one
 * encoded word, the words collect in a run, and flush_run writes the run when ordinary text or the
 * end of input closes it. The Message-ID functions stand apart from the decoder and share no state
 * with it.
 */
#include "engine/decode/header_text.h"

#include <QByteArrayList>
#include <optional>
#include <vector>

#include "engine/decode/charset.h"
#include "engine/decode/gmime_support.h"

namespace mail {

namespace {

struct EncodedWord {
    qsizetype begin = 0;
    qsizetype end = 0;  // one past "?="
    QByteArray charset;
    QByteArray bytes;  // decoded payload, still in charset
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An "=" without two hex digits after it is kept as a literal character, so malformed input loses
// nothing: "a=4" stays "a=4", while "=4A" becomes 4 * 16 + 10 = 74, "J".
QByteArray decode_q(const char* text, qsizetype size) {
    QByteArray out;
    out.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '_') {
            out.append(' ');
        } else if (c == '=' && i + 2 < size + 0 && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out.append(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

// "=?charset?B|Q?text?=" starting at from; the text holds no "?" and no space.
std::optional<EncodedWord> parse_word(const QByteArray& raw, qsizetype from) {
    const char* data = raw.constData();
    const qsizetype size = raw.size();
    // Steps over "=?", which the caller has already matched at from.
    qsizetype i = from + 2;
    const qsizetype charset_begin = i;
    while (i < size && data[i] != '?' && !is_space(data[i]))
        ++i;
    // The bound i + 2 < size is what makes the reads of data[i + 1] and data[i + 2] below valid.
    // An empty charset is refused.
    if (i + 2 >= size || data[i] != '?' || i == charset_begin) return std::nullopt;
    const char encoding = data[i + 1];
    if (data[i + 2] != '?' ||
        !(encoding == 'b' || encoding == 'B' || encoding == 'q' || encoding == 'Q')) {
        return std::nullopt;
    }
    const qsizetype text_begin = i + 3;
    qsizetype j = text_begin;
    while (j < size && data[j] != '?' && !is_space(data[j]))
        ++j;
    if (j + 1 >= size || data[j] != '?' || data[j + 1] != '=') return std::nullopt;
    EncodedWord word{from, j + 2, raw.mid(charset_begin, i - charset_begin), {}};
    const QByteArray text = raw.mid(text_begin, j - text_begin);
    // Each word is decoded on its own, so base64 padding ends that word's bytes and not those of
    // the next one.
    word.bytes = (encoding == 'b' || encoding == 'B') ? QByteArray::fromBase64(text)
                                                      : decode_q(text.constData(), text.size());
    return word;
}

// Drops the language suffix RFC 2231 allows and lowers the case, so "UTF-8*en" and "utf-8" compare
// equal and their bytes can be joined.
QByteArray charset_of(const QByteArray& declared) {
    const qsizetype star = declared.indexOf('*');
    return (star < 0 ? declared : declared.left(star)).toLower();
}

// Adjacent words in one charset are joined before conversion: a multi-byte
// character may be split across two words.
QString decode_run(const std::vector<EncodedWord>& run) {
    QString text;
    QByteArray pending;
    QByteArray pending_charset;
    for (const EncodedWord& word : run) {
        const QByteArray charset = charset_of(word.charset);
        // Bytes of different charsets cannot be converted together, so a change of charset
        // converts what has gathered so far.
        if (!pending.isEmpty() && charset != pending_charset) {
            text += decode_charset(pending, pending_charset);
            pending.clear();
        }
        pending_charset = charset;
        pending += word.bytes;
    }
    if (!pending.isEmpty()) text += decode_charset(pending, pending_charset);
    return text;
}

// Two or more words become one: "=?utf-8?q?a?= =?utf-8?q?b?=" is written as "=?utf-8?b?YWI=?=".
// The white space between them is not in the run and so disappears, as RFC 2047 asks. The run is
// left empty, which is how the caller knows that none is open.
void flush_run(QByteArray& out, const QByteArray& raw, std::vector<EncodedWord>& run) {
    if (run.empty()) return;
    if (run.size() == 1) {
        out.append(raw.constData() + run.front().begin, run.front().end - run.front().begin);
    } else {
        out.append("=?utf-8?b?");
        out.append(decode_run(run).toUtf8().toBase64());
        out.append("?=");
    }
    run.clear();
}

// Printable ASCII without the start of an encoded word: the decoder would give
// it back as it is, and a sync reads several such values of every message.
bool plain_ascii(const QByteArray& raw) {
    char last = 0;
    for (const char c : raw) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, the second catches them. Tabs and line breaks fail too, so folded values
        // take the full path.
        if (c < 0x20 || c > 0x7e || (last == '=' && c == '?')) return false;
        last = c;
    }
    return true;
}

}  // namespace

QByteArray merge_encoded_words(const QByteArray& raw) {
    if (!raw.contains("?=")) return raw;
    QByteArray out;
    out.reserve(raw.size());
    std::vector<EncodedWord> run;
    // Meaningful only while run is not empty.
    qsizetype gap_begin = -1;  // white space after the last word of the run
    qsizetype i = 0;
    const qsizetype size = raw.size();
    while (i < size) {
        if (raw[i] == '=' && i + 1 < size && raw[i + 1] == '?') {
            // Text that merely looks like a word start falls through and is copied as ordinary
            // characters.
            if (std::optional<EncodedWord> word = parse_word(raw, i)) {
                i = word->end;
                run.push_back(std::move(*word));
                gap_begin = i;
                continue;
            }
        }
        // White space after a word is held back: it is dropped if another word follows, else
        // written from gap_begin once the run is flushed.
        if (!run.empty() && is_space(raw[i])) {
            ++i;
            continue;
        }
        if (!run.empty()) {
            flush_run(out, raw, run);
            out.append(raw.constData() + gap_begin, i - gap_begin);
        }
        out.append(raw[i]);
        ++i;
    }
    if (!run.empty()) {
        flush_run(out, raw, run);
        out.append(raw.constData() + gap_begin, size - gap_begin);
    }
    return out;
}

QString decode_header_text(const QByteArray& raw) {
    if (plain_ascii(raw)) return QString::fromLatin1(raw).trimmed();
    ensure_gmime();
    const QByteArray merged = merge_encoded_words(raw);
    char* decoded = g_mime_utils_header_decode_text(parser_options(), merged.constData());
    QString text = QString::fromUtf8(decoded);
    // GMime returns a newly allocated string and fromUtf8 has copied it, so it is released here.
    g_free(decoded);
    return text.trimmed();
}

// Brackets come off only as a pair: " < a@b > " gives "a@b", but "<a@b" keeps its bracket.
QByteArray bare_message_id(QByteArray id) {
    id = id.trimmed();
    if (id.startsWith('<') && id.endsWith('>')) id = id.mid(1, id.size() - 2).trimmed();
    return id;
}

// Expects the header block alone, because an empty line does not stop the search for the field.
// The first Message-ID field wins.
QByteArray header_message_id(const QByteArray& header) {
    QByteArray unfolded = header;
    unfolded.replace("\r\n", "\n");
    QByteArray value;
    bool in_field = false;
    for (const QByteArray& line : unfolded.split('\n')) {
        // Continuation lines are joined with their leading white space; bare_message_id trims what
        // ends up at the edges.
        if (in_field && (line.startsWith(' ') || line.startsWith('\t'))) {
            value += line;
            continue;
        }
        if (in_field) break;
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 &&
            line.left(colon).trimmed().compare("Message-ID", Qt::CaseInsensitive) == 0) {
            in_field = true;
            value = line.mid(colon + 1);
        }
    }
    return bare_message_id(value);
}

}  // namespace mail
