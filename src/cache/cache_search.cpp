// Word search over the cached messages.
#include <sqlite3.h>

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

host::Result<std::vector<CacheHit>> MailCache::search(const QString& query, std::int64_t limit,
                                                      const std::optional<QByteArray>& mailbox) {
    const QString expression = match_expression(query);
    std::vector<CacheHit> out;
    if (expression.isEmpty() || limit <= 0) return out;
    host::sqlite::Statement stmt(db_, kSearch);
    if (!stmt.ok()) return host::Error{failure("search").error()};
    stmt.bind(1, expression);
    sqlite3_bind_int64(stmt.get(), 2, limit);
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
