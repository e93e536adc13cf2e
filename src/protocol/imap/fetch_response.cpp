/*
 * Turns the flat token list of a FETCH answer into a FetchedMessage by walking it as name and
 * value pairs. Flags and dates are read from the tokens, while a kept body is moved out, so the
 * attributes should not be read for it afterwards. The date parser stands alone and returns either
 * a complete UTC time or nothing.
 */
#include "protocol/imap/fetch_response.h"

#include <QByteArrayList>
#include <QTimeZone>

#include "protocol/imap/uid_set.h"

namespace mail::imap {

namespace {

MessageFlags flags_from(const Value& list) {
    MessageFlags out;
    for (const Value& flag : list.items) {
        if (flag.is_atom("\\Seen")) out.seen = true;
        if (flag.is_atom("\\Flagged")) out.flagged = true;
        if (flag.is_atom("\\Deleted")) out.deleted = true;
    }
    return out;
}

}  // namespace

FetchedMessage fetched_from(std::vector<Value>& attributes) {
    FetchedMessage out;
    // Names sit at even places and their values right after them. A last name without a value is
    // ignored, and a repeated attribute overwrites the earlier one.
    for (size_t i = 0; i + 1 < attributes.size(); i += 2) {
        const Value& name = attributes[i];
        Value& value = attributes[i + 1];
        if (name.is_atom("UID")) {
            // A UID sent as a string or list, or one that parse_uid refuses, ends up as 0.
            const auto uid = value.kind == Value::Kind::Atom ? parse_uid(value.text) : std::nullopt;
            out.uid = uid.value_or(0);
        } else if (name.is_atom("FLAGS")) {
            out.flags = flags_from(value);
        } else if (name.is_atom("INTERNALDATE")) {
            out.internal_date = parse_internal_date(value.text);
        } else if (name.kind == Value::Kind::Atom && name.text.toUpper().startsWith("BODY[") &&
                   value.kind == Value::Kind::String) {
            // Any section counts, BODY[HEADER] as much as BODY[]. A NIL value does not get here,
            // so body then stays unset without being marked as skipped.
            out.body_skipped = value.skipped;
            out.skipped_size = value.skipped ? value.literal_size : 0;
            // Clears what an earlier section may have left, so a skipped body is never paired with
            // older bytes.
            out.body.reset();
            if (!value.skipped) out.body = std::move(value.text);
        }
    }
    return out;
}

std::optional<QDateTime> parse_internal_date(const QByteArray& raw) {
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QByteArrayList parts = raw.trimmed().split(' ');
    QByteArrayList words;
    // Empty pieces come from doubled spaces and are dropped, so padding does not change the count
    // of three words.
    for (const QByteArray& p : parts) {
        if (!p.isEmpty()) words << p;
    }
    if (words.size() != 3) return std::nullopt;
    const QByteArrayList dmy = words[0].split('-');
    const QByteArrayList hms = words[1].split(':');
    const QByteArray& zone = words[2];
    if (dmy.size() != 3 || hms.size() != 3 || zone.size() != 5) return std::nullopt;
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (dmy[1].toUpper() == kMonths[i]) month = i + 1;
    }
    bool ok[7] = {};
    const int day = dmy[0].toInt(&ok[0]), year = dmy[2].toInt(&ok[1]);
    const int h = hms[0].toInt(&ok[2]), m = hms[1].toInt(&ok[3]), s = hms[2].toInt(&ok[4]);
    const int zh = zone.mid(1, 2).toInt(&ok[5]), zm = zone.mid(3, 2).toInt(&ok[6]);
    // One failed number rejects the whole date; no field falls back to zero.
    for (bool b : ok) {
        if (!b) return std::nullopt;
    }
    if (month == 0 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    // QDate and QTime check the ranges, so 31-Feb or 25:00:00 is caught by isValid() below.
    const QDate date(year, month, day);
    const QTime time(h, m, s);
    if (!date.isValid() || !time.isValid() || zh > 23 || zm > 59) return std::nullopt;
    // For "-0700" the offset is -(7 * 3600) = -25200 seconds, so 02:44:25 local becomes 09:44:25
    // UTC.
    const int offset = (zone[0] == '-' ? -1 : 1) * (zh * 3600 + zm * 60);
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}

}  // namespace mail::imap
