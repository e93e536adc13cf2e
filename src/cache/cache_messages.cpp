// The messages of the cache: headers, flags and bodies, each change one
// transaction, the word index kept in step by the schema's triggers.
#include <sqlite3.h>

#include <QStringEncoder>
#include <algorithm>

#include "cache/cache_rows.h"
#include "cache/mail_cache.h"
#include "cache/words.h"
#include "host/core/sqlite_statement.h"

namespace mail::cache {

using host::sqlite::Statement;

namespace {

// Headers are staged in a temporary table and moved into messages by one
// statement: the word index (a virtual table the triggers feed) writes out what
// it gathered at the end of every statement, so a statement per message would
// write index segments once a message, which costs more than the rest of the
// insert together.
const char* const kStaging = R"sql(
CREATE TEMP TABLE IF NOT EXISTS incoming(uid INTEGER, flags TEXT, seen INTEGER, modseq INTEGER,
  internal_date INTEGER, size INTEGER, subject TEXT, sender TEXT, recipients TEXT, cc TEXT,
  date INTEGER, message_id TEXT, in_reply_to TEXT, refs TEXT, snippet TEXT, has_attachments INTEGER,
  words_subject TEXT, words_people TEXT);
DELETE FROM incoming;
)sql";

// Numbering starts at ?2 because bind_header fills ?2 to ?19, one for each of the 18 columns of
// incoming, in table order. The mailbox id is not staged; it enters once, as ?1 of kUpsert.
const char* const kStage = R"sql(
INSERT INTO incoming VALUES (?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17,
  ?18, ?19)
)sql";

// "WHERE true" tells the parser that ON CONFLICT belongs to the INSERT.
const char* const kUpsert = R"sql(
INSERT INTO messages(mailbox_id, uid, flags, seen, modseq, internal_date, size, subject, sender,
  recipients, cc, date, message_id, in_reply_to, refs, snippet, has_attachments, words_subject,
  words_people)
SELECT ?1, uid, flags, seen, modseq, internal_date, size, subject, sender, recipients, cc, date,
  message_id, in_reply_to, refs, snippet, has_attachments, words_subject, words_people
FROM incoming WHERE true ORDER BY rowid
ON CONFLICT(mailbox_id, uid) DO UPDATE SET
  flags = excluded.flags, seen = excluded.seen, modseq = excluded.modseq,
  internal_date = excluded.internal_date, size = excluded.size, subject = excluded.subject,
  sender = excluded.sender, recipients = excluded.recipients, cc = excluded.cc,
  date = excluded.date, message_id = excluded.message_id, in_reply_to = excluded.in_reply_to,
  refs = excluded.refs, snippet = excluded.snippet, has_attachments = excluded.has_attachments,
  words_subject = excluded.words_subject, words_people = excluded.words_people
)sql";

// The 16 columns stand in the order header_of reads them, so a change here needs the same change
// there. The uid breaks ties between equal dates, which gives the rows one fixed order and keeps
// neighbouring pages from repeating or skipping a message while the mailbox is unchanged.
const char* const kPage = R"sql(
SELECT uid, flags, seen, modseq, internal_date, size, subject, sender, recipients, cc, date,
  message_id, in_reply_to, refs, snippet, has_attachments
FROM messages WHERE mailbox_id = ?1
ORDER BY internal_date DESC, uid DESC LIMIT ?2 OFFSET ?3
)sql";

