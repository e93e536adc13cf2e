/*
 * Turns already parsed server responses into what a mailbox sync needs: the UID ranges of VANISHED
 * reports and the figures given while a mailbox is selected. It also writes UIDs back out as a
 * compact set. Numbers pass through strict parsers that give none for malformed text. Nothing is
 * stored here: select figures gather in the caller's state, one response per call.
 */
#include "protocol/imap/sync_state.h"

#include <algorithm>

#include "protocol/imap/uid_set.h"

namespace mail::imap {

namespace {

// Twenty characters is the length of the largest 64-bit number, 18446744073709551615, and
// toULongLong reports overflow within that length. It would also take a sign or leading space, so
// the first character must be a digit. Unlike a UID, 0 and leading zeros pass.
std::optional<quint64> parse_modseq(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (!ok || text.at(0) < '0' || text.at(0) > '9') return std::nullopt;
    return value;
}

// "[NAME value] text" or "[NAME] text": the code's name and value, upper-cased name.
std::pair<QByteArray, QByteArray> status_code(const QByteArray& text) {
    // "[UIDNEXT 4392] Predicted" gives {"UIDNEXT", "4392"}. Text without a leading bracket or a
    // closing one gives an empty name, which matches no code the caller looks for.
    if (!text.startsWith('[')) return {};
    const qsizetype end = text.indexOf(']');
    if (end < 0) return {};
    const QByteArray code = text.mid(1, end - 1);
    const qsizetype space = code.indexOf(' ');
    if (space < 0) return {code.toUpper(), {}};
    return {code.left(space).toUpper(), code.mid(space + 1).trimmed()};
}

}  // namespace

std::optional<std::vector<UidRange>> parse_uid_ranges(const QByteArray& text, size_t max_ranges) {
    std::vector<UidRange> out;
    qsizetype at = 0;
    // With <=, empty text or a trailing comma ("41,") still yields one last empty part, which
    // parse_uid refuses, so the whole set is refused.
    while (at <= text.size()) {
        qsizetype comma = text.indexOf(',', at);
        if (comma < 0) comma = text.size();
        const QByteArray part = text.mid(at, comma - at);
        if (out.size() >= max_ranges) return std::nullopt;
        const qsizetype colon = part.indexOf(':');
        const auto first = parse_uid(colon < 0 ? part : part.left(colon));
        const auto last = colon < 0 ? first : parse_uid(part.mid(colon + 1));
        if (!first || !last) return std::nullopt;
        // "118:116" is stored as 116 to 118, which keeps first <= last. A single UID has both ends
        // equal.
        out.push_back({std::min(*first, *last), std::max(*first, *last)});
        at = comma + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// For 9,1,2,3,2 the sorted unique list is 1,2,3,9 and the result "1:3,9". No UIDs give empty text.
QByteArray uid_ranges_text(std::vector<quint32> uids) {
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    QByteArray out;
    for (size_t i = 0; i < uids.size();) {
        size_t j = i;
        // Duplicates must be gone by now, since an equal neighbour would end a run. The + 1 can
        // wrap only for 4294967295, which is then the last element and has no neighbour to
        // compare.
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        if (!out.isEmpty()) out += ',';
        out += QByteArray::number(uids[i]);
        if (j > i) out += ':' + QByteArray::number(uids[j]);
        i = j + 1;
    }
    return out;
}

std::optional<std::vector<UidRange>> vanished_ranges(const Response& response) {
    const auto& items = response.items;
    if (items.empty() || !items[0].is_atom("VANISHED")) return std::nullopt;
    size_t at = 1;
    // Whatever the list holds, it is stepped over; vanished_earlier is what tells the two forms
    // apart.
    if (at < items.size() && items[at].kind == Value::Kind::List) ++at;  // (EARLIER)
    if (at >= items.size() || items[at].kind != Value::Kind::Atom) return std::nullopt;
    return parse_uid_ranges(items[at].text);
}

bool vanished_earlier(const Response& response) {
    const auto& items = response.items;
    return items.size() >= 2 && items[0].is_atom("VANISHED") &&
           items[1].kind == Value::Kind::List && items[1].items.size() == 1 &&
           items[1].items[0].is_atom("EARLIER");
}

// Call it for each response with the same state. An unreadable value sets its field to 0,
// replacing an earlier good one, while no_modseq is only ever set, so start each SELECT with a
// fresh state.
bool note_select_response(const Response& response, SelectedMailbox& state) {
    if (response.status == "OK" || response.status == "NO") {
        const auto [name, value] = status_code(response.text);
        if (name == "UIDVALIDITY") {
            state.uid_validity = parse_uid(value).value_or(0);
        } else if (name == "UIDNEXT") {
            state.uid_next = parse_uid(value).value_or(0);
        } else if (name == "HIGHESTMODSEQ") {
            state.highest_modseq = parse_modseq(value).value_or(0);
        } else if (name == "NOMODSEQ") {
            state.no_modseq = true;
        } else {
            return false;
        }
        return true;
    }
    const auto& items = response.items;
    // The count comes before the word, as in "* 172 EXISTS". A count that does not fit leaves the
    // old one, yet the response still counts as recognised.
    if (response.status.isEmpty() && items.size() >= 2 && items[1].is_atom("EXISTS") &&
        items[0].kind == Value::Kind::Atom) {
        bool ok = false;
        const quint32 count = items[0].text.toUInt(&ok);
        if (ok) state.exists = count;
        return true;
    }
    return false;
}

}  // namespace mail::imap
