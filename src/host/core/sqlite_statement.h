#pragma once

// Small helpers over SQLite's C interface, shared by the document store and
// the search catalogue: the database's last error as text, a prepared
// statement that finalises itself, and the one number a query or pragma gives.

#include <sqlite3.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace host::sqlite {

inline QString error_text(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK && stmt_; }
    sqlite3_stmt* get() { return stmt_; }
    int step() { return sqlite3_step(stmt_); }
    // Ready to run again with new values.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // SQLite keeps its own copy of the text.
    void bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

// The first column of the first row, or none when the query fails or is empty.
inline std::optional<std::int64_t> query_int(sqlite3* db, const char* sql) {
    Statement stmt(db, sql);
    if (!stmt.ok() || stmt.step() != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(stmt.get(), 0);
}

}  // namespace host::sqlite
