/*
 * Document records are turned into SQLite rows and back here, and the document's reads are
 * answered from those rows. Writing uses bind_value and to_db; reading goes through read_map_row
 * and read_list_row, which check column types before they trust a row. StoredRecords keeps
 * prepared statements on a connection it does not own, runs them through read_rows and passes the
 * outcome to checked, which remembers and logs a failure. stored_records reads the root once
 * before handing a source out, and scan_clock walks both tables for the greatest operation
 * counter.
 */
#include "host/core/document/stored_records.h"

#include <functional>
#include <string>

#include "host/core/log.h"
#include "host/core/sqlite_statement.h"

namespace host::persist {

using namespace host::crdt;
using sqlite::Statement;

namespace {

// These numbers are stored in the file, so an existing one must keep its meaning; column_value
// rejects a number it does not know.
enum Kind : int { kDeleted = 0, kBool = 1, kInt = 2, kText = 3, kMapRef = 4, kListRef = 5 };

}  // namespace

// SQLite integers are signed, so the top bit is flipped to keep the unsigned order: 0 becomes the
// smallest signed value and 2^63 becomes 0. Comparisons made in SQL, such as which write is newer
// or which objects lie in a range, depend on this. The same flip in from_db undoes it.
std::int64_t to_db(std::uint64_t v) {
    return std::int64_t(v ^ (std::uint64_t(1) << 63));
}
std::uint64_t from_db(std::int64_t v) {
    return std::uint64_t(v) ^ (std::uint64_t(1) << 63);
}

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
        // The bytes are not copied: the value must stay alive and unchanged until the statement
        // has been stepped.
        sqlite3_bind_blob(stmt, value_column, text->data(), int(text->size()), SQLITE_STATIC);
    } else if (auto* ref = std::get_if<ObjRef>(&value)) {
        sqlite3_bind_int(stmt, kind_column, ref->kind == ObjKind::Map ? kMapRef : kListRef);
        // The id itself is not stored in either case. Any id other than op must equal the place_id
        // of the record's object, key and kind, or reading would yield a different object.
        if (ref->id == op)
            sqlite3_bind_null(stmt, value_column);
        else
            sqlite3_bind_int(stmt, value_column, 1);
    } else {
        sqlite3_bind_int(stmt, kind_column, kDeleted);
        sqlite3_bind_null(stmt, value_column);
    }
}

