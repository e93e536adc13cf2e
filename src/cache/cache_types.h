#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace mail::cache {

// What the server last said about a mailbox. A UIDVALIDITY of 0 means never
// synchronised; HIGHESTMODSEQ is 0 where the server has no CONDSTORE.
struct MailboxState {
    quint32 uid_validity = 0;
    quint32 uid_next = 0;
    quint64 highest_modseq = 0;
    bool operator==(const MailboxState&) const = default;
};

// One server mailbox of the account's listing, with the role it plays.
struct CachedFolder {
    QByteArray name;  // as the server sent it; what commands carry
    QString display_name;
    QString delimiter;   // empty for a flat namespace
    QString attributes;  // space-separated, as listed
    QString role;        // "inbox", "sent", ... or empty
    bool operator==(const CachedFolder&) const = default;
};

// One message's headers and state, as the server reported them.
struct CachedHeader {
    quint32 uid = 0;
    QString flags;  // space-separated, as the server sent them
    bool seen = false;
    quint64 modseq = 0;
    std::int64_t internal_date = 0;  // seconds since the epoch, UTC
    std::int64_t size = 0;           // RFC822.SIZE
    QString subject;
    QString from;
    QString to;
    QString cc;
    std::int64_t date = 0;  // the Date header, seconds since the epoch; 0 when absent
    QString message_id;
    QString in_reply_to;
    QString references;
    QString snippet;
    bool has_attachments = false;
    bool operator==(const CachedHeader&) const = default;
};

// A change of flags the server reported (FETCH FLAGS, or CONDSTORE's CHANGEDSINCE).
struct FlagUpdate {
    quint32 uid = 0;
    QString flags;
    bool seen = false;
    quint64 modseq = 0;
};

struct MailboxCounts {
    std::int64_t total = 0;
    std::int64_t unread = 0;
    bool operator==(const MailboxCounts&) const = default;
};

// A message that matched a search.
struct CacheHit {
    QByteArray mailbox;
    quint32 uid = 0;
    QString subject;
    std::int64_t internal_date = 0;
};

// A sent message kept until the server's Sent mailbox has its copy.
struct PendingAppend {
    std::int64_t id = 0;
    QByteArray raw;
    QString flags;               // the APPEND flag list's contents, "\Seen"
    std::int64_t queued_at = 0;  // seconds since the epoch
    int attempts = 0;
    // The Message-IDs of the messages it answers and forwards, while their
    // \Answered and $Forwarded marks are still to be set; empty otherwise.
    QString answers;
    QString forwards;
};

// Where a message is kept on the server.
struct MessagePlace {
    QByteArray mailbox;
    quint32 uid = 0;
    bool operator==(const MessagePlace&) const = default;
};

// A message copied into another mailbox, on a server without MOVE, whose
// original was not removed yet: a later try removes the original instead of
// copying it again, while the copy (named by COPYUID, RFC 4315) is there.
struct UnfinishedMove {
    QByteArray source;
    quint32 source_validity = 0;
    quint32 source_uid = 0;
    QByteArray destination;
    quint32 destination_validity = 0;
    quint32 copy_uid = 0;
    bool operator==(const UnfinishedMove&) const = default;
};

// A message a search named, with its headers as the cache holds them.
struct FoundHeader {
    CachedHeader header;
    bool has_body = false;  // the whole message is held too
};

}  // namespace mail::cache
