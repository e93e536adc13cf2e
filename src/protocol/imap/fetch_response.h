#pragma once

#include <QByteArray>
#include <QDateTime>
#include <optional>
#include <vector>

#include "protocol/imap/response.h"

namespace mail::imap {

// The flags the client acts on. Flags are case-insensitive (RFC 3501), so
// "\SEEN" reads as \Seen; every other flag is dropped as it is read.
struct MessageFlags {
    bool seen = false;
    bool flagged = false;
    bool deleted = false;
};

// One message of a UID FETCH answer.
struct FetchedMessage {
    quint32 uid = 0;  // 0 when the answer carried no valid UID
    MessageFlags flags;
    std::optional<QDateTime> internal_date;  // UTC
    std::optional<QByteArray> body;          // BODY[...] when the server sent it and it was kept
    // The server sent a body too large to keep: it was read past, not kept.
    bool body_skipped = false;
    qint64 skipped_size = 0;
};

// The attributes of "* n FETCH (...)"; the body bytes are moved out of them.
FetchedMessage fetched_from(std::vector<Value>& attributes);

// "17-Jul-1996 02:44:25 -0700" as a UTC date-time; none when malformed.
std::optional<QDateTime> parse_internal_date(const QByteArray& text);
// The same as seconds since 1970 (UTC), for callers that want no QDateTime.
std::optional<qint64> internal_date_seconds(const QByteArray& text);

}  // namespace mail::imap
