/*
 * Turns the bytes of a message part into a QString, using the charset name the part declares.
 * decode_charset cleans the name, then tries in turn a guess for names that say nothing,
 * Windows-1252 for the Latin-1 family, Qt's own decoders, and iconv. A name that none of them
 * knows ends in the same guess, so the caller gets text in every case, with no sign of which way
 * was taken.
 */
#include "engine/decode/charset.h"

#include <QStringDecoder>
#include <array>
#include <cerrno>

#include "engine/decode/gmime_support.h"

namespace mail {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; undefined bytes keep
// their Latin-1 (C1 control) meaning, as browsers do.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each byte gives exactly one character, so the output size is known beforehand and no input can
// fail. Byte 0x93 takes entry 0x13 of the table, U+201C; 0xE9 stays U+00E9.
QString decode_cp1252(const QByteArray& bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *dst++ = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

// UTF-8 is tried first because text in another charset rarely happens to be valid UTF-8. Stateless
// makes a sequence cut short at the end count as an error. The bytes 63 61 66 E9 fail for that
// reason and become "café" through Windows-1252.
QString decode_guessed(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return decode_cp1252(bytes);
}

QByteArray normalised_name(const QByteArray& declared) {
    QByteArray name = declared.trimmed().toLower();
    // RFC 2231 language suffix ("utf-8*en") and stray quotes seen in the wild.
    if (const qsizetype star = name.indexOf('*'); star >= 0) name.truncate(star);
    // Removing quotes can expose spaces that were inside them, hence the second trim below.
    name.replace('"', "").replace('\'', "");
    return name.trimmed();
}

// Expects a name already cleaned by normalised_name, as the comparisons are in lower case. ASCII
// is here because plain ASCII reads the same either way, and any higher bytes then get a guess.
bool is_guess_name(const QByteArray& name) {
    return name.isEmpty() || name == "us-ascii" || name == "ascii" || name == "unknown-8bit" ||
           name == "x-unknown" || name == "default" || name == "unknown";
}

bool is_latin1_name(const QByteArray& name) {
    return name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" ||
           name == "iso_8859-1" || name == "l1" || name == "windows-1252" || name == "cp1252";
}

// Converts with iconv, replacing each undecodable byte with U+FFFD instead of
// giving up on the whole text.
std::optional<QString> decode_with_iconv(const QByteArray& bytes, const QByteArray& name) {
    iconv_t cd = g_mime_iconv_open("UTF-8", name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    QByteArray out;
    out.reserve(bytes.size() * 2 + 16);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.constData());
    size_t in_left = static_cast<size_t>(bytes.size());
    while (true) {
        char* dst = buffer;
        size_t dst_left = sizeof buffer;
        // iconv moves `in` and `dst` past what it converted even when it fails, so the output is
        // kept before the result is examined. With no input left, a null input only flushes the
        // state, and the loop then ends.
        const size_t rc = iconv(cd, in_left ? &in : nullptr, &in_left, &dst, &dst_left);
        out.append(buffer, static_cast<qsizetype>(dst - buffer));
        if (rc != static_cast<size_t>(-1)) {
            if (in_left == 0) break;
            continue;
        }
        // The buffer was full and has just been emptied into `out`; the next round goes on from
        // where `in` stopped.
        if (errno == E2BIG) continue;
        if (in_left == 0) break;
        // EILSEQ or a sequence cut short at the end: mark it and move on.
        out.append("\xEF\xBF\xBD");
        // One byte is skipped for each mark, so the input shrinks on every error and the loop must
        // end.
        ++in;
        --in_left;
        // Puts the converter back in its initial shift state, so that the bad byte does not affect
        // how the rest is read.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    g_mime_iconv_close(cd);
    return QString::fromUtf8(out);
}

}  // namespace

QString decode_charset(const QByteArray& bytes, const QByteArray& declared) {
    ensure_gmime();
    const QByteArray name = normalised_name(declared);
    if (is_guess_name(name)) return decode_guessed(bytes);
    // This must come before Qt's lookup, whose Latin-1 decoder would turn 0x80-0x9F into control
    // characters instead of quotes and dashes.
    if (is_latin1_name(name)) return decode_cp1252(bytes);
    if (std::optional<QStringConverter::Encoding> builtin =
            QStringConverter::encodingForName(name.constData())) {
        QStringDecoder decoder(*builtin);
        return decoder.decode(bytes);
    }
    if (std::optional<QString> text = decode_with_iconv(bytes, name)) return *text;
    return decode_guessed(bytes);
}

}  // namespace mail
