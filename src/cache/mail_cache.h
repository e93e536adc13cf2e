#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cache/cache_types.h"
#include "host/core/result.h"

struct sqlite3;

namespace mail::cache {

// One account's local copy of its server mailboxes: the folder listing with
// roles, each mailbox's synchronisation state, every message's headers and
// flags, bodies once fetched, and a word index over subject, people and body
// kept in step by the same transactions.
//
// It holds copies of server data only; the mail document stays the record of
// what the user did. A file that is damaged, of another program or of a newer
// version is set aside (renamed, never deleted) and a fresh cache made, to be
// filled again from the server. Every change is one transaction: a crash
// leaves each change whole or absent. Used by one thread at a time (a folder
// sync hands it to a writer thread while headers arrive); other processes may
// read the same file at the same time (write-ahead log).
class MailCache {
  public:
    // The cache of an account under the XDG data folder, its file named by a hash
    // of the account id, so no address appears in a path.
    static host::Result<std::unique_ptr<MailCache>> open_for_account(const QString& account_id);
    static host::Result<std::unique_ptr<MailCache>> open_file(const QString& path);
    // "<data>/cache/<hash>.sqlite3" for the account; none when no home is known.
    static std::optional<QString> account_path(const QString& account_id);

    ~MailCache();
    MailCache(const MailCache&) = delete;
    MailCache& operator=(const MailCache&) = delete;

    // Where the file found at opening was moved to, when it had to be set aside.
    const std::optional<QString>& set_aside() const { return set_aside_; }

    // The listing replaces the last one: mailboxes the server no longer lists
    // go, with their messages; those it still lists keep their state.
    host::Status store_folders(const std::vector<CachedFolder>& folders);
    host::Result<std::vector<CachedFolder>> folders();

    // None for a mailbox never listed.
    host::Result<std::optional<MailboxState>> mailbox_state(const QByteArray& mailbox);
    host::Status set_mailbox_state(const QByteArray& mailbox, const MailboxState& state);

    // Adds or replaces the messages (by UID), and when given records the state
    // the mailbox reached with them, in one transaction: UIDNEXT never runs
    // ahead of the headers stored.
    host::Status upsert_headers(const QByteArray& mailbox, const std::vector<CachedHeader>& headers,
                                const std::optional<MailboxState>& reached = std::nullopt);
    // The raw message, and its text (decoded by the caller) for the word index.
    host::Status store_body(const QByteArray& mailbox, quint32 uid, const QByteArray& raw,
                            const QString& text);
    host::Result<std::optional<QByteArray>> body(const QByteArray& mailbox, quint32 uid);
    host::Status update_flags(const QByteArray& mailbox, const std::vector<FlagUpdate>& updates);
    host::Status remove_uids(const QByteArray& mailbox, const std::vector<quint32>& uids);
    // Every message of the mailbox goes, and its state is reset: what the
    // server does when it changes UIDVALIDITY.
    host::Status drop_messages(const QByteArray& mailbox);

    // For synchronisation (cache_sync.cpp).
    // Every message's UID and flags, in ascending UID order.
    host::Result<std::vector<FlagUpdate>> uid_flags(const QByteArray& mailbox);
    // Removes every message whose UID lies in one of the closed ranges, without
    // expanding them: "1:4294967295" is one statement. Gives how many it removed.
    host::Result<std::int64_t> remove_uid_ranges(
        const QByteArray& mailbox, const std::vector<std::pair<quint32, quint32>>& ranges);
    // Those of the newest `limit` messages that have no body yet, newest first,
    // with their sizes.
    host::Result<std::vector<std::pair<quint32, std::int64_t>>> missing_bodies(
        const QByteArray& mailbox, std::int64_t limit);
    // The preview a decoded body gives a message's header.
    host::Status set_preview(const QByteArray& mailbox, quint32 uid, const QString& snippet,
                             bool has_attachments);

