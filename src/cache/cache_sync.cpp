// What a folder synchronisation asks of the cache beyond storing headers: the
// UIDs and flags it holds, removal by UID range, and the bodies still missing.
#include <sqlite3.h>

#include "cache/mail_cache.h"
#include "host/core/sqlite_statement.h"

namespace mail::cache {

using host::sqlite::Statement;

// Reads the whole mailbox, but only the four columns a comparison with the server needs. A listed
// mailbox without messages gives an empty list, not an error.
host::Result<std::vector<FlagUpdate>> MailCache::uid_flags(const QByteArray& mailbox) {
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    Statement stmt(db_,
                   "SELECT uid, flags, seen, modseq FROM messages WHERE mailbox_id = ?1 "
                   "ORDER BY uid");
    if (!stmt.ok()) return host::Error{failure("read flags").error()};
    sqlite3_bind_int64(stmt.get(), 1, id.value());
    std::vector<FlagUpdate> out;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        // Asking for the text before its length makes sqlite3_column_bytes count the UTF-8 bytes.
        // The pointer holds only until the next step, and fromUtf8 copies from it.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        out.push_back({quint32(sqlite3_column_int64(s, 0)),
                       QString::fromUtf8(text, sqlite3_column_bytes(s, 1)),
                       sqlite3_column_int(s, 2) != 0, quint64(sqlite3_column_int64(s, 3))});
    }
    if (rc != SQLITE_DONE) return host::Error{failure("read flags").error()};
    return out;
}

host::Result<std::int64_t> MailCache::remove_uid_ranges(
    const QByteArray& mailbox, const std::vector<std::pair<quint32, quint32>>& ranges) {
    // Most resyncs remove nothing: they open no write transaction for it.
    if (ranges.empty()) return std::int64_t(0);
    // Kept outside the work so that the total outlives it; it is returned only when the
    // transaction succeeded.
    std::int64_t removed = 0;
    auto done = in_transaction([&]() -> host::Status {
        auto id = mailbox_id(mailbox);
        if (!id) return host::Error{id.error()};
        // BETWEEN includes both ends: 5 to 5 removes UID 5 alone, and a reversed range such as 9
        // to 3 removes nothing. Where ranges overlap, a message is counted once, as the first
        // DELETE has already taken it.
        Statement stmt(db_, "DELETE FROM messages WHERE mailbox_id = ?1 AND uid BETWEEN ?2 AND ?3");
        if (!stmt.ok()) return failure("remove messages");
        for (const auto& [first, last] : ranges) {
            // UIDs reach 4294967295, beyond a signed 32-bit integer, so they are bound as 64-bit
            // values.
            sqlite3_bind_int64(stmt.get(), 1, id.value());
            sqlite3_bind_int64(stmt.get(), 2, first);
            sqlite3_bind_int64(stmt.get(), 3, last);
            if (stmt.step() != SQLITE_DONE) return failure("remove messages");
            // The rows this DELETE took itself; its triggers' are not counted.
            removed += sqlite3_changes(db_);
            stmt.reset();
        }
        return host::ok_status();
    });
    if (!done) return host::Error{done.error()};
    return removed;
}

// The limit picks the newest messages first, and only then are those with a body dropped. With a
// limit of 100 and 90 bodies held, at most 10 come back, and older messages without a body are not
// listed in their place. So repeated calls do not work their way back through the whole mailbox.
host::Result<std::vector<std::pair<quint32, std::int64_t>>> MailCache::missing_bodies(
    const QByteArray& mailbox, std::int64_t limit) {
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    Statement stmt(db_,
                   "SELECT m.uid, m.size FROM (SELECT id, uid, size, internal_date FROM messages "
                   "WHERE mailbox_id = ?1 ORDER BY internal_date DESC, uid DESC LIMIT ?2) AS m "
                   "WHERE NOT EXISTS (SELECT 1 FROM bodies AS b WHERE b.message = m.id) "
                   "ORDER BY m.internal_date DESC, m.uid DESC");
    if (!stmt.ok()) return host::Error{failure("find missing bodies").error()};
    sqlite3_bind_int64(stmt.get(), 1, id.value());
    sqlite3_bind_int64(stmt.get(), 2, limit);
    std::vector<std::pair<quint32, std::int64_t>> out;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        out.emplace_back(quint32(sqlite3_column_int64(stmt.get(), 0)),
                         sqlite3_column_int64(stmt.get(), 1));
    }
    if (rc != SQLITE_DONE) return host::Error{failure("find missing bodies").error()};
    return out;
}

// Changes only the two preview columns. The index trigger watches the words_ columns, so the word
// index is not touched. A UID the cache does not hold updates no row and still gives ok.
host::Status MailCache::set_preview(const QByteArray& mailbox, quint32 uid, const QString& snippet,
                                    bool has_attachments) {
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    Statement stmt(db_,
                   "UPDATE messages SET snippet = ?3, has_attachments = ?4 "
                   "WHERE mailbox_id = ?1 AND uid = ?2");
    if (!stmt.ok()) return failure("store a preview");
    sqlite3_bind_int64(stmt.get(), 1, id.value());
    sqlite3_bind_int64(stmt.get(), 2, uid);
    stmt.bind(3, snippet);
    sqlite3_bind_int(stmt.get(), 4, has_attachments ? 1 : 0);
    if (stmt.step() != SQLITE_DONE) return failure("store a preview");
    return host::ok_status();
}

}  // namespace mail::cache
