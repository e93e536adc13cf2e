/*
 * Turns the name and value pairs of a FETCH answer into a FetchedMessage and reads its
 * INTERNALDATE as seconds in UTC. The date is first read at fixed offsets; text that does not fit
 * that layout goes to a slower reader that splits it into words. Either way an unreadable date
 * yields none, so the message loses only its date.
 */
#include "protocol/imap/fetch_response.h"

#include <QByteArrayList>
#include <QTimeZone>

#include "protocol/imap/date_fields.h"
#include "protocol/imap/uid_set.h"

namespace mail::imap {

namespace {

const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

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
    // Steps over pairs; the bound drops a trailing name without a value, so five entries give the
    // pairs at 0 and 2.
    for (size_t i = 0; i + 1 < attributes.size(); i += 2) {
        const Value& name = attributes[i];
        Value& value = attributes[i + 1];
        if (name.is_atom("UID")) {
            const auto uid = value.kind == Value::Kind::Atom ? parse_uid(value.text) : std::nullopt;
            // A UID that cannot be read becomes 0, which IMAP never assigns to a message.
            out.uid = uid.value_or(0);
        } else if (name.is_atom("FLAGS")) {
            out.flags = flags_from(value);
        } else if (name.is_atom("INTERNALDATE")) {
            out.internal_date = parse_internal_date(value.text);
        } else if (name.kind == Value::Kind::Atom && name.text.toUpper().startsWith("BODY[") &&
                   value.kind == Value::Kind::String) {
            out.body_skipped = value.skipped;
            out.skipped_size = value.skipped ? value.literal_size : 0;
            // Any BODY[...] section lands here and the last one wins. Without the reset, a skipped
            // section would keep the text of an earlier one beside body_skipped.
            out.body.reset();
            // Moved rather than shared, which leaves the caller's attribute without its text; this
            // is why attributes is not const.
            if (!value.skipped) out.body = std::move(value.text);
        }
    }
    return out;
}

namespace {

// Any spacing between the words, as some servers write it: the slower reading
// for what the exact layout does not match.
std::optional<qint64> lenient_internal_date(const QByteArray& raw) {
    const QByteArrayList parts = raw.trimmed().split(' ');
    QByteArrayList words;
    // A run of spaces splits into empty pieces; dropping them leaves the three words date, time
    // and zone.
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
    for (bool b : ok) {
        if (!b) return std::nullopt;
    }
    if (month == 0 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(h, m, s);
    if (!date.isValid() || !time.isValid() || zh > 23 || zm > 59) return std::nullopt;
    const int offset = (zone[0] == '-' ? -1 : 1) * (zh * 3600 + zm * 60);
    return QDateTime(date, time, QTimeZone(offset)).toSecsSinceEpoch();
}

}  // namespace

// Read in place, without splitting into words: every FETCH answer of a sync
// carries one, so the copies a split makes would cost more than the rest.
std::optional<qint64> internal_date_seconds(const QByteArray& raw) {
    // "d-Mon-yyyy hh:mm:ss +zzzz" (the day may be one digit, or a space and one),
    // spaces around it allowed.
    const char* text = raw.constData();
    qsizetype at = 0, end = raw.size();
    while (at < end && text[at] == ' ')
        ++at;
    while (end > at && text[end - 1] == ' ')
        --end;
    // The first dash ends the day, so its position tells a one-digit day from a two-digit one, and
    // everything after it is counted from there.
    const qsizetype dash = raw.indexOf('-', at);
    if (dash < 0 || dash - at < 1 || dash - at > 2) return lenient_internal_date(raw);
    const int day = digits_at(text, at, dash - at);
    // Exactly 24 bytes must run from the dash to the trimmed end. That keeps each fixed offset
    // used below inside the text.
    if (day < 0 || end - dash != 1 + 3 + 1 + 4 + 1 + 8 + 1 + 5) return lenient_internal_date(raw);
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (qstrnicmp(text + dash + 1, kMonths[i], 3) == 0) month = i + 1;
    }
    const char* rest = text + dash + 4;  // "-yyyy hh:mm:ss +zzzz"
    if (rest[0] != '-' || rest[5] != ' ' || rest[8] != ':' || rest[11] != ':' || rest[14] != ' ') {
        return lenient_internal_date(raw);
    }
    const int year = digits_at(rest, 1, 4), h = digits_at(rest, 6, 2), m = digits_at(rest, 9, 2),
              s = digits_at(rest, 12, 2), zh = digits_at(rest, 16, 2), zm = digits_at(rest, 18, 2);
    const char sign = rest[15];
    // Once the layout has matched, a bad field is final and is not retried by the lenient reader.
    if (month == 0 || year < 0 || h < 0 || m < 0 || s < 0 || zh < 0 || zm < 0) return std::nullopt;
    if ((sign != '+' && sign != '-') || h > 23 || m > 59 || s > 59 || zh > 23 || zm > 59) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    // Seconds east of UTC, which epoch_seconds subtracts: "+0530" gives 19800, so "1-Jan-1970
    // 05:30:00 +0530" comes out as 0.
    const qint64 offset = (sign == '-' ? -1 : 1) * (zh * 3600 + zm * 60);
    return epoch_seconds(date, h, m, s, offset);
}

std::optional<QDateTime> parse_internal_date(const QByteArray& raw) {
    const auto seconds = internal_date_seconds(raw);
    if (!seconds) return std::nullopt;
    // The result is in UTC; the zone written in the text shifts the time but is not kept.
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
}

}  // namespace mail::imap
