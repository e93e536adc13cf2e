#include "host/core/document/persist.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <tuple>
#include <vector>

#include "host/core/document/stored_records.h"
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

// The primary keys carry the merge rules. A map has one row per object and key, so a later write
// replaces the earlier one. A list has one row per element, and a removed element stays as a row
// with deleted set. The value columns have no declared type, because the kind decides what they
// hold.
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

using sqlite::query_int;
using sqlite::Statement;

host::Error damaged(const QString& path, const QString& detail) {
    return host::Error{QString("The mail document %1 is damaged or is not a database (%2); it "
                               "was left untouched.")
                           .arg(path, detail)};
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
    const auto clock = scan_clock(db);
    if (!clock) return abandon(damaged(path, clock.error()));
    if (!store_clock(db, clock.value()) ||
        exec(db, QString("PRAGMA user_version=%1").arg(kSchemaVersion).toUtf8().constData()) !=
            SQLITE_OK ||
        exec(db, "COMMIT") != SQLITE_OK)
        return abandon(host::Error{QString("The mail document %1 could not be brought up to "
                                           "date: %2; it was left as it was.")
                                       .arg(path, sqlite::error_text(db))});
    return host::ok_status();
}

// The records of a connection this source owns: it closes it when it goes.
class OwnConnection final : public Source {
  public:
    OwnConnection(sqlite3* db, std::unique_ptr<Source> records)
        : db_(db), records_(std::move(records)) {}
    ~OwnConnection() override {
        records_.reset();
        sqlite3_close_v2(db_);
    }
    bool map_record(ObjId obj, std::string_view key, std::optional<MapRecord>& out) override {
        return records_->map_record(obj, key, out);
    }
    bool map_records(ObjId obj, std::size_t limit, std::vector<MapRecord>& out) override {
        return records_->map_records(obj, limit, out);
    }
    bool each_map_record(ObjId obj, const std::function<void(MapRecord&&)>& each) override {
        return records_->each_map_record(obj, each);
    }
    bool objects_records(const std::vector<ObjId>& objs,
                         const std::function<void(MapRecord&&)>& each) override {
        return records_->objects_records(objs, each);
    }
    bool list_records(ObjId list, std::vector<ListRecord>& out) override {
        return records_->list_records(list, out);
    }
    bool everything(Change& out) override { return records_->everything(out); }
    void begin_reads() override { records_->begin_reads(); }
    void end_reads() override { records_->end_reads(); }

  private:
    sqlite3* db_;
    std::unique_ptr<Source> records_;
};

// A replica that only reads the database at native, through a connection of
// its own (for another thread); none when the file cannot be opened so. It
// never writes: it has no sink.
std::unique_ptr<crdt::Document> reader_of(const QByteArray& native) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    auto records = stored_records(db);
    if (!records) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Its actor and clock matter only to writes, which it never makes.
    return std::make_unique<crdt::Document>(
        1, std::make_unique<OwnConnection>(db, std::move(records).value()), 0);
}

}  // namespace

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
        // In the order of the table, so that a large change walks its pages
        // once instead of jumping between them (and through the page cache)
        // record by record; the greatest write wins whatever the order.
        std::vector<const MapRecord*> in_order;
        in_order.reserve(change.maps.size());
        for (const auto& record : change.maps)
            in_order.push_back(&record);
        std::sort(in_order.begin(), in_order.end(), [](const MapRecord* a, const MapRecord* b) {
            return std::tie(a->obj, a->key) < std::tie(b->obj, b->key);
        });
        for (const MapRecord* stored : in_order) {
            const MapRecord& record = *stored;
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
    auto source = stored_records(db);
    if (!source) return damaged(path, source.error());
    store->doc_ = std::make_unique<crdt::Document>(actor, std::move(source).value(), clock);
    crdt::Document& doc = *store->doc_;

    store->check_ = std::async(std::launch::async, check_whole_file, native);
    Store* raw = store.get();
    doc.set_sink([raw](const Change& change) { return raw->write(change); });
    doc.set_reader_opener([native] { return reader_of(native); });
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
