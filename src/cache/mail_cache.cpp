/*
 * Opens an account's SQLite cache and keeps its table of mailboxes: the folder listing and the
 * synchronisation state of each. The methods share one connection, db_, which the object owns
 * until its destructor closes it. Changes run as a callback inside in_transaction, names become
 * row ids through mailbox_id, and SQLite errors become messages through failure. Setting a state
 * creates no row, so the mailbox must already be in the table, as store_folders puts it there.
 */
#include "cache/mail_cache.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>

#include "cache/cache_file.h"
#include "host/core/paths.h"
#include "host/core/sqlite_statement.h"

namespace mail::cache {

using host::sqlite::Statement;

namespace {

// Hex digits of the account id's hash kept in the file name: 128 bits, far from
// any collision between one person's accounts.
constexpr qsizetype kNameDigits = 32;

// A NULL column yields a null pointer and a count of 0, which becomes a null QString rather than
// an error.
QString text_of(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

// SQLite returns a null pointer for a zero-length blob; with the length 0 that makes an empty
// QByteArray.
QByteArray blob_of(sqlite3_stmt* stmt, int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    return QByteArray(data, sqlite3_column_bytes(stmt, column));
}

void bind_blob(Statement& stmt, int index, const QByteArray& bytes) {
    // A zero-length blob must still be a blob, not NULL.
    sqlite3_bind_blob(stmt.get(), index, bytes.constData() ? bytes.constData() : "",
                      int(bytes.size()), SQLITE_TRANSIENT);
}

}  // namespace

// Ids that differ only in case or in outer spaces share a file: " Work " and "work" both hash as
// "work". Of the 64 hex digits of SHA-256 the first kNameDigits are kept. Changing any of these
// steps would give existing accounts a new, empty cache.
std::optional<QString> MailCache::account_path(const QString& account_id) {
    const auto root = host::data_root();
    if (!root) return std::nullopt;
    // Addresses differ only in case for the same mailbox in practice; one cache
    // serves them all.
    const QByteArray hash = QCryptographicHash::hash(account_id.trimmed().toLower().toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(kNameDigits);
    return QDir(*root).filePath("cache/" + QString::fromLatin1(hash) + ".sqlite3");
}

host::Result<std::unique_ptr<MailCache>> MailCache::open_for_account(const QString& account_id) {
    const auto path = account_path(account_id);
    if (!path) return host::Error{"no home folder is known to keep the mail cache in"};
    return open_file(*path);
}

host::Result<std::unique_ptr<MailCache>> MailCache::open_file(const QString& path) {
    auto opened = open_cache_file(path);
    if (!opened) return host::Error{opened.error()};
    // The constructor is private, so std::make_unique cannot reach it. From here the new object
    // owns the connection.
    return std::unique_ptr<MailCache>(new MailCache(opened.value().db, opened.value().set_aside));
}

MailCache::MailCache(sqlite3* db, std::optional<QString> set_aside)
    : db_(db), set_aside_(std::move(set_aside)) {}

MailCache::~MailCache() {
    sqlite3_close(db_);
}

// Always an error. The text comes from the connection, which remembers only its latest failure, so
// call this before another SQLite call replaces it. Methods that return a Result wrap its error()
// again.
host::Status MailCache::failure(const QString& what) {
    return host::Error{"the mail cache could not " + what + ": " + host::sqlite::error_text(db_)};
}

// Commits when work succeeds and rolls back when it fails. IMMEDIATE takes the write lock at the
// start, so work does not read first and then find that another writer holds the lock. SQLite does
// not nest BEGIN, so work must not call a method that itself uses in_transaction.
host::Status MailCache::in_transaction(const std::function<host::Status()>& work) {
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return failure("start a change");
    }
    host::Status done = work();
    if (done && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        done = failure("save a change");
    }
    // Also reached when COMMIT fails, which can leave the transaction open and make the next BEGIN
    // fail. The error text was taken before this, so ROLLBACK cannot overwrite it.
    if (!done) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return done;
}

// Names are compared as blobs, byte for byte; SQLite never treats a blob as equal to text, so the
// name must be bound as a blob. An unknown name is an error here, while mailbox_state answers it
// with an empty optional.
host::Result<std::int64_t> MailCache::mailbox_id(const QByteArray& mailbox) {
    Statement find(db_, "SELECT id FROM mailboxes WHERE name = ?1");
    if (!find.ok()) return host::Error{failure("read its mailboxes").error()};
    bind_blob(find, 1, mailbox);
    const int rc = find.step();
    if (rc == SQLITE_ROW) return sqlite3_column_int64(find.get(), 0);
    if (rc != SQLITE_DONE) return host::Error{failure("read its mailboxes").error()};
    return host::Error{"the mail cache has no mailbox " + QString::fromUtf8(mailbox)};
}

host::Status MailCache::store_folders(const std::vector<CachedFolder>& folders) {
    return in_transaction([&]() -> host::Status {
        // The temporary table lives as long as the connection, so names left by an earlier call
        // must be cleared first.
        if (sqlite3_exec(db_,
                         "CREATE TEMP TABLE IF NOT EXISTS listed(name BLOB PRIMARY KEY);"
                         "DELETE FROM listed;",
                         nullptr, nullptr, nullptr) != SQLITE_OK) {
            return failure("store the folder list");
        }
        // An upsert keeps the existing row, and with it the id that messages refer to and the
        // state columns, which are not named here. Replacing the row would lose both.
        Statement upsert(
            db_,
            "INSERT INTO mailboxes(name, display_name, delimiter, attributes, role, "
            "position) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(name) DO UPDATE SET "
            "display_name = excluded.display_name, delimiter = excluded.delimiter, "
            "attributes = excluded.attributes, role = excluded.role, "
            "position = excluded.position");
        Statement listed(db_, "INSERT OR IGNORE INTO listed(name) VALUES (?1)");
        if (!upsert.ok() || !listed.ok()) return failure("store the folder list");
        std::int64_t position = 0;
        // A name listed twice is no error: the later entry wins. For A, B, A the positions end as
        // B 1 and A 2, and the second A is ignored in the temporary table.
        for (const CachedFolder& f : folders) {
            bind_blob(upsert, 1, f.name);
            upsert.bind(2, f.display_name);
            upsert.bind(3, f.delimiter);
            upsert.bind(4, f.attributes);
            upsert.bind(5, f.role);
            sqlite3_bind_int64(upsert.get(), 6, position++);
            bind_blob(listed, 1, f.name);
            if (upsert.step() != SQLITE_DONE || listed.step() != SQLITE_DONE) {
                return failure("store the folder list");
            }
            upsert.reset();
            listed.reset();
        }
        // Bodies go with their messages (ON DELETE CASCADE), index entries by trigger.
        const char* const forget =
            "DELETE FROM messages WHERE mailbox_id IN "
            "(SELECT id FROM mailboxes WHERE name NOT IN (SELECT name FROM listed));"
            "DELETE FROM mailboxes WHERE name NOT IN (SELECT name FROM listed);";
        // Messages go first, because their mailbox ids can no longer be looked up once the mailbox
        // rows are gone. An empty listing therefore removes every mailbox and message.
        if (sqlite3_exec(db_, forget, nullptr, nullptr, nullptr) != SQLITE_OK) {
            return failure("forget the folders the server no longer lists");
        }
        return host::ok_status();
    });
}

host::Result<std::vector<CachedFolder>> MailCache::folders() {
    Statement stmt(db_,
                   "SELECT name, display_name, delimiter, attributes, role FROM mailboxes "
                   "ORDER BY position");
    if (!stmt.ok()) return host::Error{failure("read its folders").error()};
    std::vector<CachedFolder> out;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        out.push_back({blob_of(s, 0), text_of(s, 1), text_of(s, 2), text_of(s, 3), text_of(s, 4)});
    }
    if (rc != SQLITE_DONE) return host::Error{failure("read its folders").error()};
    return out;
}

host::Result<std::optional<MailboxState>> MailCache::mailbox_state(const QByteArray& mailbox) {
    Statement stmt(db_,
                   "SELECT uid_validity, uid_next, highest_modseq FROM mailboxes WHERE name = ?1");
    if (!stmt.ok()) return host::Error{failure("read a mailbox's state").error()};
    bind_blob(stmt, 1, mailbox);
    const int rc = stmt.step();
    // No row is a valid answer, not a failure: the mailbox is not in the table.
    if (rc == SQLITE_DONE) return std::optional<MailboxState>();
    if (rc != SQLITE_ROW) return host::Error{failure("read a mailbox's state").error()};
    sqlite3_stmt* s = stmt.get();
    return std::optional<MailboxState>(MailboxState{quint32(sqlite3_column_int64(s, 0)),
                                                    quint32(sqlite3_column_int64(s, 1)),
                                                    quint64(sqlite3_column_int64(s, 2))});
}

// Takes a row id and opens no transaction, so that it can run inside one its caller has begun. An
// id without a row changes nothing and still returns ok.
host::Status MailCache::write_state(std::int64_t id, const MailboxState& state) {
    Statement stmt(db_,
                   "UPDATE mailboxes SET uid_validity = ?2, uid_next = ?3, highest_modseq = ?4 "
                   "WHERE id = ?1");
    if (!stmt.ok()) return failure("record a mailbox's state");
    sqlite3_bind_int64(stmt.get(), 1, id);
    sqlite3_bind_int64(stmt.get(), 2, state.uid_validity);
    sqlite3_bind_int64(stmt.get(), 3, state.uid_next);
    // SQLite integers are signed. A value above the signed range is stored as negative, and the
    // cast back in mailbox_state restores it.
    sqlite3_bind_int64(stmt.get(), 4, std::int64_t(state.highest_modseq));
    if (stmt.step() != SQLITE_DONE) return failure("record a mailbox's state");
    return host::ok_status();
}

host::Status MailCache::set_mailbox_state(const QByteArray& mailbox, const MailboxState& state) {
    // The lookup and the update share one transaction, so no other process can remove the mailbox
    // between them.
    return in_transaction([&]() -> host::Status {
        auto id = mailbox_id(mailbox);
        if (!id) return host::Error{id.error()};
        return write_state(id.value(), state);
    });
}

}  // namespace mail::cache
