// Sent messages waiting to be filed in the server's Sent mailbox, and looking
// a message up by its Message-ID. The sent copy is the one thing here that is
// not yet on the server: it stays until an APPEND succeeds, so a send that was
// delivered is never lost from Sent because filing it failed.
#include <sqlite3.h>

#include "cache/mail_cache.h"
#include "host/core/sqlite_statement.h"

namespace mail::cache {

using host::sqlite::Statement;

// Queues one message as a new row; equal messages are not detected, so two calls give two rows.
// The id and attempts in `sent` are ignored: the table assigns the id and starts attempts at 0.
host::Status MailCache::add_pending_append(const PendingAppend& sent) {
    Statement stmt(db_,
                   "INSERT INTO pending_appends(raw, flags, queued_at, answers, forwards) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!stmt.ok()) return failure("keep a sent message for filing");
    const QByteArray& raw = sent.raw;
    // A null pointer would bind SQL NULL, which the NOT NULL column refuses, so "" takes its place
    // and an empty message is stored as a zero-length blob.
    sqlite3_bind_blob64(stmt.get(), 1, raw.constData() ? raw.constData() : "",
                        sqlite3_uint64(raw.size()), SQLITE_TRANSIENT);
    stmt.bind(2, sent.flags);
    sqlite3_bind_int64(stmt.get(), 3, sent.queued_at);
    stmt.bind(4, sent.answers);
    stmt.bind(5, sent.forwards);
    if (stmt.step() != SQLITE_DONE) return failure("keep a sent message for filing");
    return host::ok_status();
}

// Reads the whole queue into memory, raw bytes included. Rows emptied by note_pending_append_filed
// are listed too: a caller tells them by their empty raw and must not append them again.
host::Result<std::vector<PendingAppend>> MailCache::pending_appends() {
    Statement stmt(
        db_,
        "SELECT id, raw, flags, queued_at, attempts, answers, forwards FROM pending_appends "
        "ORDER BY id");
    if (!stmt.ok()) return host::Error{failure("read the sent messages to file").error()};
    std::vector<PendingAppend> out;
    int rc = SQLITE_ROW;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        PendingAppend p;
        p.id = sqlite3_column_int64(s, 0);
        // SQLite owns the blob's memory and may reuse it at the next step, so the bytes are copied
        // into the QByteArray here.
        p.raw = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                           sqlite3_column_bytes(s, 1));
        p.flags = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)),
                                    sqlite3_column_bytes(s, 2));
        p.queued_at = sqlite3_column_int64(s, 3);
        p.attempts = sqlite3_column_int(s, 4);
        p.answers = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 5)),
                                      sqlite3_column_bytes(s, 5));
        p.forwards = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 6)),
                                       sqlite3_column_bytes(s, 6));
        out.push_back(std::move(p));
    }
    // The loop also ends on an error. Without this check, a list cut short would pass for the
    // whole queue.
    if (rc != SQLITE_DONE) return host::Error{failure("read the sent messages to file").error()};
    return out;
}

// With `filed` the row goes; otherwise it stays for another try, so attempts 2 becomes 3 and both
// mark lists are emptied. An id that matches no row changes nothing and still gives ok.
host::Status MailCache::finish_pending_append(std::int64_t id, bool filed) {
    // An attempt that reached the server set the marks: they are not set twice.
    Statement stmt(db_, filed ? "DELETE FROM pending_appends WHERE id = ?1"
                              : "UPDATE pending_appends SET attempts = attempts + 1, answers = '', "
                                "forwards = '' WHERE id = ?1");
    if (!stmt.ok()) return failure("note a filed sent message");
    sqlite3_bind_int64(stmt.get(), 1, id);
    if (stmt.step() != SQLITE_DONE) return failure("note a filed sent message");
    return host::ok_status();
}

// Empties raw with X'' because the column is NOT NULL. The row stays in the queue with its answers
// and forwards until finish_pending_append is called with `filed` true.
host::Status MailCache::note_pending_append_filed(std::int64_t id) {
    Statement stmt(db_, "UPDATE pending_appends SET raw = X'' WHERE id = ?1");
    if (!stmt.ok()) return failure("note a filed sent message");
    sqlite3_bind_int64(stmt.get(), 1, id);
    if (stmt.step() != SQLITE_DONE) return failure("note a filed sent message");
    return host::ok_status();
}

host::Result<std::vector<MessagePlace>> MailCache::places_of(const QString& message_id) {
    QString bare = message_id.trimmed();
    // Takes off one outer pair: "<a@b>" has size 5, so mid(1, 3) gives "a@b". "<>" becomes empty
    // and is caught by the next check.
    if (bare.startsWith('<') && bare.endsWith('>')) bare = bare.mid(1, bare.size() - 2);
    // An empty id would match every message stored without a Message-ID, so it finds nothing
    // instead.
    if (bare.isEmpty()) return std::vector<MessagePlace>{};
    Statement stmt(db_,
                   "SELECT mailboxes.name, messages.uid FROM messages JOIN mailboxes ON "
                   "mailboxes.id = messages.mailbox_id WHERE messages.message_id IN (?1, ?2) "
                   "ORDER BY messages.uid DESC");
    if (!stmt.ok()) return host::Error{failure("look a message up").error()};
    stmt.bind(1, bare);
    // Stored ids may have their brackets or not, so both forms are looked for. A message filed in
    // several mailboxes gives one place for each.
    stmt.bind(2, '<' + bare + '>');
    std::vector<MessagePlace> out;
    int rc = SQLITE_ROW;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        out.push_back({QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                                  sqlite3_column_bytes(s, 0)),
                       quint32(sqlite3_column_int64(s, 1))});
    }
    if (rc != SQLITE_DONE) return host::Error{failure("look a message up").error()};
    return out;
}

}  // namespace mail::cache