// The text is fetched before its length, because sqlite3_column_text may convert the value and the
// byte count has to be that of the UTF-8 form. A NULL column gives a null pointer with length 0,
// hence an empty string.
QString text_of(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

// The texts of one staged row in UTF-8, the database's own encoding, written
// into one buffer that is kept from row to row. Handed over as UTF-16, each
// text would be converted by SQLite a character at a time into a buffer of its
// own: a fifth of what storing a batch of headers costs.
class Utf8Row {
  public:
    // Room for texts of this many UTF-16 units in all, before the first bind:
    // the bound texts point into the buffer until the step.
    void start(qsizetype units) {
        // One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs 4 for its two
        // units, so 10 units fit in 30 bytes. The extra byte keeps the buffer from being empty
        // when all the texts are. The full size is set here because growing the buffer later could
        // move texts that are already bound.
        buffer_.resize(3 * units + 1);
        used_ = 0;
    }
    // utf16 of a null string is an empty one, and so is this: the columns are NOT NULL.
    void bind(sqlite3_stmt* s, int index, const QString& text) {
        // Each text is appended behind the one before, and SQLite gets only a pointer and a
        // length. SQLITE_STATIC means it makes no copy, so the buffer must stay untouched until
        // the statement has been stepped. The pointer is not null even for an empty text, which is
        // therefore stored as '' and not as NULL.
        char* begin = buffer_.data() + used_;
        char* end = encoder_.appendToBuffer(begin, text);
        sqlite3_bind_text(s, index, begin, int(end - begin), SQLITE_STATIC);
        used_ = end - buffer_.data();
    }

  private:
    QByteArray buffer_;
    qsizetype used_ = 0;
    // Stateless, because one encoder serves unrelated texts: half a surrogate pair at the end of
    // one must not be carried over into the next.
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
};

// The header as parameters ?2 to ?19 of kStage; the row's texts live in row
// until the step.
void bind_header(sqlite3_stmt* s, const CachedHeader& h, const QString& subject_words,
                 const QString& people_words, Utf8Row& row) {
    // This list has to name exactly the 11 texts bound below, since their summed length is all the
    // room the buffer gets. A text bound but not listed here could be written past its end.
    const QString* texts[] = {&h.flags,   &h.subject,     &h.from,        &h.to,
                              &h.cc,      &h.message_id,  &h.in_reply_to, &h.references,
                              &h.snippet, &subject_words, &people_words};
    qsizetype units = 0;
    for (const QString* t : texts)
        units += t->size();
    row.start(units);
    sqlite3_bind_int64(s, 2, h.uid);
    row.bind(s, 3, h.flags);
    sqlite3_bind_int(s, 4, h.seen ? 1 : 0);
    // The unsigned value is stored in SQLite's signed 64-bit integer, and header_of casts it back,
    // so values above the signed range come back unchanged, although SQL would compare them as
    // negative.
    sqlite3_bind_int64(s, 5, std::int64_t(h.modseq));
    sqlite3_bind_int64(s, 6, h.internal_date);
    sqlite3_bind_int64(s, 7, h.size);
    const QString* shown[] = {&h.subject, &h.from, &h.to, &h.cc};
    for (int i = 0; i < 4; ++i)
        row.bind(s, 8 + i, *shown[i]);
    sqlite3_bind_int64(s, 12, h.date);
    row.bind(s, 13, h.message_id);
    row.bind(s, 14, h.in_reply_to);
    row.bind(s, 15, h.references);
    row.bind(s, 16, h.snippet);
    sqlite3_bind_int(s, 17, h.has_attachments ? 1 : 0);
    row.bind(s, 18, subject_words);
    row.bind(s, 19, people_words);
}

}  // namespace

QString column_text(sqlite3_stmt* stmt, int column) {
    return text_of(stmt, column);
}

// Reads 16 consecutive columns starting at first, so a query may put columns of its own in front:
// the listing passes 1, while page and header pass 0. Columns are found by position alone, and a
// query with another order would fill the wrong fields without any error.
CachedHeader header_of(sqlite3_stmt* s, int first) {
    const auto text = [s, first](int column) { return column_text(s, first + column); };
    CachedHeader h;
    h.uid = quint32(sqlite3_column_int64(s, first + 0));
    h.flags = text(1);
    h.seen = sqlite3_column_int(s, first + 2) != 0;
    h.modseq = quint64(sqlite3_column_int64(s, first + 3));
    h.internal_date = sqlite3_column_int64(s, first + 4);
    h.size = sqlite3_column_int64(s, first + 5);
    h.subject = text(6);
    h.from = text(7);
    h.to = text(8);
    h.cc = text(9);
    h.date = sqlite3_column_int64(s, first + 10);
    h.message_id = text(11);
    h.in_reply_to = text(12);
    h.references = text(13);
    h.snippet = text(14);
    h.has_attachments = sqlite3_column_int(s, first + 15) != 0;
    return h;
}

