#include "engine/sync/synced_message.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QStringList>
#include <cstring>

#include "engine/decode/decode.h"
#include "engine/decode/header_text.h"
#include "engine/sync/header_fields.h"
#include "protocol/imap/date_fields.h"
#include "protocol/imap/fetch_response.h"
#include "protocol/imap/uid_set.h"

namespace mail::sync {

namespace {

using imap::digits_at;
using imap::Value;

// The snippet shown under a subject: enough for two lines of a wide list.
constexpr qsizetype kSnippetLength = 200;

QString text_of(const Value& v) {
    return v.kind == Value::Kind::Nil || v.kind == Value::Kind::List ? QString()
                                                                     : decode_header_text(v.text);
}

// ((name adl mailbox host) ...) as "Name <mailbox@host>, ..."; group markers
// (a NIL host) are left out.
QString addresses(const Value& list) {
    // Items 0, 2 and 3 of each address are name, mailbox and host; item 1, the old source route,
    // is ignored. Entries with fewer than four items are passed over and the rest still listed.
    QStringList out;
    if (list.kind != Value::Kind::List) return {};
    for (const Value& a : list.items) {
        if (a.kind != Value::Kind::List || a.items.size() < 4) continue;
        if (a.items[3].kind == Value::Kind::Nil) continue;
        const QString address = QString::fromUtf8(a.items[2].text + '@' + a.items[3].text);
        const QString name = text_of(a.items[0]);
        out << (name.isEmpty() ? address : name + " <" + address + ">");
    }
    return out.join(", ");
}

const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Tue, 1 Jul 2003 10:52:37 +0200", perhaps with a comment after it: the way
// nearly every Date is written, read in place. None for any other form (no
// weekday, a zone name, other spacing, a weekday the date does not fall on),
// which Qt's reading then takes, as it takes every Date it used to.
std::optional<std::int64_t> common_date(const QByteArray& raw) {
    const char* t = raw.constData();
    qsizetype at = 0, n = raw.size();
    while (at < n && t[at] == ' ')
        ++at;
    // "Ddd, " then a day of one or two digits.
    if (n - at < 30 || t[at + 3] != ',' || t[at + 4] != ' ') return std::nullopt;
    int weekday = 0;
    for (int i = 0; i < 7; ++i) {
        if (std::memcmp(t + at, kDays[i], 3) == 0) weekday = i + 1;
    }
    at += 5;
    const qsizetype day_digits = t[at + 1] == ' ' ? 1 : 2;
    const int day = digits_at(t, at, day_digits);
    at += day_digits;
    // " Mon yyyy hh:mm:ss +zzzz" is 24 bytes.
    if (n - at < 24) return std::nullopt;
    const char* r = t + at;
    if (r[0] != ' ' || r[4] != ' ' || r[9] != ' ' || r[12] != ':' || r[15] != ':' || r[18] != ' ') {
        return std::nullopt;
    }
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (std::memcmp(r + 1, kMonths[i], 3) == 0) month = i + 1;
    }
    const int year = digits_at(r, 5, 4), h = digits_at(r, 10, 2), m = digits_at(r, 13, 2),
              s = digits_at(r, 16, 2), zh = digits_at(r, 20, 2), zm = digits_at(r, 22, 2);
    const char sign = r[19];
    // After the zone: nothing, or spaces and a comment.
    qsizetype end = at + 24;
    while (end < n && t[end] == ' ')
        ++end;
    if (end < n && (t[end] != '(' || end == at + 24)) return std::nullopt;
    if (weekday == 0 || day < 1 || month == 0 || year < 1900 || h < 0 || h > 23 || m < 0 ||
        m > 59 || s < 0 || s > 59 || zh < 0 || zm < 0 || zm > 59 || zh * 60 + zm > 14 * 60 ||
        (sign != '+' && sign != '-')) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    if (!date.isValid() || date.dayOfWeek() != weekday) return std::nullopt;
    const std::int64_t offset = (sign == '-' ? -1 : 1) * (zh * 3600 + zm * 60);
    return imap::epoch_seconds(date, h, m, s, offset);
}

std::int64_t header_date(const QByteArray& raw) {
    if (const auto seconds = common_date(raw)) return *seconds;
    QString text = QString::fromLatin1(raw).simplified();
    // "Tue, 1 Jul 2003 10:52:37 +0200 (CEST)": the comment is not part of the date.
    if (const qsizetype paren = text.indexOf('('); paren > 0) text = text.left(paren).trimmed();
    const QDateTime parsed = QDateTime::fromString(text, Qt::RFC2822Date);
    return parsed.isValid() ? parsed.toSecsSinceEpoch() : 0;
}

void read_envelope(const Value& env, cache::CachedHeader& h) {
    if (env.kind != Value::Kind::List || env.items.size() < 10) return;
    const auto& e = env.items;
    const bool has_date = e[0].kind == Value::Kind::String || e[0].kind == Value::Kind::Atom;
    h.date = has_date ? header_date(e[0].text) : 0;
    h.subject = text_of(e[1]);
    h.from = addresses(e[2]);
    h.to = addresses(e[5]);
    h.cc = addresses(e[6]);
    h.in_reply_to = text_of(e[8]);
    h.message_id = text_of(e[9]);
}

// The same values from the header fields themselves, read as the server reads
// them for its ENVELOPE: both answers give one stored row.
void read_header_fields(const HeaderFields& f, cache::CachedHeader& h) {
    h.date = f.date.isNull() ? 0 : header_date(f.date);
    h.subject = decode_header_text(f.subject);
    h.from = address_text(f.from);
    h.to = address_text(f.to);
    h.cc = address_text(f.cc);
    h.in_reply_to = decode_header_text(f.in_reply_to);
    h.message_id = decode_header_text(f.message_id);
}

// The field list of "BODY[HEADER.FIELDS (A B)]" names From: the block holds
// what an ENVELOPE does, not References alone.
bool names_from(const QByteArray& item) {
    const qsizetype open = item.indexOf('(');
    if (open < 0) return false;
    // Word by word in place: every FETCH answer comes here.
    QByteArrayView rest = QByteArrayView(item).sliced(open + 1);
    for (;;) {
        const qsizetype space = rest.indexOf(' ');
        const QByteArrayView word = space < 0 ? rest : rest.first(space);
        if (word.compare("FROM", Qt::CaseInsensitive) == 0 ||
            word.compare("FROM)]", Qt::CaseInsensitive) == 0) {
            return true;
        }
        if (space < 0) return false;
        rest = rest.sliced(space + 1);
    }
}

// The server wraps the number in a list: "(12345)" gives 12345. 0 stands for no usable value.
quint64 modseq_of(const Value& v) {
    if (v.kind != Value::Kind::List || v.items.empty()) return 0;
    bool ok = false;
    const quint64 n = v.items[0].text.toULongLong(&ok);
    return ok ? n : 0;
}

std::int64_t number_of(const Value& v) {
    bool ok = false;
    const qint64 n = v.text.toLongLong(&ok);
    return ok && n >= 0 ? n : 0;
}

// ASCII case-insensitive, without the upper-case copy a comparison would make.
bool starts_with_word(const QByteArray& text, const char* word) {
    const auto length = static_cast<qsizetype>(qstrlen(word));
    return text.size() >= length && qstrnicmp(text.constData(), word, length) == 0;
}

}  // namespace

