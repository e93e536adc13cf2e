/*
 * Turns UID text from a server into checked 32-bit numbers and writes a command's UIDs back out as
 * text. Both ends of a range go through parse_uid before anything is expanded. A UidSet holds
 * either a list or an open start, and text() and contains() look at the open start first.
 */
#include "protocol/imap/uid_set.h"

#include <QByteArrayList>
#include <algorithm>
#include <limits>

namespace mail::imap {

std::optional<quint32> parse_uid(const QByteArray& text) {
    // Ten digits is the length of 4294967295, so the 64-bit sum cannot overflow; 4294967296 passes
    // here and is refused after the loop.
    if (text.isEmpty() || text.size() > 10 || text.at(0) == '0') return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<quint64>(c - '0');
    }
    if (value > std::numeric_limits<quint32>::max()) return std::nullopt;
    return static_cast<quint32>(value);
}

bool append_uid_ranges(const QByteArray& text, size_t at_most, std::vector<quint32>& out) {
    for (const QByteArray& part : text.split(',')) {
        const qsizetype colon = part.indexOf(':');
        const auto first = parse_uid(colon < 0 ? part : part.left(colon));
        const auto last = colon < 0 ? first : parse_uid(part.mid(colon + 1));
        if (!first || !last) return false;
        const quint32 low = std::min(*first, *last), high = std::max(*first, *last);
        // With at_most 5 and 3 UIDs in out, "7:9" needs 3 places where 2 are left and is refused
        // before any is added. The inner min stops the unsigned subtraction wrapping when out is
        // already over the limit.
        if (quint64(high - low) + 1 > at_most - std::min(at_most, out.size())) return false;
        // The counter is 64 bits wide because a 32-bit one would wrap after 4294967295 and never
        // end.
        for (quint64 uid = low; uid <= high; ++uid)
            out.push_back(quint32(uid));
    }
    return true;
}

UidSet UidSet::of(std::vector<quint32> uids) {
    UidSet out;
    out.listed_ = std::move(uids);
    // text() needs the caller's order, while the binary search in contains() needs a sorted copy.
    out.sorted_ = out.listed_;
    std::sort(out.sorted_.begin(), out.sorted_.end());
    return out;
}

UidSet UidSet::from(quint32 first) {
    UidSet out;
    out.open_from_ = std::max<quint32>(first, 1);
    return out;
}

QByteArray UidSet::text() const {
    if (open_from_) return QByteArray::number(*open_from_) + ":*";
    QByteArray out;
    for (const quint32 uid : listed_) {
        if (!out.isEmpty()) out += ',';
        out += QByteArray::number(uid);
    }
    return out;
}

bool UidSet::contains(quint32 uid) const {
    if (uid == 0) return false;
    if (open_from_) return uid >= *open_from_;
    return std::binary_search(sorted_.begin(), sorted_.end(), uid);
}

}  // namespace mail::imap