// Stages the headers, moves them into messages with one statement and records the state reached,
// all in one transaction, so the state is not stored without the headers it speaks for. An empty
// list skips the staging but still writes the state, if one is given.
host::Status MailCache::upsert_headers(const QByteArray& mailbox,
                                       const std::vector<CachedHeader>& headers,
                                       const std::optional<MailboxState>& reached) {
    return in_transaction([&]() -> host::Status {
        auto id = mailbox_id(mailbox);
        if (!id) return host::Error{id.error()};
        if (!headers.empty()) {
            // The temporary table lives as long as the connection, so a later call finds it
            // already there and the script's DELETE clears whatever it holds. This has to run
            // before kStage is prepared, as preparing a statement that names a missing table
            // fails.
            if (sqlite3_exec(db_, kStaging, nullptr, nullptr, nullptr) != SQLITE_OK) {
                return failure("store message headers");
            }
            Statement stage(db_, kStage);
            if (!stage.ok()) return failure("store message headers");
            Utf8Row row;
            for (const CachedHeader& h : headers) {
                const QString subject = subject_words(h.subject), people = people_words(h);
                bind_header(stage.get(), h, subject, people, row);
                if (stage.step() != SQLITE_DONE) return failure("store message headers");
                // The statement must be reset before it takes the next row. Its old bindings still
                // point into the row buffer, which is harmless only because bind_header binds
                // every parameter again before the next step.
                stage.reset();
            }
            // A uid already in the mailbox is updated in place: the row keeps its id, to which a
            // stored body is tied, and its words_body, which the update does not name. If a uid
            // occurs twice in the batch, rows are taken in staging order and the later one wins.
            Statement upsert(db_, kUpsert);
            if (!upsert.ok()) return failure("store message headers");
            sqlite3_bind_int64(upsert.get(), 1, id.value());
            if (upsert.step() != SQLITE_DONE) return failure("store message headers");
            if (sqlite3_exec(db_, "DELETE FROM incoming", nullptr, nullptr, nullptr) != SQLITE_OK) {
                return failure("store message headers");
            }
        }
        if (reached) return write_state(id.value(), *reached);
        return host::ok_status();
    });
}

// Writes the body's search words into the message row and the raw bytes into bodies, in one
// transaction, so neither is kept without the other. RETURNING id both proves that the message
// exists and gives the key for the second table.
host::Status MailCache::store_body(const QByteArray& mailbox, quint32 uid, const QByteArray& raw,
                                   const QString& text) {
    return in_transaction([&]() -> host::Status {
        auto id = mailbox_id(mailbox);
        if (!id) return host::Error{id.error()};
        Statement words(db_,
                        "UPDATE messages SET words_body = ?3 WHERE mailbox_id = ?1 AND uid = ?2 "
                        "RETURNING id");
        if (!words.ok()) return failure("store a message body");
        sqlite3_bind_int64(words.get(), 1, id.value());
        sqlite3_bind_int64(words.get(), 2, uid);
        words.bind(3, body_words(text));
        const int rc = words.step();
        // Finishing without a row means that the update matched nothing. A body needs its message,
        // so this is an error and no header is made up for it.
        if (rc == SQLITE_DONE) {
            return host::Error{QString("the mail cache has no message %1 in %2 to add a body to")
                                   .arg(uid)
                                   .arg(QString::fromUtf8(mailbox))};
        }
        if (rc != SQLITE_ROW) return failure("store a message body");
        const std::int64_t message = sqlite3_column_int64(words.get(), 0);
        // Mailbox and uid together are unique, as the upsert's conflict target requires, so a
        // second row cannot come and this step has to finish the statement.
        if (words.step() != SQLITE_DONE) return failure("store a message body");
        Statement body(db_, "INSERT OR REPLACE INTO bodies(message, raw) VALUES (?1, ?2)");
        if (!body.ok()) return failure("store a message body");
        sqlite3_bind_int64(body.get(), 1, message);
        // An empty body is stored as a zero-length blob, not as NULL, and the 64-bit call takes
        // the size without narrowing it to int.
        sqlite3_bind_blob64(body.get(), 2, raw.constData() ? raw.constData() : "",
                            sqlite3_uint64(raw.size()), SQLITE_TRANSIENT);
        if (body.step() != SQLITE_DONE) return failure("store a message body");
        return host::ok_status();
    });
}

// An empty optional means either that the message is not cached or that it has no stored body, as
// the join gives no row in both cases. A stored body of zero length comes back as a present but
// empty array.
host::Result<std::optional<QByteArray>> MailCache::body(const QByteArray& mailbox, quint32 uid) {
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    Statement stmt(db_,
                   "SELECT b.raw FROM bodies AS b JOIN messages AS m ON m.id = b.message "
                   "WHERE m.mailbox_id = ?1 AND m.uid = ?2");
    if (!stmt.ok()) return host::Error{failure("read a message body").error()};
    sqlite3_bind_int64(stmt.get(), 1, id.value());
    sqlite3_bind_int64(stmt.get(), 2, uid);
    const int rc = stmt.step();
    if (rc == SQLITE_DONE) return std::optional<QByteArray>();
    if (rc != SQLITE_ROW) return host::Error{failure("read a message body").error()};
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt.get(), 0));
    return std::optional<QByteArray>(QByteArray(data, sqlite3_column_bytes(stmt.get(), 0)));
}