    // Newest first (internal date, then UID).
    host::Result<std::vector<CachedHeader>> page(const QByteArray& mailbox, std::int64_t offset,
                                                 std::int64_t limit);
    host::Result<MailboxCounts> counts(const QByteArray& mailbox);
    // Messages holding every word of the query (the last one also as a prefix),
    // newest first, at most limit; in one mailbox when it is given.
    host::Result<std::vector<CacheHit>> search(const QString& query, std::int64_t limit,
                                               const std::optional<QByteArray>& mailbox = {});
    // For a search on the server (cache_search.cpp): search's hits in one
    // mailbox with their headers, and the headers of those of `uids` it holds.
    host::Result<std::vector<FoundHeader>> search_headers(const QString& query, std::int64_t limit,
                                                          const QByteArray& mailbox);
    host::Result<std::vector<FoundHeader>> headers_of(const QByteArray& mailbox,
                                                      const std::vector<quint32>& uids);

    // Sent messages not yet filed on the server (cache_pending.cpp), oldest
    // first (the id is given here). finish_pending_append drops one that was
    // filed, or counts a failed attempt, whose connection set the marks.
    host::Status add_pending_append(const PendingAppend& sent);
    host::Result<std::vector<PendingAppend>> pending_appends();
    host::Status finish_pending_append(std::int64_t id, bool filed);
    // The copy is in Sent but its marks are still to be set: the row keeps
    // them, without the message, so the next try only sets the marks.
    host::Status note_pending_append_filed(std::int64_t id);
    // Messages a sync skipped because their answers could not be used
    // (cache_skipped.cpp): noting one again counts another try; skipped()
    // lists those of this UIDVALIDITY tried fewer times than the bound.
    host::Status note_skipped(const QByteArray& mailbox, quint32 uid_validity,
                              const std::vector<quint32>& uids);
    host::Result<std::vector<quint32>> skipped(const QByteArray& mailbox, quint32 uid_validity,
                                               int fewer_tries_than);
    host::Status forget_skipped(const QByteArray& mailbox, const std::vector<quint32>& uids);
    // Moves still to be finished (cache_moves.cpp): one per original, noted
    // before the original is removed and forgotten once it was; none for an
    // original of another UIDVALIDITY.
    host::Status note_unfinished_move(const UnfinishedMove& move);
    host::Result<std::optional<UnfinishedMove>> unfinished_move(const QByteArray& source,
                                                                quint32 source_validity,
                                                                quint32 source_uid);
    host::Status forget_unfinished_move(const QByteArray& source, quint32 source_uid);
    // Where the cache holds messages with this Message-ID (with or without its
    // angle brackets), highest UID first.
    host::Result<std::vector<MessagePlace>> places_of(const QString& message_id);
    // For the engine's answers from the cache (cache_listing.cpp).
    // When the mailbox last agreed with the server, in seconds since the epoch;
    // none when it never did.
    host::Result<std::optional<std::int64_t>> synced_at(const QByteArray& mailbox);
    host::Status set_synced_at(const QByteArray& mailbox, std::int64_t seconds);
    // Every message of the mailbox, newest first (internal date, then UID), in
    // one pass over its index, each handed to `each` as it is read. With
    // `skip_elsewhere`, a message whose Message-ID a message of another mailbox
    // playing a role also has is left out: All Mail holds every message, and
    // those the account files elsewhere are listed there.
    using OnListed = std::function<void(CachedHeader&&, bool has_body)>;
    host::Status each_header(const QByteArray& mailbox, bool skip_elsewhere, const OnListed& each);
    // One message's header; none when the cache does not hold it.
    host::Result<std::optional<CachedHeader>> header(const QByteArray& mailbox, quint32 uid);

  private:
    MailCache(sqlite3* db, std::optional<QString> set_aside);
    host::Status in_transaction(const std::function<host::Status()>& work);
    host::Result<std::int64_t> mailbox_id(const QByteArray& mailbox);
    host::Status write_state(std::int64_t id, const MailboxState& state);
    host::Status failure(const QString& what);

    sqlite3* db_;
    std::optional<QString> set_aside_;
};

}  // namespace mail::cache
