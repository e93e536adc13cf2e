#pragma once
// Reading message rows, shared by the files of the cache that select them.

#include <QString>

#include "cache/cache_types.h"

struct sqlite3_stmt;

namespace mail::cache {

// The columns header_of reads, in its order, for "SELECT <these> FROM messages".
inline constexpr char kHeaderColumns[] =
    "uid, flags, seen, modseq, internal_date, size, subject, sender, recipients, cc, date, "
    "message_id, in_reply_to, refs, snippet, has_attachments";

QString column_text(sqlite3_stmt* stmt, int column);
// The header in the row's columns from `first` on, in kHeaderColumns order.
CachedHeader header_of(sqlite3_stmt* stmt, int first);

}  // namespace mail::cache
