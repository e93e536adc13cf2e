// What the engine's answers read from the cache: a mailbox's messages in one
// pass, one message's header, and when each mailbox last agreed with the server.
#include <sqlite3.h>

#include "cache/cache_rows.h"
#include "cache/mail_cache.h"
#include "host/core/sqlite_statement.h"

namespace mail::cache {

using host::sqlite::Statement;

namespace {

// The newest-first index gives the order; the Message-ID index answers the
// "held elsewhere" test per row, so the pass stays near linear at any size.
QByteArray listing_sql() {
    // Column 0 says whether a body is stored, and the header columns follow from column 1. The
    // replace puts the m. prefix on each name, so "uid, flags" becomes "m.uid, m.flags"; this
    // relies on kHeaderColumns separating names with a comma and one space. With ?2 = 0 the filter
    // is off. Otherwise a message is left out when its Message-ID also occurs in another mailbox
    // that has a role, while one with an empty Message-ID is kept, since it cannot be matched.
    return QByteArray("SELECT EXISTS(SELECT 1 FROM bodies AS b WHERE b.message = m.id), m.") +
           QByteArray(kHeaderColumns).replace(", ", ", m.") +
           " FROM messages AS m WHERE m.mailbox_id = ?1 AND (?2 = 0 OR m.message_id = '' OR "
           "NOT EXISTS (SELECT 1 FROM messages AS o WHERE o.message_id = m.message_id AND "
           "o.mailbox_id != ?1 AND o.mailbox_id IN (SELECT id FROM mailboxes WHERE role != '')))"
           " ORDER BY m.internal_date DESC, m.uid DESC";
}

}  // namespace

// Joins on the mailbox's name, so an unknown mailbox and one with no recorded time both give an
// empty optional rather than an error.
host::Result<std::optional<std::int64_t>> MailCache::synced_at(const QByteArray& mailbox) {
    Statement stmt(db_,
                   "SELECT s.synced_at FROM mailbox_synced AS s JOIN mailboxes AS b "
                   "ON b.id = s.mailbox WHERE b.name = ?1");
    if (!stmt.ok()) return host::Error{failure("read when a folder was synchronised").error()};
    // A null pointer would be bound as SQL NULL, which equals nothing; "" binds a zero-length blob
    // instead.
    sqlite3_bind_blob(stmt.get(), 1, mailbox.constData() ? mailbox.constData() : "",
                      int(mailbox.size()), SQLITE_TRANSIENT);
    const int rc = stmt.step();
    if (rc == SQLITE_DONE) return std::optional<std::int64_t>();
    if (rc != SQLITE_ROW) {
        return host::Error{failure("read when a folder was synchronised").error()};
    }
    return std::optional<std::int64_t>(sqlite3_column_int64(stmt.get(), 0));
}

host::Status MailCache::set_synced_at(const QByteArray& mailbox, std::int64_t seconds) {
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    Statement stmt(db_,
                   "INSERT OR REPLACE INTO mailbox_synced(mailbox, synced_at) VALUES (?1, ?2)");
    if (!stmt.ok()) return failure("record when a folder was synchronised");
    sqlite3_bind_int64(stmt.get(), 1, id.value());
    sqlite3_bind_int64(stmt.get(), 2, seconds);
    if (stmt.step() != SQLITE_DONE) return failure("record when a folder was synchronised");
    return host::ok_status();
}

// Rows are handed to the callback one at a time while the statement is still open, so nothing is
// gathered in memory. If a later step fails, the callback has already seen the earlier rows, and a
// caller must not take them for the whole mailbox.
host::Status MailCache::each_header(const QByteArray& mailbox, bool skip_elsewhere,
                                    const OnListed& each) {
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    Statement stmt(db_, listing_sql().constData());
    if (!stmt.ok()) return failure("read messages");
    sqlite3_bind_int64(stmt.get(), 1, id.value());
    sqlite3_bind_int(stmt.get(), 2, skip_elsewhere ? 1 : 0);
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        // The header starts at column 1 because column 0 holds the body test.
        each(header_of(stmt.get(), 1), sqlite3_column_int(stmt.get(), 0) != 0);
    }
    if (rc != SQLITE_DONE) return failure("read messages");
    return host::ok_status();
}

host::Result<std::optional<CachedHeader>> MailCache::header(const QByteArray& mailbox,
                                                            quint32 uid) {
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    Statement stmt(db_, (QByteArray("SELECT ") + kHeaderColumns +
                         " FROM messages WHERE mailbox_id = ?1 AND uid = ?2")
                            .constData());
    if (!stmt.ok()) return host::Error{failure("read a message").error()};
    sqlite3_bind_int64(stmt.get(), 1, id.value());
    sqlite3_bind_int64(stmt.get(), 2, uid);
    const int rc = stmt.step();
    // No such message is an empty optional; an error is kept for a read that failed.
    if (rc == SQLITE_DONE) return std::optional<CachedHeader>();
    if (rc != SQLITE_ROW) return host::Error{failure("read a message").error()};
    return std::optional<CachedHeader>(header_of(stmt.get(), 0));
}

}  // namespace mail::cache
