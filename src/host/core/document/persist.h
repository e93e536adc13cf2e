#pragma once

// Persistence of the host's CRDT document in one SQLite database (write-ahead
// log, full synchronisation): every committed transaction is one database
// transaction, so it is on disk before commit returns and survives a crash
// whole. Opening reads only the root's records; the rest are read on demand.
// A file that is damaged or belongs to another program is reported and never
// rewritten: what opening does not see, a check of the whole file run on
// another thread finds before the first write.

#include <QString>
#include <future>
#include <memory>
#include <optional>

#include "host/core/document/crdt.h"
#include "host/core/result.h"

struct sqlite3;

namespace host::persist {

// The mail document's file name inside data_root().
inline constexpr const char* kMailDocumentFile = "mail-document.sqlite3";

class Store {
  public:
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The document; its committed transactions and merges are written here.
    crdt::Document& document() { return *doc_; }
    const QString& path() const { return path_; }

  private:
    friend host::Result<std::unique_ptr<Store>> open(const QString& path);
    Store() = default;
    host::Status write(const crdt::Change& change);

    QString path_;
    // The whole-file check: empty when the file is sound, else the reason.
    std::future<QString> check_;
    std::optional<QString> damage_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<crdt::Document> doc_;
};

// Opens the database at path, creating it (and its folder) when it does not
// exist, and loads the document.
host::Result<std::unique_ptr<Store>> open(const QString& path);
// Opens data_root()/mail-document.sqlite3.
host::Result<std::unique_ptr<Store>> open_default();

}  // namespace host::persist
