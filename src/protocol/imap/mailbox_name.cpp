/*
 * Decodes a mailbox name by alternating between plain stretches, copied as UTF-8, and runs from
 * "&" to "-", decoded as base64 of UTF-16. plain_from marks where the uncopied plain text begins
 * and moves only when a run has been dealt with, so each byte is handled once and in order.
 * "Entw&APw-rfe" comes out as "Entwürfe".
 */
#include "protocol/imap/mailbox_name.h"

#include <optional>

namespace mail::imap {

namespace {

// The value of a modified base64 digit, or -1.
int digit_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == ',') return 63;
    return -1;
}

// The UTF-16 units of the base64 digits between "&" and "-", or none when the
// run is not well formed (a stray digit, leftover bits that are not zero).
std::optional<std::u16string> base64_units(QByteArrayView digits) {
    std::u16string units;
    quint32 bits = 0;
    int held = 0;
    for (const char c : digits) {
        const int value = digit_value(c);
        if (value < 0) return std::nullopt;
        // Fewer than 16 bits are held before a digit adds 6, so 24 bits are room enough. For "AOk"
        // the digits 0, 14 and 36 make 932 in 18 bits; 932 >> 2 is 233, which is "é", and 2 zero
        // bits are left over.
        bits = (bits << 6 | quint32(value)) & 0xFFFFFF;
        held += 6;
        if (held >= 16) {
            held -= 16;
            units.push_back(char16_t((bits >> held) & 0xFFFF));
        }
    }
    // Six or more bits left mean a digit that belongs to no unit, as in "A" alone. Padding bits
    // must be zero, and a run must yield at least one unit.
    if (held >= 6 || (bits & ((1u << held) - 1)) != 0 || units.empty()) return std::nullopt;
    return units;
}

void append_units(QString& out, const std::u16string& units) {
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (QChar::isHighSurrogate(u) && i + 1 < units.size() &&
            QChar::isLowSurrogate(units[i + 1])) {
            out.append(QChar(u));
            // The increment takes the low half along with the high one, so the loop does not meet
            // it again as an unpaired surrogate.
            out.append(QChar(units[++i]));
        } else if (QChar::isSurrogate(u)) {
            out.append(QChar::ReplacementCharacter);
        } else {
            out.append(QChar(u));
        }
    }
}

}  // namespace

QString decode_mailbox_name(const QByteArray& raw) {
    QString out;
    out.reserve(raw.size());
    qsizetype plain_from = 0;
    // Copies the plain bytes from plain_from up to the given place. Runs are cut only at ASCII
    // bytes, so a multi-byte UTF-8 character is not split between two conversions.
    const auto flush_plain = [&](qsizetype to) {
        out += QString::fromUtf8(raw.constData() + plain_from, to - plain_from);
    };
    qsizetype at = 0;
    while (at < raw.size()) {
        if (raw[at] != '&') {
            ++at;
            continue;
        }
        const qsizetype end = raw.indexOf('-', at + 1);
        // plain_from still points before this "&", so the last flush copies it with the rest.
        if (end < 0) break;  // no closing "-": the rest stays as sent
        flush_plain(at);
        if (end == at + 1) {
            out += u'&';
        } else if (auto units = base64_units(QByteArrayView(raw).sliced(at + 1, end - at - 1))) {
            append_units(out, *units);
        } else {
            // The copy includes the "&" and the closing "-", so the run reads just as it was sent.
            out += QString::fromUtf8(raw.constData() + at, end + 1 - at);
        }
        at = end + 1;
        plain_from = at;
    }
    flush_plain(raw.size());
    return out;
}

}  // namespace mail::imap
