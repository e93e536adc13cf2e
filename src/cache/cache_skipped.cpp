// Messages a synchronisation had to skip because the server's answer for them
// could not be used, kept so that a later sync asks for them again (a bounded
// number of times) without comparing the whole folder.
#include <sqlite3.h>

#include "cache/mail_cache.h"
#include "host/core/sqlite_statement.h"

namespace mail::cache {

using host::sqlite::Statement;

// A UID noted for the first time starts at 1 try, and each further note adds one. A UID given
// twice in one call therefore counts as two tries.
host::Status MailCache::note_skipped(const QByteArray& mailbox, quint32 uid_validity,
                                     const std::vector<quint32>& uids) {
    // Rows of another UIDVALIDITY are never read; they go with the next note.
    if (uids.empty()) return host::ok_status();
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    // The clearing and all the notes share one transaction, so a failure part way does not leave
    // some UIDs counted and others not.
    return in_transaction([&]() -> host::Status {
        // This must come before the insert. The primary key is mailbox and UID without the
        // UIDVALIDITY, so an old row for UID 7 would conflict with a new one: the update would
        // raise its tries but keep the old UIDVALIDITY, and skipped() would not list it.
        Statement stale(
            db_, "DELETE FROM skipped_messages WHERE mailbox_id = ?1 AND uid_validity != ?2");
        if (!stale.ok()) return failure("keep the skipped messages");
        sqlite3_bind_int64(stale.get(), 1, id.value());
        sqlite3_bind_int64(stale.get(), 2, uid_validity);
        if (stale.step() != SQLITE_DONE) return failure("keep the skipped messages");
        Statement note(db_,
                       "INSERT INTO skipped_messages(mailbox_id, uid_validity, uid, tries) "
                       "VALUES (?1, ?2, ?3, 1) ON CONFLICT(mailbox_id, uid) "
                       "DO UPDATE SET tries = tries + 1");
        if (!note.ok()) return failure("keep the skipped messages");
        for (const quint32 uid : uids) {
            // Readies the statement for new values; on the first round there is nothing to undo.
            note.reset();
            sqlite3_bind_int64(note.get(), 1, id.value());
            sqlite3_bind_int64(note.get(), 2, uid_validity);
            sqlite3_bind_int64(note.get(), 3, uid);
            if (note.step() != SQLITE_DONE) return failure("keep the skipped messages");
        }
        return host::ok_status();
    });
}

// The bound is strict: with 3, UIDs tried once or twice are listed and those tried three times are
// not. Rows at the bound stay in the table, so a larger bound would list them again.
host::Result<std::vector<quint32>> MailCache::skipped(const QByteArray& mailbox,
                                                      quint32 uid_validity, int fewer_tries_than) {
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    Statement stmt(db_,
                   "SELECT uid FROM skipped_messages WHERE mailbox_id = ?1 AND uid_validity = ?2 "
                   "AND tries < ?3 ORDER BY uid");
    if (!stmt.ok()) return host::Error{failure("read the skipped messages").error()};
    sqlite3_bind_int64(stmt.get(), 1, id.value());
    sqlite3_bind_int64(stmt.get(), 2, uid_validity);
    sqlite3_bind_int(stmt.get(), 3, fewer_tries_than);
    std::vector<quint32> out;
    int rc = SQLITE_ROW;
    while ((rc = stmt.step()) == SQLITE_ROW)
        out.push_back(quint32(sqlite3_column_int64(stmt.get(), 0)));
    if (rc != SQLITE_DONE) return host::Error{failure("read the skipped messages").error()};
    return out;
}

// Removes the rows whatever UIDVALIDITY they were noted under. A UID that was never skipped
// matches nothing and is no error, so a caller may pass UIDs without checking them first.
host::Status MailCache::forget_skipped(const QByteArray& mailbox,
                                       const std::vector<quint32>& uids) {
    if (uids.empty()) return host::ok_status();
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    return in_transaction([&]() -> host::Status {
        Statement forget(db_, "DELETE FROM skipped_messages WHERE mailbox_id = ?1 AND uid = ?2");
        if (!forget.ok()) return failure("forget a skipped message");
        // One prepared statement serves all the UIDs; the first failure ends the loop and is
        // returned from the transaction's work.
        for (const quint32 uid : uids) {
            forget.reset();
            sqlite3_bind_int64(forget.get(), 1, id.value());
            sqlite3_bind_int64(forget.get(), 2, uid);
            if (forget.step() != SQLITE_DONE) return failure("forget a skipped message");
        }
        return host::ok_status();
    });
}

}  // namespace mail::cache
