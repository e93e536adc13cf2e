#include "engine/sync/synced_message.h"

#include <QDateTime>
#include <QStringList>

#include "engine/decode/decode.h"
#include "engine/decode/header_text.h"
#include "protocol/imap/fetch_response.h"
#include "protocol/imap/uid_set.h"

namespace mail::sync {

namespace {

using imap::Value;

// The snippet shown under a subject: enough for two lines of a wide list.
constexpr qsizetype kSnippetLength = 200;

const char* const kReferences = "BODY.PEEK[HEADER.FIELDS (REFERENCES)]";

QString text_of(const Value& v) {
    return v.kind == Value::Kind::Nil || v.kind == Value::Kind::List ? QString()
                                                                     : decode_header_text(v.text);
}

// ((name adl mailbox host) ...) as "Name <mailbox@host>, ..."; group markers
// (a NIL host) are left out.
QString addresses(const Value& list) {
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

std::int64_t header_date(const Value& v) {
    if (v.kind != Value::Kind::String && v.kind != Value::Kind::Atom) return 0;
    QString text = QString::fromLatin1(v.text).simplified();
    // "Tue, 1 Jul 2003 10:52:37 +0200 (CEST)": the comment is not part of the date.
    if (const qsizetype paren = text.indexOf('('); paren > 0) text = text.left(paren).trimmed();
    const QDateTime parsed = QDateTime::fromString(text, Qt::RFC2822Date);
    return parsed.isValid() ? parsed.toSecsSinceEpoch() : 0;
}

void read_envelope(const Value& env, cache::CachedHeader& h) {
    if (env.kind != Value::Kind::List || env.items.size() < 10) return;
    const auto& e = env.items;
    h.date = header_date(e[0]);
    h.subject = text_of(e[1]);
    h.from = addresses(e[2]);
    h.to = addresses(e[5]);
    h.cc = addresses(e[6]);
    h.in_reply_to = text_of(e[8]);
    h.message_id = text_of(e[9]);
}

// "References: <a> <b>\r\n\r\n" as "<a> <b>".
QString references_of(const QByteArray& block) {
    QByteArray unfolded = block;
    unfolded.replace("\r\n ", " ").replace("\r\n\t", " ");
    const qsizetype colon = unfolded.indexOf(':');
    if (colon < 0) return {};
    return QString::fromLatin1(unfolded.mid(colon + 1)).simplified();
}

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
           "INTERNALDATE RFC822.SIZE ENVELOPE " + kReferences + ")";
}

QByteArray body_items(bool with_modseq) {
    QByteArray items = header_items(with_modseq);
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
            out.header.references = references_of(value.text);
        } else if (name.is_atom("BODY[]") && value.kind == Value::Kind::String) {
            out.body_skipped = value.skipped;
            if (!value.skipped) out.body = std::move(value.text);
        }
    }
    if (out.header.uid == 0) return std::nullopt;
    if (flags) {
        const cache::FlagUpdate f = flag_update(out.header.uid, *flags, out.header.modseq);
        out.header.flags = f.flags;
        out.header.seen = f.seen;
        out.has_flags = true;
    }
    return out;
}

void add_preview(cache::CachedHeader& header, const QByteArray& raw, QString* text) {
    const auto decoded = decode_message(raw, header.internal_date / 60, FolderRole::Inbox);
    if (!decoded) return;
    header.snippet = decoded->body.simplified().left(kSnippetLength);
    header.has_attachments = !decoded->attachments.empty();
    if (text) *text = decoded->subject + '\n' + decoded->body;
}

}  // namespace mail::sync
