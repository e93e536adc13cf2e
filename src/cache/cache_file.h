#pragma once

#include <QString>
#include <optional>

#include "host/core/result.h"

struct sqlite3;

namespace mail::cache {

// An open cache database with the current schema, and where a file found
// unusable was moved to.
struct OpenedFile {
    sqlite3* db = nullptr;
    std::optional<QString> set_aside;
};

// Opens the file (creating it and its folder), checks it is a cache of ours of
// this version, and otherwise moves it and its log files aside and starts a
// fresh one. Checks only what opening can check cheaply, so a start costs the
// same however large the cache is.
host::Result<OpenedFile> open_cache_file(const QString& path);

}  // namespace mail::cache
