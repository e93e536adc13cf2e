#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "store/message.h"

namespace mail {

// The next value of the one process-wide revision counter; never repeats.
std::uint64_t next_collection_revision();

struct SearchResult {
    std::vector<MessageId> matches;  // newest first
    std::size_t scanned = 0;
    bool truncated = false;
};

struct MessageIdHash {
    std::size_t operator()(const MessageId& id) const;
};

// The messages the client holds for the list, in the order they were first
// inserted. Every change renews the revision, so views can tell that something
// changed by comparing numbers; an id that is not here changes nothing.
//
// Lookups go through an index of positions, so inserting a whole folder of
// 100,000 messages costs no more than one pass. Code that changes `messages`
// directly may add or remove entries (the index notices the new size and is
// rebuilt); it must not put a different message in an existing place.
struct MessageCollection {
    std::vector<MailMessage> messages;
    std::uint64_t revision = next_collection_revision();

    void renew_revision() { revision = next_collection_revision(); }

    const MailMessage* find(const MessageId& id) const;
    MailMessage* find_mut(const MessageId& id);
    bool contains(const MessageId& id) const { return find(id) != nullptr; }

    // A new id goes last; a known id is replaced in place.
    void insert(MailMessage message);
    // The same for a message the mail document is known to leave as it is
    // (RecordedStates::shown_as_recorded): the next overlay need not visit it.
    void insert_overlaid(MailMessage message);
    bool remove(const MessageId& id);
    // Removes every message the predicate picks in one pass; how many went.
    std::size_t remove_where(const std::function<bool(const MailMessage&)>& gone);
    // The new starred value, or none for an unknown id.
    std::optional<bool> toggle_starred(const MessageId& id);
    bool set_folder(const MessageId& id, FolderRole role);
    bool set_read_flag(const MessageId& id, bool read);
    // A message in Trash goes for good; any other moves to Trash.
    bool delete_message(const MessageId& id);

    // The messages of a folder, newest first (equal dates keep their order). The
    // starred folder shows every starred message that is not in Trash. With an
    // account, only the messages that belong to it (of_account).
    std::vector<const MailMessage*> folder_messages(
        FolderRole role, const std::optional<QString>& account = std::nullopt) const;
    std::size_t folder_count(FolderRole role) const;
    std::size_t unread_count(FolderRole role) const;

    // Case-insensitive search over subject, sender and body, newest inserted first.
    // `folder` none means every folder but Trash; with an account, only its messages.
    SearchResult search_messages(const QString& query, std::optional<FolderRole> folder,
                                 std::size_t scan_limit, std::size_t result_limit,
                                 const std::optional<QString>& account = std::nullopt) const;

    // The index behind find(): positions by id, built for `covered` messages.
    // Not for use outside; public only so that the collection stays an
    // aggregate (MessageCollection{{messages}}).
    struct Index {
        std::unordered_map<MessageId, std::size_t, MessageIdHash> positions;
        std::size_t covered = 0;
    };
    mutable Index index_{};
    // What insert() put in (new or replaced) since the mail document was last
    // laid over the collection, so that the next overlay visits only those:
    // the ids, or every message when `all` (a new collection, or more than the
    // log keeps). Public for the same reason as the index.
    struct Inserted {
        // Above a part of an answer taken in parts (app/folder_answers.cpp),
        // so that each part's overlay visits only that part.
        static constexpr std::size_t kLimit = 25000;
        std::vector<MessageId> ids;
        bool all = true;
    };
    Inserted inserted_{};

  private:
    void reindex() const;
    // A message was put in or changed here, not by the document.
    void note_inserted(const MessageId& id);
};

// Whether a message belongs to a folder's listing.
bool in_folder(const MailMessage& message, FolderRole role);
// Whether a message belongs to the account (its account_key). One without an
// account (the sample mailbox, scenes) belongs to whichever account asks.
bool of_account(const MailMessage& message, const QString& account);

// One conversation of a folder: the message that stands for it and how many it holds.
struct ListingEntry {
    MessageId representative;
    std::size_t count = 0;
    bool operator==(const ListingEntry&) const = default;
};

// The folder's conversations, newest first; messages are grouped by following
// their thread references within the folder.
std::vector<ListingEntry> folder_listing(const MessageCollection& mailbox, FolderRole role);
// The conversation of each of the first `count` messages of `list` (a folder's
// messages, newest first), as lower-case UUID text: messages that reach the
// same root by their thread references (or that name each other in a loop)
// share it. folder_listing groups by these keys.
std::vector<QString> conversation_keys(const std::vector<const MailMessage*>& list,
                                       std::size_t count = SIZE_MAX);

// A Message-ID without white space and angle brackets; none when nothing is left.
std::optional<QString> normalised_message_id(const std::optional<QString>& text);

}  // namespace mail