// Applies the whole batch in one transaction. A uid that is not cached matches no row, which still
// counts as done, so updates for unknown messages are passed over silently.
host::Status MailCache::update_flags(const QByteArray& mailbox,
                                     const std::vector<FlagUpdate>& updates) {
    return in_transaction([&]() -> host::Status {
        auto id = mailbox_id(mailbox);
        if (!id) return host::Error{id.error()};
        Statement stmt(db_,
                       "UPDATE messages SET flags = ?3, seen = ?4, modseq = ?5 "
                       "WHERE mailbox_id = ?1 AND uid = ?2");
        if (!stmt.ok()) return failure("update flags");
        for (const FlagUpdate& u : updates) {
            sqlite3_bind_int64(stmt.get(), 1, id.value());
            sqlite3_bind_int64(stmt.get(), 2, u.uid);
            stmt.bind(3, u.flags);
            sqlite3_bind_int(stmt.get(), 4, u.seen ? 1 : 0);
            sqlite3_bind_int64(stmt.get(), 5, std::int64_t(u.modseq));
            if (stmt.step() != SQLITE_DONE) return failure("update flags");
            stmt.reset();
        }
        return host::ok_status();
    });
}

// Removes the batch in one transaction with one prepared statement. Uids that are not cached are
// no error, so repeating a removal does no harm.
host::Status MailCache::remove_uids(const QByteArray& mailbox, const std::vector<quint32>& uids) {
    return in_transaction([&]() -> host::Status {
        auto id = mailbox_id(mailbox);
        if (!id) return host::Error{id.error()};
        Statement stmt(db_, "DELETE FROM messages WHERE mailbox_id = ?1 AND uid = ?2");
        if (!stmt.ok()) return failure("remove messages");
        for (const quint32 uid : uids) {
            sqlite3_bind_int64(stmt.get(), 1, id.value());
            sqlite3_bind_int64(stmt.get(), 2, uid);
            if (stmt.step() != SQLITE_DONE) return failure("remove messages");
            stmt.reset();
        }
        return host::ok_status();
    });
}

host::Status MailCache::drop_messages(const QByteArray& mailbox) {
    return in_transaction([&]() -> host::Status {
        auto id = mailbox_id(mailbox);
        if (!id) return host::Error{id.error()};
        Statement stmt(db_, "DELETE FROM messages WHERE mailbox_id = ?1");
        if (!stmt.ok()) return failure("drop a mailbox's messages");
        sqlite3_bind_int64(stmt.get(), 1, id.value());
        if (stmt.step() != SQLITE_DONE) return failure("drop a mailbox's messages");
        // The state goes back to its default in the same transaction, so the cache cannot keep a
        // sync position for messages it no longer holds.
        return write_state(id.value(), MailboxState{});
    });
}

host::Result<std::vector<CachedHeader>> MailCache::page(const QByteArray& mailbox,
                                                        std::int64_t offset, std::int64_t limit) {
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    Statement stmt(db_, kPage);
    if (!stmt.ok()) return host::Error{failure("read messages").error()};
    sqlite3_bind_int64(stmt.get(), 1, id.value());
    // SQLite takes a negative LIMIT as no limit at all, so without the clamp a limit of -1 would
    // read the whole mailbox; here it gives an empty page. Offset 50 with limit 25 gives the 51st
    // to 75th newest messages, and an offset past the end gives an empty list.
    sqlite3_bind_int64(stmt.get(), 2, std::max<std::int64_t>(limit, 0));
    sqlite3_bind_int64(stmt.get(), 3, std::max<std::int64_t>(offset, 0));
    std::vector<CachedHeader> out;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW)
        out.push_back(header_of(stmt.get(), 0));
    // The loop also ends on an error, so the rows gathered so far are returned only if the
    // statement ran to its end.
    if (rc != SQLITE_DONE) return host::Error{failure("read messages").error()};
    return out;
}

host::Result<MailboxCounts> MailCache::counts(const QByteArray& mailbox) {
    auto id = mailbox_id(mailbox);
    if (!id) return host::Error{id.error()};
    // Two counts of ranges of messages_unread, which read no column: a third of
    // the time of one pass summing seen (5 ms at 100,000 messages).
    Statement stmt(db_,
                   "SELECT (SELECT count(*) FROM messages WHERE mailbox_id = ?1), "
                   "(SELECT count(*) FROM messages WHERE mailbox_id = ?1 AND seen = 0)");
    if (!stmt.ok()) return host::Error{failure("count messages").error()};
    sqlite3_bind_int64(stmt.get(), 1, id.value());
    // A SELECT without FROM gives exactly one row, even for an empty mailbox, where both counts
    // are 0, so anything but a row is a failure.
    if (stmt.step() != SQLITE_ROW) return host::Error{failure("count messages").error()};
    return MailboxCounts{sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1)};
}

}  // namespace mail::cache
