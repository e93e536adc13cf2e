/*
 * Turns a cached header, and the raw message when there is one, into the MailMessage the window
 * holds. cached_message either decodes the raw text or builds the message from the header's
 * fields, then sets identity, place, date and flags the same way for both. On the header path,
 * cached_addresses parses the people and an optional TextPool replaces repeated texts with shared
 * ones. with_flag edits the same space-separated flags text that has_flag reads.
 */
#include "engine/live/cached_message.h"

#include <QStringList>

#include "engine/decode/decode.h"

namespace mail {

namespace {

QString bare(QString id) {
    id = id.trimmed();
    // Brackets go only as a pair: "<a@b>" becomes "a@b", while "<a@b" stays as it is. "<>" becomes
    // empty, which bare_or_none turns into none.
    if (id.startsWith('<') && id.endsWith('>')) id = id.mid(1, id.size() - 2).trimmed();
    return id;
}

std::optional<QString> bare_or_none(const QString& id) {
    const QString b = bare(id);
    return b.isEmpty() ? std::nullopt : std::optional<QString>(b);
}

bool has_flag(const QString& flags, const char* flag) {
    for (const QString& word : flags.split(' ', Qt::SkipEmptyParts)) {
        if (word.compare(QLatin1String(flag), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

MailAddress address_of(QString name, QString email) {
    name = name.trimmed();
    // A lone quote mark both starts and ends the text, so the size check keeps it from being taken
    // for a pair.
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) {
        name = name.mid(1, name.size() - 2);
    }
    return MailAddress::make(name, email.trimmed());
}

MailAddress pooled(MailAddress address, TextPool& pool) {
    address.email = pool.text(address.email);
    if (address.name) address.name = pool.text(*address.name);
    return address;
}

}  // namespace

QString TextPool::text(const QString& text) {
    const auto held = texts_.constFind(text);
    // Gives back the held copy, not the equal argument, so that the caller's own buffer can be
    // freed.
    if (held != texts_.constEnd()) return *held;
    texts_.insert(text);
    return text;
}

// The key alone decides: when it is known, the list passed in is dropped, so equal keys must mean
// equal lists.
QStringList TextPool::list(const QString& key, QStringList list) {
    const auto held = lists_.constFind(key);
    if (held != lists_.constEnd()) return *held;
    lists_.insert(key, list);
    return list;
}

// "Doe, Jane <jane@x>, c@d" goes like this: the comma at 3 comes before the "<" at 10 and "Doe"
// has no "@", so name becomes "Doe,". The next comma lies past the "<", so " Jane " completes the
// name and jane@x is its address. No "<" is left after that, and c@d is taken as the rest.
std::vector<MailAddress> cached_addresses(const QString& text) {
    std::vector<MailAddress> out;
    QString name;  // pieces of a name read so far
    qsizetype i = 0;
    qsizetype lt = -1;  // the next '<' at or after i, looked for again only once passed
    bool lt_known = false;
    while (i < text.size()) {
        // Between two addresses: the separator and its spaces.
        while (name.isEmpty() && i < text.size() && (text[i] == ',' || text[i].isSpace()))
            ++i;
        if (i >= text.size()) break;
        // A result of -1 stays true as i only moves forward, so a long list of bare addresses is
        // not searched to its end again for each one.
        if (!lt_known || (lt >= 0 && lt < i)) {
            lt = text.indexOf('<', i);
            lt_known = true;
        }
        const qsizetype comma = text.indexOf(',', i);
        if (comma >= 0 && (lt < 0 || comma < lt)) {
            const QString piece = text.mid(i, comma - i);
            if (piece.contains('@') && name.isEmpty()) {
                out.push_back(address_of({}, piece));
            } else {
                // The comma is put back because it turned out to be part of the name.
                name += piece + ',';
            }
            i = comma + 1;
            continue;
        }
        if (lt < 0) {
            const QString rest = text.mid(i).trimmed();
            // With a name still pending, no address ever followed it, so "Doe, Jane" alone yields
            // nobody.
            if (!rest.isEmpty() && name.isEmpty()) out.push_back(address_of({}, rest));
            break;
        }
        const qsizetype gt = text.indexOf('>', lt);
        // Without a closing ">", the address runs to the end of the text, and i then lands past it
        // and ends the loop.
        const qsizetype end = gt < 0 ? text.size() : gt;
        out.push_back(address_of(name + text.mid(i, lt - i), text.mid(lt + 1, end - lt - 1)));
        name.clear();
        i = end + 1;
    }
    return out;
}

QString with_flag(const QString& flags, const QString& flag, bool set) {
    QStringList words;
    for (const QString& word : flags.split(' ', Qt::SkipEmptyParts)) {
        // The flag is taken out in either case, so setting one that is already there leaves a
        // single copy, moved to the end.
        if (word.compare(flag, Qt::CaseInsensitive) != 0) words << word;
    }
    if (set) words << flag;
    return words.join(' ');
}

MailMessage cached_message(const cache::CachedHeader& header, const CachedPlace& place,
                           const std::optional<QByteArray>& raw, TextPool* pool) {
    // An internal date of 0 counts as absent and the header's own date stands in. Whole-number
    // division drops the rest: 119 gives 1.
    const std::int64_t date =
        header.internal_date != 0 ? header.internal_date / 60 : header.date / 60;
    MailMessage m;
    std::optional<MailMessage> decoded;
    if (raw) decoded = decode_message(*raw, date, place.folder);
    // Raw text that cannot be decoded takes the header path too, and the message then says its
    // body is not loaded.
    if (decoded) {
        m = std::move(*decoded);
        m.body_loaded = true;
    } else {
        // As the decoder names a message without a sender, whether its whole
        // text or only its header is held.
        const auto from = cached_addresses(header.from);
        m.from = from.empty() ? MailAddress::make({}, kUnknownSenderAddress) : from.front();
        m.to = cached_addresses(header.to);
        m.cc = cached_addresses(header.cc);
        m.subject = header.subject;
        m.body = header.snippet;
        m.in_reply_to = bare_or_none(header.in_reply_to);
        if (pool && m.in_reply_to) m.in_reply_to = pool->text(*m.in_reply_to);
        for (const QString& ref : header.references.split(' ', Qt::SkipEmptyParts)) {
            if (const auto id = bare_or_none(ref)) m.references << *id;
        }
        // A reply that names only its parent still gets a thread, with the parent as its one
        // reference.
        if (m.references.isEmpty() && m.in_reply_to) m.references << *m.in_reply_to;
        if (pool) {
            m.from = pooled(std::move(m.from), *pool);
            for (auto* people : {&m.to, &m.cc})
                for (MailAddress& address : *people)
                    address = pooled(std::move(address), *pool);
            // Keyed by its own ids: no text of a header can join two lists.
            if (!m.references.isEmpty()) {
                // Built before the next line moves the list away.
                const QString key = m.references.join(QChar(0));
                m.references = pool->list(key, std::move(m.references));
            }
        }
        if (!m.references.isEmpty()) {
            // References run from the oldest message to the newest, so replies deep in a thread
            // share the first one: "<a> <b>" and "<a> <b> <c>" both give a.
            m.thread_ref = m.references.constFirst();  // front() would detach the shared list
        } else if (m.in_reply_to) {
            m.thread_ref = m.in_reply_to;
        }
        m.body_loaded = false;
    }
    // The header's Message-ID names the message in both forms, so opening its
    // body never changes its identity.
    const std::optional<QString> id = bare_or_none(header.message_id);
    m.id = account_message_id(place.account, id, place.mailbox, place.uid_validity, header.uid);
    // When the cached header has no Message-ID, a decoded message keeps whatever the decoder set.
    if (id || !decoded) m.message_id = id;
    m.account = place.account;
    m.mailbox = place.mailbox;
    m.uid = header.uid;
    m.uid_validity = place.uid_validity;
    m.folder = place.folder;
    m.date = date;
    // Either source is enough to make the message read.
    m.read = header.seen || has_flag(header.flags, "\\Seen");
    m.starred = has_flag(header.flags, "\\Flagged");
    return m;
}

}  // namespace mail
