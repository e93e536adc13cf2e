// Moves into another mailbox that a server without MOVE left half done: the
// message was copied, its original not yet removed. Kept so that the next try
// removes the original rather than copying the message a second time.
#include <sqlite3.h>

#include "cache/mail_cache.h"
#include "host/core/sqlite_statement.h"

namespace mail::cache {

using host::sqlite::Statement;

namespace {

// A null array is bound as a zero-length blob, because SQL NULL would never match in the lookups
// by source. SQLite takes its own copy of the bytes, so they need not outlive the call.
void bind_blob(Statement& stmt, int index, const QByteArray& bytes) {
    sqlite3_bind_blob64(stmt.get(), index, bytes.constData() ? bytes.constData() : "",
                        sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
}

// Copies the bytes, since SQLite's pointer is good only until the statement is stepped, reset or
// finalized. A zero-length blob gives an empty array.
QByteArray blob(sqlite3_stmt* s, int column) {
    return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, column)),
                      sqlite3_column_bytes(s, column));
}

}  // namespace

// Both mailboxes are written by name, without a mailbox_id lookup. Being a single statement, the
// write is atomic without in_transaction.
host::Status MailCache::note_unfinished_move(const UnfinishedMove& move) {
    Statement stmt(db_,
                   "INSERT OR REPLACE INTO unfinished_moves(source, source_validity, source_uid, "
                   "destination, destination_validity, copy_uid) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!stmt.ok()) return failure("note a move still to be finished");
    bind_blob(stmt, 1, move.source);
    sqlite3_bind_int64(stmt.get(), 2, move.source_validity);
    sqlite3_bind_int64(stmt.get(), 3, move.source_uid);
    bind_blob(stmt, 4, move.destination);
    sqlite3_bind_int64(stmt.get(), 5, move.destination_validity);
    sqlite3_bind_int64(stmt.get(), 6, move.copy_uid);
    if (stmt.step() != SQLITE_DONE) return failure("note a move still to be finished");
    return host::ok_status();
}

// The validity is part of the key, because a server that changes it may give the same uid to
// another message. A move noted for uid 42 under validity 7 is not found when asked for under
// validity 8, and the result is then an empty optional.
host::Result<std::optional<UnfinishedMove>> MailCache::unfinished_move(const QByteArray& source,
                                                                       quint32 source_validity,
                                                                       quint32 source_uid) {
    Statement stmt(db_,
                   "SELECT destination, destination_validity, copy_uid FROM unfinished_moves "
                   "WHERE source = ?1 AND source_validity = ?2 AND source_uid = ?3");
    if (!stmt.ok()) return host::Error{failure("read a move still to be finished").error()};
    bind_blob(stmt, 1, source);
    sqlite3_bind_int64(stmt.get(), 2, source_validity);
    sqlite3_bind_int64(stmt.get(), 3, source_uid);
    const int rc = stmt.step();
    if (rc == SQLITE_DONE) return std::optional<UnfinishedMove>();
    if (rc != SQLITE_ROW) return host::Error{failure("read a move still to be finished").error()};
    sqlite3_stmt* s = stmt.get();
    return std::optional<UnfinishedMove>(
        UnfinishedMove{source, source_validity, source_uid, blob(s, 0),
                       quint32(sqlite3_column_int64(s, 1)), quint32(sqlite3_column_int64(s, 2))});
}

// Validity is left out of the condition, so records of this source and uid go whatever validity
// they were noted under. Having nothing to delete is also a success.
host::Status MailCache::forget_unfinished_move(const QByteArray& source, quint32 source_uid) {
    Statement stmt(db_, "DELETE FROM unfinished_moves WHERE source = ?1 AND source_uid = ?2");
    if (!stmt.ok()) return failure("forget a finished move");
    bind_blob(stmt, 1, source);
    sqlite3_bind_int64(stmt.get(), 2, source_uid);
    if (stmt.step() != SQLITE_DONE) return failure("forget a finished move");
    return host::ok_status();
}

}  // namespace mail::cache
