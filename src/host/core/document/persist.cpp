#include "host/core/document/persist.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

#include "host/core/log.h"
#include "host/core/paths.h"
#include "host/core/sqlite_statement.h"

namespace host::persist {

namespace {

using namespace host::crdt;

// "Mail" in ASCII: marks the database as ours in its header.
constexpr int kApplicationId = 0x4d61696c;
// 1: the records. 2: the greatest operation counter is kept in meta, so that
// opening reads no record it is not asked for.
constexpr int kSchemaVersion = 2;

enum Kind : int { kDeleted = 0, kBool = 1, kInt = 2, kText = 3, kMapRef = 4, kListRef = 5 };

const char* const kSchema = R"sql(
CREATE TABLE meta(name TEXT PRIMARY KEY, value) WITHOUT ROWID;
CREATE TABLE map_records(
  obj_c INTEGER NOT NULL, obj_a INTEGER NOT NULL, key BLOB NOT NULL,
  op_c INTEGER NOT NULL, op_a INTEGER NOT NULL, kind INTEGER NOT NULL, value,
  PRIMARY KEY(obj_c, obj_a, key)) WITHOUT ROWID;
CREATE TABLE list_records(
  list_c INTEGER NOT NULL, list_a INTEGER NOT NULL, elem_c INTEGER NOT NULL,
  elem_a INTEGER NOT NULL, after_c INTEGER NOT NULL, after_a INTEGER NOT NULL,
  kind INTEGER NOT NULL, value, deleted INTEGER NOT NULL,
  PRIMARY KEY(list_c, list_a, elem_c, elem_a)) WITHOUT ROWID;
)sql";

// Unsigned 64-bit values are stored offset by 2^63 so that SQLite's signed
// order is their order.
std::int64_t to_db(std::uint64_t v) {
    return std::int64_t(v ^ (std::uint64_t(1) << 63));
}
std::uint64_t from_db(std::int64_t v) {
    return std::uint64_t(v) ^ (std::uint64_t(1) << 63);
}

using sqlite::query_int;
using sqlite::Statement;

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// An object reference stores no value when the object is named by the write
// that made it, and 1 when it is named by its place.
void bind_value(sqlite3_stmt* stmt, int kind_column, const Value& value, OpId op) {
    const int value_column = kind_column + 1;
    if (auto* flag = std::get_if<bool>(&value)) {
        sqlite3_bind_int(stmt, kind_column, kBool);
        sqlite3_bind_int(stmt, value_column, *flag ? 1 : 0);
    } else if (auto* number = std::get_if<std::int64_t>(&value)) {
        sqlite3_bind_int(stmt, kind_column, kInt);
        sqlite3_bind_int64(stmt, value_column, *number);
    } else if (auto* text = std::get_if<std::string>(&value)) {
        sqlite3_bind_int(stmt, kind_column, kText);
        sqlite3_bind_blob(stmt, value_column, text->data(), int(text->size()), SQLITE_STATIC);
    } else if (auto* ref = std::get_if<ObjRef>(&value)) {
        sqlite3_bind_int(stmt, kind_column, ref->kind == ObjKind::Map ? kMapRef : kListRef);
        if (ref->id == op)
            sqlite3_bind_null(stmt, value_column);
        else
            sqlite3_bind_int(stmt, value_column, 1);
    } else {
        sqlite3_bind_int(stmt, kind_column, kDeleted);
        sqlite3_bind_null(stmt, value_column);
    }
}

// Reads a value stored by bind_value; none when the row is not one we wrote.
std::optional<Value> column_value(sqlite3_stmt* stmt, int kind_column, OpId op, ObjId obj,
                                  const std::string& key) {
    if (sqlite3_column_type(stmt, kind_column) != SQLITE_INTEGER) return std::nullopt;
    const int value_column = kind_column + 1;
    const int type = sqlite3_column_type(stmt, value_column);
    switch (sqlite3_column_int64(stmt, kind_column)) {
        case kDeleted:
            return Value(Deleted{});
        case kBool:
            if (type != SQLITE_INTEGER) return std::nullopt;
            return Value(sqlite3_column_int64(stmt, value_column) != 0);
        case kInt:
            if (type != SQLITE_INTEGER) return std::nullopt;
            return Value(std::int64_t(sqlite3_column_int64(stmt, value_column)));
        case kText: {
            if (type != SQLITE_BLOB && type != SQLITE_TEXT) return std::nullopt;
            const void* data = sqlite3_column_blob(stmt, value_column);
            const int size = sqlite3_column_bytes(stmt, value_column);
            return Value(std::string(static_cast<const char*>(data), std::size_t(size)));
        }
        case kMapRef:
        case kListRef: {
            const ObjKind kind =
                sqlite3_column_int64(stmt, kind_column) == kMapRef ? ObjKind::Map : ObjKind::List;
            if (type == SQLITE_NULL) return Value(ObjRef{kind, op});
            if (type == SQLITE_INTEGER && sqlite3_column_int64(stmt, value_column) == 1)
                return Value(ObjRef{kind, place_id(obj, key, kind)});
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

OpId column_op(sqlite3_stmt* stmt, int first) {
    return {from_db(sqlite3_column_int64(stmt, first)),
            from_db(sqlite3_column_int64(stmt, first + 1))};
}

bool columns_are_integers(sqlite3_stmt* stmt, std::initializer_list<int> columns) {
    for (int c : columns)
        if (sqlite3_column_type(stmt, c) != SQLITE_INTEGER) return false;
    return true;
}

host::Error damaged(const QString& path, const QString& detail) {
    return host::Error{QString("The mail document %1 is damaged or is not a database (%2); it "
                               "was left untouched.")
                           .arg(path, detail)};
}

const char* const kMapColumns =
    "SELECT obj_c, obj_a, key, op_c, op_a, kind, value FROM map_records";
const char* const kListColumns =
    "SELECT list_c, list_a, elem_c, elem_a, after_c, after_a, kind, value, deleted FROM "
    "list_records";

// A row of kMapColumns; false when it is not one we wrote.
bool read_map_row(sqlite3_stmt* s, MapRecord& record) {
    if (!columns_are_integers(s, {0, 1, 3, 4}) ||
        (sqlite3_column_type(s, 2) != SQLITE_BLOB && sqlite3_column_type(s, 2) != SQLITE_TEXT))
        return false;
    record.obj = column_op(s, 0);
    const void* key = sqlite3_column_blob(s, 2);
    record.key.assign(static_cast<const char*>(key), std::size_t(sqlite3_column_bytes(s, 2)));
    record.op = column_op(s, 3);
    auto value = column_value(s, 5, record.op, record.obj, record.key);
    if (!value) return false;
    record.value = std::move(*value);
    return true;
}

// A row of kListColumns; false when it is not one we wrote.
bool read_list_row(sqlite3_stmt* s, ListRecord& record) {
    if (!columns_are_integers(s, {0, 1, 2, 3, 4, 5, 8})) return false;
    record.list = column_op(s, 0);
    record.elem = column_op(s, 2);
    record.after = column_op(s, 4);
    auto value = column_value(s, 6, record.elem, record.list, {});
    if (!value) return false;
    record.value = std::move(*value);
    record.deleted = sqlite3_column_int64(s, 8) != 0;
    return true;
}

void bind_id(sqlite3_stmt* s, int first, ObjId id) {
    sqlite3_bind_int64(s, first, to_db(id.counter));
    sqlite3_bind_int64(s, first + 1, to_db(id.actor));
}

// Runs a bound statement to its end, reading each row with read; the statement
// is reset for its next use either way.
template <class Row>
bool read_rows(Statement& stmt, Row&& read) {
    int step = SQLITE_DONE;
    bool shaped = true;
    while (shaped && (step = stmt.step()) == SQLITE_ROW)
        shaped = read(stmt.get());
    const bool ok = shaped && step == SQLITE_DONE;
    stmt.reset();
    return ok;
}

// Raises the stored clock to at least counter (another process may have
// raised it further).
bool store_clock(sqlite3* db, std::uint64_t counter) {
    Statement stmt(db, R"sql(
INSERT INTO meta(name, value) VALUES('clock', ?1)
ON CONFLICT(name) DO UPDATE SET value = max(value, excluded.value))sql");
    if (!stmt.ok()) return false;
    sqlite3_bind_int64(stmt.get(), 1, to_db(counter));
    return stmt.step() == SQLITE_DONE;
}

// Checks every page of the file through a connection of its own; empty when
// the file is sound.
QString check_whole_file(const QByteArray& native) {
    sqlite3* db = nullptr;
    QString found;
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        found = db ? sqlite::error_text(db) : QString("the file could not be opened");
    } else {
        sqlite3_busy_timeout(db, 5000);
        Statement stmt(db, "PRAGMA quick_check");
        int step = stmt.ok() ? stmt.step() : SQLITE_ERROR;
        if (step != SQLITE_ROW) {
            found = sqlite::error_text(db);
        } else {
            const auto* text = sqlite3_column_text(stmt.get(), 0);
            const QString first = text ? QString::fromUtf8(reinterpret_cast<const char*>(text))
                                       : QString("no answer");
            if (first != "ok") found = first;
        }
    }
    sqlite3_close_v2(db);
    return found;
}

// Brings a file of schema 1 to schema 2 in one transaction: checks every
// record (as opening schema 1 did), then stores the clock. A record of the
// wrong shape leaves the file untouched.
host::Status migrate_from_1(sqlite3* db, const QString& path) {
    if (exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return damaged(path, sqlite::error_text(db));
    auto abandon = [db](host::Error error) -> host::Status {
        exec(db, "ROLLBACK");
        return error;
    };
    std::uint64_t clock = 0;
    Statement maps(db, kMapColumns);
    Statement lists(db, kListColumns);
    if (!maps.ok() || !lists.ok()) return abandon(damaged(path, sqlite::error_text(db)));
    const bool maps_shaped = read_rows(maps, [&clock](sqlite3_stmt* s) {
        MapRecord record;
        if (!read_map_row(s, record)) return false;
        clock = std::max(clock, record.op.counter);
        return true;
    });
    if (!maps_shaped) return abandon(damaged(path, "a map record of the wrong shape"));
    const bool lists_shaped = read_rows(lists, [&clock](sqlite3_stmt* s) {
        ListRecord record;
        if (!read_list_row(s, record)) return false;
        clock = std::max(clock, record.elem.counter);
        return true;
    });
    if (!lists_shaped) return abandon(damaged(path, "a list record of the wrong shape"));
    if (!store_clock(db, clock) ||
        exec(db, QString("PRAGMA user_version=%1").arg(kSchemaVersion).toUtf8().constData()) !=
            SQLITE_OK ||
        exec(db, "COMMIT") != SQLITE_OK)
        return abandon(host::Error{QString("The mail document %1 could not be brought up to "
                                           "date: %2; it was left as it was.")
                                       .arg(path, sqlite::error_text(db))});
    return host::ok_status();
}

}  // namespace

// The document's records, read by key from the database. A read that fails
// or meets a row we did not write reports it (the document then refuses the
// transaction it belongs to) and is logged, the first few times.
class StoredRecords final : public Source {
  public:
    explicit StoredRecords(sqlite3* db)
        : db_(db),
          one_(db, (std::string(kMapColumns) + " WHERE obj_c=?1 AND obj_a=?2 AND key=?3").c_str()),
          some_(db,
                (std::string(kMapColumns) + " WHERE obj_c=?1 AND obj_a=?2 ORDER BY key LIMIT ?3")
                    .c_str()),
          list_(db, (std::string(kListColumns) + " WHERE list_c=?1 AND list_a=?2").c_str()) {}

    bool ready() const { return one_.ok() && some_.ok() && list_.ok(); }
    const QString& last_error() const { return last_error_; }

    bool map_record(ObjId obj, std::string_view key, std::optional<MapRecord>& out) override {
        out.reset();
        bind_id(one_.get(), 1, obj);
        sqlite3_bind_blob(one_.get(), 3, key.data(), int(key.size()), SQLITE_STATIC);
        return checked(read_rows(one_, [&out](sqlite3_stmt* s) {
            MapRecord record;
            if (!read_map_row(s, record)) return false;
            out = std::move(record);
            return true;
        }));
    }

    bool map_records(ObjId obj, std::size_t limit, std::vector<MapRecord>& out) override {
        out.clear();
        bind_id(some_.get(), 1, obj);
        sqlite3_bind_int64(some_.get(), 3, limit == 0 ? -1 : std::int64_t(limit));
        return checked(read_rows(some_, [&out](sqlite3_stmt* s) {
            MapRecord record;
            if (!read_map_row(s, record)) return false;
            out.push_back(std::move(record));
            return true;
        }));
    }

    bool each_map_record(ObjId obj, const std::function<void(MapRecord&&)>& each) override {
        bind_id(some_.get(), 1, obj);
        sqlite3_bind_int64(some_.get(), 3, -1);
        return checked(read_rows(some_, [&each](sqlite3_stmt* s) {
            MapRecord record;
            if (!read_map_row(s, record)) return false;
            each(std::move(record));
            return true;
        }));
    }

    bool list_records(ObjId list, std::vector<ListRecord>& out) override {
        out.clear();
        bind_id(list_.get(), 1, list);
        return checked(read_rows(list_, [&out](sqlite3_stmt* s) {
            ListRecord record;
            if (!read_list_row(s, record)) return false;
            out.push_back(std::move(record));
            return true;
        }));
    }

    bool everything(Change& out) override {
        out = Change{};
        Statement maps(db_, kMapColumns);
        Statement lists(db_, kListColumns);
        if (!maps.ok() || !lists.ok()) return checked(false);
        return checked(read_rows(maps,
                                 [&out](sqlite3_stmt* s) {
                                     MapRecord record;
                                     if (!read_map_row(s, record)) return false;
                                     out.maps.push_back(std::move(record));
                                     return true;
                                 }) &&
                       read_rows(lists, [&out](sqlite3_stmt* s) {
                           ListRecord record;
                           if (!read_list_row(s, record)) return false;
                           out.lists.push_back(std::move(record));
                           return true;
                       }));
    }

    // A read transaction: outside one, every query takes and drops the
    // database's locks. Never open while the document writes (its reads end
    // before the sink runs).
    void begin_reads() override {
        if (depth_++ == 0 && sqlite3_get_autocommit(db_))
            reading_ = exec(db_, "BEGIN") == SQLITE_OK;
    }
    void end_reads() override {
        if (depth_ == 0 || --depth_ > 0) return;
        if (reading_ && !sqlite3_get_autocommit(db_)) exec(db_, "COMMIT");
        reading_ = false;
    }

  private:
    bool checked(bool ok) {
        if (ok) return true;
        const int code = sqlite3_errcode(db_);
        last_error_ = code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW
                          ? QString("a record of the wrong shape")
                          : sqlite::error_text(db_);
        if (logged_ < 5) {
            ++logged_;
            host::log::warn("the mail document could not be read", {{"reason", last_error_}});
        }
        return false;
    }

    sqlite3* db_;
    Statement one_;
    Statement some_;
    Statement list_;
    QString last_error_;
    int logged_ = 0;
    bool reading_ = false;
    int depth_ = 0;
};

Store::~Store() {
    // The document's reader uses the database: it goes first.
    if (doc_) doc_->set_sink(nullptr);
    doc_.reset();
    if (db_) sqlite3_close_v2(db_);
}

host::Status Store::write(const Change& change) {
    if (check_.valid()) {
        const QString found = check_.get();
        if (!found.isEmpty()) damage_ = found;
    }
    if (damage_) return damaged(path_, *damage_);
    // A read transaction left open by a reader would refuse the write's.
    if (!sqlite3_get_autocommit(db_)) exec(db_, "COMMIT");
    if (exec(db_, "BEGIN IMMEDIATE") != SQLITE_OK)
        return host::Error{"The mail document could not be saved: " + sqlite::error_text(db_)};
    auto fail = [this]() -> host::Status {
        const QString text = "The mail document could not be saved: " + sqlite::error_text(db_);
        exec(db_, "ROLLBACK");
        return host::Error{text};
    };
    {
        // A record replaces the stored one only when it is newer, so two
        // processes writing the same file still keep the greatest write.
        Statement maps(db_, R"sql(
INSERT INTO map_records(obj_c, obj_a, key, op_c, op_a, kind, value) VALUES(?1,?2,?3,?4,?5,?6,?7)
ON CONFLICT(obj_c, obj_a, key) DO UPDATE SET
  op_c = excluded.op_c, op_a = excluded.op_a, kind = excluded.kind, value = excluded.value
WHERE excluded.op_c > op_c OR (excluded.op_c = op_c AND excluded.op_a > op_a))sql");
        Statement lists(db_, R"sql(
INSERT INTO list_records(list_c, list_a, elem_c, elem_a, after_c, after_a, kind, value, deleted)
VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)
ON CONFLICT(list_c, list_a, elem_c, elem_a) DO UPDATE SET deleted = max(deleted, excluded.deleted))sql");
        if (!maps.ok() || !lists.ok()) return fail();
        for (const auto& record : change.maps) {
            sqlite3_stmt* s = maps.get();
            sqlite3_bind_int64(s, 1, to_db(record.obj.counter));
            sqlite3_bind_int64(s, 2, to_db(record.obj.actor));
            sqlite3_bind_blob(s, 3, record.key.data(), int(record.key.size()), SQLITE_STATIC);
            sqlite3_bind_int64(s, 4, to_db(record.op.counter));
            sqlite3_bind_int64(s, 5, to_db(record.op.actor));
            bind_value(s, 6, record.value, record.op);
            if (maps.step() != SQLITE_DONE) return fail();
            maps.reset();
        }
        for (const auto& record : change.lists) {
            sqlite3_stmt* s = lists.get();
            sqlite3_bind_int64(s, 1, to_db(record.list.counter));
            sqlite3_bind_int64(s, 2, to_db(record.list.actor));
            sqlite3_bind_int64(s, 3, to_db(record.elem.counter));
            sqlite3_bind_int64(s, 4, to_db(record.elem.actor));
            sqlite3_bind_int64(s, 5, to_db(record.after.counter));
            sqlite3_bind_int64(s, 6, to_db(record.after.actor));
            bind_value(s, 7, record.value, record.elem);
            sqlite3_bind_int(s, 9, record.deleted ? 1 : 0);
            if (lists.step() != SQLITE_DONE) return fail();
            lists.reset();
        }
        std::uint64_t newest = 0;
        for (const auto& record : change.maps)
            newest = std::max(newest, record.op.counter);
        for (const auto& record : change.lists)
            newest = std::max(newest, record.elem.counter);
        if (!store_clock(db_, newest)) return fail();
    }
    if (exec(db_, "COMMIT") != SQLITE_OK) return fail();
    return host::ok_status();
}

host::Result<std::unique_ptr<Store>> open(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return host::Error{QString("The mail document %1 is not a file.").arg(path)};
    if (!info.exists() && !QDir().mkpath(info.absolutePath()))
        return host::Error{
            QString("The folder for the mail document %1 could not be created.").arg(path)};

    std::unique_ptr<Store> store(new Store);
    store->path_ = path;
    const QByteArray native = QFile::encodeName(path);
    // The document is used on one thread: no locking of the connection on
    // every call (the file check has a connection of its own).
    const int rc =
        sqlite3_open_v2(native.constData(), &store->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return host::Error{QString("The mail document %1 could not be opened: %2")
                               .arg(path, store->db_ ? sqlite::error_text(store->db_)
                                                     : QString::fromUtf8(sqlite3_errstr(rc)))};
    sqlite3* db = store->db_;
    sqlite3_busy_timeout(db, 5000);
    sqlite3_extended_result_codes(db, 1);

    // Look before writing anything: reading the header fails on a file that is
    // not a database, and a database of another program has other contents.
    const auto app_id = query_int(db, "PRAGMA application_id");
    if (!app_id) return damaged(path, sqlite::error_text(db));
    const auto tables = query_int(db, "SELECT count(*) FROM sqlite_master");
    if (!tables) return damaged(path, sqlite::error_text(db));

    if (*app_id != kApplicationId) {
        if (*tables != 0)
            return host::Error{QString("The file %1 belongs to another program, not to Mail; it "
                                       "was left untouched.")
                                   .arg(path)};
        // An empty database: make it ours.
        if (exec(db, "PRAGMA journal_mode=WAL") != SQLITE_OK || exec(db, "BEGIN") != SQLITE_OK ||
            exec(db, kSchema) != SQLITE_OK ||
            exec(db, QString("PRAGMA application_id=%1; PRAGMA user_version=%2")
                         .arg(kApplicationId)
                         .arg(kSchemaVersion)
                         .toUtf8()
                         .constData()) != SQLITE_OK)
            return host::Error{QString("The mail document %1 could not be created: %2")
                                   .arg(path, sqlite::error_text(db))};
        Statement actor(db, "INSERT INTO meta(name, value) VALUES('actor', ?1)");
        crdt::Document fresh;
        sqlite3_bind_int64(actor.get(), 1, to_db(fresh.actor()));
        if (!actor.ok() || actor.step() != SQLITE_DONE || !store_clock(db, 0) ||
            exec(db, "COMMIT") != SQLITE_OK)
            return host::Error{QString("The mail document %1 could not be created: %2")
                                   .arg(path, sqlite::error_text(db))};
    }

    const auto version = query_int(db, "PRAGMA user_version");
    if (!version) return damaged(path, sqlite::error_text(db));
    if (*version > kSchemaVersion)
        return host::Error{QString("The mail document %1 was written by a newer version of Mail; "
                                   "it was left untouched.")
                               .arg(path)};
    if (*version != kSchemaVersion && *version != 1) return damaged(path, "unknown schema version");

    if (exec(db, "PRAGMA journal_mode=WAL") != SQLITE_OK ||
        exec(db, "PRAGMA synchronous=FULL") != SQLITE_OK)
        return damaged(path, sqlite::error_text(db));
    if (*version == 1)
        if (auto migrated = migrate_from_1(db, path); !migrated)
            return host::Error{migrated.error()};

    // The replica's actor id.
    std::uint64_t actor = 0;
    {
        Statement stmt(db, "SELECT value FROM meta WHERE name = 'actor'");
        if (!stmt.ok()) return damaged(path, sqlite::error_text(db));
        const int step = stmt.step();
        if (step != SQLITE_ROW || sqlite3_column_type(stmt.get(), 0) != SQLITE_INTEGER)
            return damaged(path, step == SQLITE_ROW || step == SQLITE_DONE
                                     ? "no replica id"
                                     : sqlite::error_text(db));
        actor = from_db(sqlite3_column_int64(stmt.get(), 0));
        if (actor == 0) return damaged(path, "no replica id");
    }
    std::uint64_t clock = 0;
    {
        Statement stmt(db, "SELECT value FROM meta WHERE name = 'clock'");
        if (!stmt.ok()) return damaged(path, sqlite::error_text(db));
        const int step = stmt.step();
        if (step != SQLITE_ROW || sqlite3_column_type(stmt.get(), 0) != SQLITE_INTEGER)
            return damaged(path, step == SQLITE_ROW || step == SQLITE_DONE
                                     ? "no clock"
                                     : sqlite::error_text(db));
        clock = from_db(sqlite3_column_int64(stmt.get(), 0));
    }

    // Records are read when asked for. The root's few are read now, so that
    // a file whose records are not ours is reported at once.
    auto source = std::make_unique<StoredRecords>(db);
    if (!source->ready()) return damaged(path, sqlite::error_text(db));
    std::vector<MapRecord> root;
    if (!source->map_records(kRoot, 0, root)) return damaged(path, source->last_error());
    store->doc_ = std::make_unique<crdt::Document>(actor, std::move(source), clock);
    crdt::Document& doc = *store->doc_;

    store->check_ = std::async(std::launch::async, check_whole_file, native);
    Store* raw = store.get();
    doc.set_sink([raw](const Change& change) { return raw->write(change); });
    return store;
}

host::Result<std::unique_ptr<Store>> open_default() {
    const auto root = host::data_root();
    if (!root)
        return host::Error{
            "No data folder is known for this user, so the mail document "
            "cannot be kept."};
    return open(*root + '/' + kMailDocumentFile);
}

}  // namespace host::persist
