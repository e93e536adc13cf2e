#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "cache/cache_types.h"
#include "protocol/imap/response.h"

namespace mail::sync {

// The attributes a synchronisation asks for with each message's headers.
QByteArray header_items(bool with_modseq);
// The same with the whole message.
QByteArray body_items(bool with_modseq);

// One message of a synchronisation's UID FETCH answer, as the cache keeps it.
struct SyncedMessage {
    cache::CachedHeader header;
    std::optional<QByteArray> body;  // BODY[] when asked for and kept
    bool body_skipped = false;       // sent, but over the size kept
    bool has_flags = false;
    bool has_envelope = false;
};

// "* n FETCH (...)" as a message; none for other responses and for answers
// without a valid UID, which cannot be put anywhere. Parts that are malformed
// are left empty: one odd attribute never costs the message.
std::optional<SyncedMessage> synced_message(imap::Response& response);

// The flags as stored: the server's words joined by spaces; seen when \Seen is
// among them (in any case).
cache::FlagUpdate flag_update(quint32 uid, const imap::Value& flags, quint64 modseq);

// Snippet and attachments from the whole message, for the list.
void add_preview(cache::CachedHeader& header, const QByteArray& raw, QString* text = nullptr);

}  // namespace mail::sync
