// Word search over the cached messages.
#include <sqlite3.h>

#include "cache/cache_rows.h"
#include "cache/mail_cache.h"
#include "cache/words.h"
#include "host/core/sqlite_statement.h"

namespace mail::cache {

namespace {

// The newest matches come first; ranking by relevance over a whole mailbox
// would cost as much as the mailbox is large for a word most messages hold.
const char* const kSearch = R"sql(
SELECT b.name, m.uid, m.subject, m.internal_date
FROM message_words AS w
JOIN messages AS m ON m.id = w.rowid
JOIN mailboxes AS b ON b.id = m.mailbox_id
WHERE message_words MATCH ?1 AND (?3 IS NULL OR b.name = ?3)
ORDER BY m.internal_date DESC, m.id DESC LIMIT ?2
)sql";

}  // namespace

// Turns the query into a full-text expression and reads matches through the word index, joined to
// their messages and mailbox names. Hits carry only what a result list needs; search_headers gives
// full headers.
host::Result<std::vector<CacheHit>> MailCache::search(const QString& query, std::int64_t limit,
                                                      const std::optional<QByteArray>& mailbox) {
    const QString expression = match_expression(query);
    std::vector<CacheHit> out;
    // SQLite takes a negative LIMIT as no limit at all, so a limit below 1 is answered here with
    // an empty list.
    if (expression.isEmpty() || limit <= 0) return out;
    host::sqlite::Statement stmt(db_, kSearch);
    if (!stmt.ok()) return host::Error{failure("search").error()};
    stmt.bind(1, expression);
    sqlite3_bind_int64(stmt.get(), 2, limit);
    // Left unbound, ?3 is NULL and the search covers every mailbox. The name is bound as a blob
    // because mailboxes.name holds blobs, and SQLite never finds a text equal to a blob. The ""
    // keeps an empty name from becoming NULL and so lifting the filter.
    if (mailbox) {
        sqlite3_bind_blob(stmt.get(), 3, mailbox->constData() ? mailbox->constData() : "",
                          int(mailbox->size()), SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        const auto* name = static_cast<const char*>(sqlite3_column_blob(s, 0));
        const auto* subject = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
        out.push_back(
            {QByteArray(name, sqlite3_column_bytes(s, 0)), quint32(sqlite3_column_int64(s, 1)),
             QString::fromUtf8(subject, sqlite3_column_bytes(s, 2)), sqlite3_column_int64(s, 3)});
    }
    if (rc != SQLITE_DONE) return host::Error{failure("search").error()};
    return out;
}

}  // namespace mail::cache

namespace mail::cache {

namespace {

// Filters by mailbox id, so it needs no join to mailboxes as kSearch does. The column order is a
// contract with found_of: the header columns first, then the body flag.
const char* const kSearchHeaders = R"sql(
SELECT m.uid, m.flags, m.seen, m.modseq, m.internal_date, m.size, m.subject, m.sender,
  m.recipients, m.cc, m.date, m.message_id, m.in_reply_to, m.refs, m.snippet,
  m.has_attachments, EXISTS (SELECT 1 FROM bodies WHERE message = m.id)
FROM message_words AS w
JOIN messages AS m ON m.id = w.rowid
WHERE message_words MATCH ?1 AND m.mailbox_id = ?3
ORDER BY m.internal_date DESC, m.id DESC LIMIT ?2
)sql";

// The same columns for one UID.
const char* const kHeaderOf = R"sql(
SELECT m.uid, m.flags, m.seen, m.modseq, m.internal_date, m.size, m.subject, m.sender,
  m.recipients, m.cc, m.date, m.message_id, m.in_reply_to, m.refs, m.snippet,
  m.has_attachments, EXISTS (SELECT 1 FROM bodies WHERE message = m.id)
FROM messages AS m WHERE m.mailbox_id = ?1 AND m.uid = ?2
)sql";

// The columns are kHeaderColumns' (as header_of reads them), then whether a body is held.
FoundHeader found_of(sqlite3_stmt* s) {
    FoundHeader f;
    f.header = header_of(s, 0);
    // The header fills columns 0 to 15, which puts the EXISTS result at 16. A column added to
    // kHeaderColumns must be added to both queries here and moves this index.
    f.has_body = sqlite3_column_int(s, 16) != 0;
    return f;
}

}  // namespace

// Works as search does, but the mailbox is required and is resolved to its id first. Each row
// becomes a header plus whether its body is held, so a caller needs no second lookup per message.
host::Result<std::vector<FoundHeader>> MailCache::search_headers(const QString& query,
                                                                 std::int64_t limit,
                                                                 const QByteArray& mailbox) {
    const QString expression = match_expression(query);
    std::vector<FoundHeader> out;
    if (expression.isEmpty() || limit <= 0) return out;
    auto id = mailbox_id(mailbox);
    if (!id) return out;  // a mailbox never listed holds nothing
    host::sqlite::Statement stmt(db_, kSearchHeaders);
    if (!stmt.ok()) return host::Error{failure("search").error()};
    stmt.bind(1, expression);
    sqlite3_bind_int64(stmt.get(), 2, limit);
    sqlite3_bind_int64(stmt.get(), 3, id.value());
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW)
        out.push_back(found_of(stmt.get()));
    if (rc != SQLITE_DONE) return host::Error{failure("search").error()};
    return out;
}

// Results follow the order of `uids`, not the date, and UIDs the cache lacks are left out: for 7,
// 9, 12 with 9 missing, the list holds 7 and 12. Match results by header.uid, not by position.
host::Result<std::vector<FoundHeader>> MailCache::headers_of(const QByteArray& mailbox,
                                                             const std::vector<quint32>& uids) {
    std::vector<FoundHeader> out;
    auto id = mailbox_id(mailbox);
    if (!id) return out;
    host::sqlite::Statement stmt(db_, kHeaderOf);
    if (!stmt.ok()) return host::Error{failure("read messages").error()};
    for (const quint32 uid : uids) {
        sqlite3_bind_int64(stmt.get(), 1, id.value());
        sqlite3_bind_int64(stmt.get(), 2, uid);
        // One step is enough, since UNIQUE(mailbox_id, uid) allows at most one row. SQLITE_DONE
        // here means the UID is not held, which is no error.
        const int rc = stmt.step();
        if (rc == SQLITE_ROW)
            out.push_back(found_of(stmt.get()));
        else if (rc != SQLITE_DONE)
            return host::Error{failure("read messages").error()};
        // After a row the statement is still active, and SQLite refuses new bindings until it is
        // reset.
        stmt.reset();
    }
    return out;
}

}  // namespace mail::cache