namespace {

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
            // For a zero-length value SQLite returns a null pointer with size 0. The size is asked
            // for after the pointer, so that it describes the bytes just fetched.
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

// SQLite would silently convert text or null to a number, so the stored types are checked before
// values are read.
bool columns_are_integers(sqlite3_stmt* stmt, std::initializer_list<int> columns) {
    for (int c : columns)
        if (sqlite3_column_type(stmt, c) != SQLITE_INTEGER) return false;
    return true;
}

// The readers address columns by position, so the order is fixed: object 0 and 1, key 2, operation
// 3 and 4, kind 5, value 6.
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
    // Object, key and operation must be filled in first, because a reference's id is derived from
    // them.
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
    // A row that read refuses ends the loop without another step, so success needs both
    // well-formed rows and a final SQLITE_DONE. The reset then frees the statement for new
    // bindings and ends its hold on the database.
    int step = SQLITE_DONE;
    bool shaped = true;
    while (shaped && (step = stmt.step()) == SQLITE_ROW)
        shaped = read(stmt.get());
    const bool ok = shaped && step == SQLITE_DONE;
    stmt.reset();
    return ok;
}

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
          list_(db, (std::string(kListColumns) + " WHERE list_c=?1 AND list_a=?2").c_str()),
          range_(db, (std::string(kMapColumns) +
                      " WHERE (obj_c, obj_a) >= (?1, ?2) AND (obj_c, obj_a) <= (?3, ?4) ORDER BY "
                      "obj_c, obj_a, key")
                         .c_str()) {}

    bool ready() const { return one_.ok() && some_.ok() && list_.ok() && range_.ok(); }
    const QString& last_error() const { return last_error_; }

    // A missing record is not a failure: the result is true and out stays empty. The primary key
    // allows at most one row.
    bool map_record(ObjId obj, std::string_view key, std::optional<MapRecord>& out) override {
        out.reset();
        bind_id(one_.get(), 1, obj);
        // The key is bound without a copy, so it must outlive this call; the next call binds its
        // own before stepping.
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
        // A limit of 0 asks for all records, which SQLite expresses as a negative LIMIT.
        sqlite3_bind_int64(some_.get(), 3, limit == 0 ? -1 : std::int64_t(limit));
        return checked(read_rows(some_, [&out](sqlite3_stmt* s) {
            MapRecord record;
            if (!read_map_row(s, record)) return false;
            out.push_back(std::move(record));
            return true;
        }));
    }

    // Rows are handed over as they are read, so some may have been delivered before a failure is
    // returned. The callback must not call this method or map_records, since they share some_ and
    // would rebind it in the middle of the loop.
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

    // objs must be in ascending order: its ends bound the query and next only moves forward. A
    // repeated object could be delivered twice if the pass stops early.
    bool objects_records(const std::vector<ObjId>& objs,
                         const std::function<void(MapRecord&&)>& each) override {
        if (objs.empty()) return true;
        // One pass over the rows between the first object and the last, unless
        // that range holds many more rows than theirs: then the pass stops at
        // the end of an object and the rest are read one by one.
        const std::size_t budget = 8 * objs.size() + 64;
        std::size_t next = 0;  // the first object not read whole yet
        std::size_t rows = 0;
        bool stopped = false;
        std::optional<ObjId> current;
        bind_id(range_.get(), 1, objs.front());
        bind_id(range_.get(), 3, objs.back());
        const bool read = read_rows(range_, [&](sqlite3_stmt* s) {
            if (!columns_are_integers(s, {0, 1})) return false;
            const ObjId obj = column_op(s, 0);
            if (obj != current) {
                // The object just left is now complete, and next must move past it before the
                // budget test. With objects 3 and 7 wanted and the pass stopping at the first row
                // of 5, next already points to 7, so 3 is not delivered again.
                if (current && next < objs.size() && objs[next] == *current) ++next;
                // Two wanted objects give a budget of 8 * 2 + 64 = 80 rows. It is tested only on
                // the first row of an object, so an object of 200 rows is still read whole and the
                // pass stops at the one after it.
                if (++rows > budget) {
                    stopped = true;
                    return false;
                }
                // Wanted objects without rows are skipped here, as the query has already gone
                // beyond them.
                while (next < objs.size() && objs[next] < obj)
                    ++next;
                current = obj;
            } else {
                ++rows;
            }
            if (next >= objs.size() || objs[next] != obj) return true;
            MapRecord record;
            if (!read_map_row(s, record)) return false;
            each(std::move(record));
            return true;
        });
        // Stopping on budget also makes read_rows return false, so the flag tells it apart from a
        // real failure.
        if (!read && !stopped) return checked(false);
        if (!stopped) return true;
        for (; next < objs.size(); ++next)
            if (!each_map_record(objs[next], each)) return false;
        return true;
    }

    // The query promises no order; each record's after says where its item belongs.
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
        // Calls may nest, and only the first tries to open a transaction. If one is already open
        // on the connection, reading_ stays false and end_reads leaves that one alone.
        if (depth_++ == 0 && sqlite3_get_autocommit(db_))
            reading_ = exec(db_, "BEGIN") == SQLITE_OK;
    }
    void end_reads() override {
        if (depth_ == 0 || --depth_ > 0) return;
        // Store::write may have committed the read transaction already, so autocommit is tested
        // again before the COMMIT.
        if (reading_ && !sqlite3_get_autocommit(db_)) exec(db_, "COMMIT");
        reading_ = false;
    }

  private:
    bool checked(bool ok) {
        if (ok) return true;
        // A row refused by a reader leaves no SQLite error behind, so a plain OK, DONE or ROW code
        // here means the shape was wrong.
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

    // Not owned: whoever closes the connection has to destroy this source first, as its statements
    // use it.
    sqlite3* db_;
    Statement one_;
    Statement some_;
    Statement list_;
    Statement range_;
    QString last_error_;
    int logged_ = 0;
    bool reading_ = false;
    int depth_ = 0;
};

}  // namespace

// Empty tables give 0. Map operations with counters 4 and 9 and a list item with counter 7 give 9.
// One malformed row fails the whole scan, which makes it a check of the records too.
host::Result<std::uint64_t> scan_clock(sqlite3* db) {
    std::uint64_t clock = 0;
    Statement maps(db, kMapColumns);
    Statement lists(db, kListColumns);
    if (!maps.ok() || !lists.ok()) return host::Error{sqlite::error_text(db)};
    const bool maps_shaped = read_rows(maps, [&clock](sqlite3_stmt* s) {
        MapRecord record;
        if (!read_map_row(s, record)) return false;
        clock = std::max(clock, record.op.counter);
        return true;
    });
    if (!maps_shaped) return host::Error{"a map record of the wrong shape"};
    const bool lists_shaped = read_rows(lists, [&clock](sqlite3_stmt* s) {
        ListRecord record;
        if (!read_list_row(s, record)) return false;
        clock = std::max(clock, record.elem.counter);
        return true;
    });
    if (!lists_shaped) return host::Error{"a list record of the wrong shape"};
    return clock;
}

host::Result<std::unique_ptr<Source>> stored_records(sqlite3* db) {
    auto source = std::make_unique<StoredRecords>(db);
    if (!source->ready()) return host::Error{sqlite::error_text(db)};
    std::vector<MapRecord> root;
    // The root's rows are read only to test them and are then dropped.
    if (!source->map_records(kRoot, 0, root)) return host::Error{source->last_error()};
    return std::unique_ptr<Source>(std::move(source));
}

}  // namespace host::persist