QByteArray header_items(bool with_modseq) {
    return QByteArray("(UID FLAGS ") + (with_modseq ? "MODSEQ " : "") +
           "INTERNALDATE RFC822.SIZE " + kHeaderFields + ")";
}

QByteArray body_items(bool with_modseq) {
    QByteArray items = header_items(with_modseq);
    // Relies on header_items ending in ")": that one character is cut so the body item can join
    // the same list.
    items.chop(1);
    return items + " BODY.PEEK[])";
}

cache::FlagUpdate flag_update(quint32 uid, const Value& flags, quint64 modseq) {
    QStringList words;
    bool seen = false;
    for (const Value& f : flags.items) {
        // \Recent belongs to one session, not to the message.
        if (f.kind != Value::Kind::Atom || f.is_atom("\\Recent")) continue;
        words << QString::fromUtf8(f.text);
        if (f.is_atom("\\Seen")) seen = true;
    }
    return {uid, words.join(' '), seen, modseq};
}

std::optional<SyncedMessage> synced_message(imap::Response& response) {
    auto& items = response.items;
    if (items.size() < 3 || !items[1].is_atom("FETCH") || items[2].kind != Value::Kind::List) {
        return std::nullopt;
    }
    SyncedMessage out;
    auto& a = items[2].items;
    const Value* flags = nullptr;
    const Value* fields = nullptr;
    bool fields_whole = false;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        const Value& name = a[i];
        Value& value = a[i + 1];
        if (name.is_atom("UID")) {
            const auto uid =
                value.kind == Value::Kind::Atom ? imap::parse_uid(value.text) : std::nullopt;
            out.header.uid = uid.value_or(0);
        } else if (name.is_atom("FLAGS") && value.kind == Value::Kind::List) {
            flags = &value;
        } else if (name.is_atom("MODSEQ")) {
            out.header.modseq = modseq_of(value);
        } else if (name.is_atom("INTERNALDATE")) {
            out.header.internal_date = imap::internal_date_seconds(value.text).value_or(0);
        } else if (name.is_atom("RFC822.SIZE")) {
            out.header.size = number_of(value);
        } else if (name.is_atom("ENVELOPE")) {
            read_envelope(value, out.header);
            out.has_envelope = value.kind == Value::Kind::List;
        } else if (starts_with_word(name.text, "BODY[HEADER.FIELDS")) {
            fields = &value;
            fields_whole = names_from(name.text);
        } else if (name.is_atom("BODY[]") && value.kind == Value::Kind::String) {
            out.body_skipped = value.skipped;
            if (!value.skipped) out.body = std::move(value.text);
        }
    }
    if (out.header.uid == 0) return std::nullopt;
    if (fields) {
        const HeaderFields f = header_fields(fields->text);
        out.header.references = QString::fromLatin1(f.references).simplified();
        // With both, the ENVELOPE's values stand; NIL is a message without these fields.
        if (fields_whole && !out.has_envelope && fields->kind != Value::Kind::List) {
            read_header_fields(f, out.header);
            out.has_envelope = true;
        }
    }
    if (flags) {
        const cache::FlagUpdate f = flag_update(out.header.uid, *flags, out.header.modseq);
        out.header.flags = f.flags;
        out.header.seen = f.seen;
        out.has_flags = true;
    }
    return out;
}

void add_preview(cache::CachedHeader& header, const QByteArray& raw, QString* text) {
    // The date is handed over in minutes, not seconds: 1057049557 becomes 17617492. If decoding
    // fails, neither the header nor *text is touched.
    const auto decoded = decode_message(raw, header.internal_date / 60, FolderRole::Inbox);
    if (!decoded) return;
    // Whitespace is collapsed before the cut, so line breaks and indentation do not use up the 200
    // characters. The optional text below gets the body uncut.
    header.snippet = decoded->body.simplified().left(kSnippetLength);
    header.has_attachments = !decoded->attachments.empty();
    if (text) *text = decoded->subject + '\n' + decoded->body;
}

}  // namespace mail::sync
