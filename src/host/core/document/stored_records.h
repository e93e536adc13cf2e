#pragma once

// The rows of the mail document's database: how a record is written into one,
// and the document's reader, which reads records by key when asked.

#include <sqlite3.h>

#include <cstdint>
#include <memory>

#include "host/core/document/crdt.h"
#include "host/core/result.h"

namespace host::persist {

// Unsigned 64-bit values are stored offset by 2^63 so that SQLite's signed
// order is their order.
std::int64_t to_db(std::uint64_t v);
std::uint64_t from_db(std::int64_t v);
int exec(sqlite3* db, const char* sql);
// Binds the value's kind at kind_column and the value after it.
void bind_value(sqlite3_stmt* stmt, int kind_column, const crdt::Value& value, crdt::OpId op);

// Reads every record, checking that each is one we wrote, and gives the
// greatest operation counter; the reason when a record is not ours.
host::Result<std::uint64_t> scan_clock(sqlite3* db);

// The document's reader over db. Reads the root's records at once, so that a
// file whose records are not ours is reported at opening (with the reason).
host::Result<std::unique_ptr<crdt::Source>> stored_records(sqlite3* db);

}  // namespace host::persist
