#pragma once

// The mail document: the client's own record of what the user did to the
// mailbox, kept in the host's CRDT document.
//
//   "flags"/key/{"read","starred" (booleans), "folder" (folder), "labels" (list of texts)}
//   "pending"/key/{"read","starred" (booleans), "folder","from" (folders)}
//   "messages"/key/{"purged","present" (booleans)}
//   "folders"/id = display name
//   "draft"/{"to","cc","bcc","subject","body","html_body","calendar_ics","attachments"}
//
// A folder is a role word, or a server folder's server_folder_id
// (store/doc_folder.h). Keys are message_key texts. Every write runs in a transaction of its own,
// or joins the caller's open transaction (so a batch is written once). A value of the wrong kind
// reads as unset. Writes return the storage error, if any.

#include <QString>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/core/document/crdt.h"
#include "host/core/result.h"
#include "store/collection.h"
#include "store/doc_folder.h"
#include "store/mail_action.h"
#include "store/message.h"

namespace mail {

using host::crdt::Document;
using host::crdt::ObjId;

ObjId ensure_map(host::crdt::Transaction& tx, ObjId parent, std::string_view key);
ObjId ensure_list(host::crdt::Transaction& tx, ObjId parent, std::string_view key);

bool is_present(const Document& doc, const QString& key);
host::Status mark_present(Document& doc, const QString& key);
host::Status mark_purged(Document& doc, const QString& key);
// True when the document says the message is purged or no longer present.
bool is_hidden(const Document& doc, const QString& key);

// false / true / unset.
std::optional<bool> read_of(const Document& doc, const QString& key);
std::optional<bool> starred_of(const Document& doc, const QString& key);
// The stored folder's role: Other for a server folder without a role.
std::optional<FolderRole> folder_of(const Document& doc, const QString& key);
// The mailbox of the stored folder when folder_of is Other; empty otherwise.
QByteArray folder_name_of(const Document& doc, const QString& key);
// Both at once, from one read of the message's flags; none when no folder is stored.
std::optional<stored_folder::Place> stored_place(const Document& doc, const QString& key);

host::Status write_read(Document& doc, const QString& key, bool read);
host::Status write_starred(Document& doc, const QString& key, bool starred);
// With Other, `mailbox` names the server folder; Other without one writes nothing.
host::Status write_folder(Document& doc, const QString& key, FolderRole role,
                          const QByteArray& mailbox = {});
// Labels in insertion order, without duplicates.
QStringList labels_of(const Document& doc, const QString& key);
host::Status add_label(Document& doc, const QString& key, const QString& label);
host::Status remove_label(Document& doc, const QString& key, const QString& label);

host::Status create_folder(Document& doc, const QString& id, const QString& name);
host::Status rename_folder(Document& doc, const QString& id, const QString& name);
host::Status delete_folder(Document& doc, const QString& id);
// (id, name) of every user folder, in ascending byte order of the id.
std::vector<std::pair<QString, QString>> list_folders(const Document& doc);

// The server decides once it has confirmed. A change made in Mail (read,
// starred, folder; labels stay local) is pending, with what was asked, from
// the moment the document takes it until the server has applied it; while it
// is pending the stored value wins over what a fetch says. Every other value
// follows the server: a fetch writes the server's read, starred and folder
// over the stored ones, so another device's changes show. Values stored
// without a pending mark (documents from before this rule) are confirmed ones.
struct ChangedFields {
    std::optional<bool> read = std::nullopt;
    std::optional<bool> starred = std::nullopt;
    std::optional<FolderRole> folder = std::nullopt;
    // With folder Other: the server folder asked for.
    QByteArray folder_name = {};
    bool empty() const { return !read && !starred && !folder; }
    bool operator==(const ChangedFields&) const = default;
};
struct PendingChange {
    QString key;
    ChangedFields asked;
    // While a move waits: the folder the server last had the message in, so
    // the move can be asked again after a restart.
    std::optional<FolderRole> from;
    QByteArray from_name = {};  // with from Other: that server folder
    bool operator==(const PendingChange&) const = default;
};
// What is pending for one message; none when nothing is.
std::optional<PendingChange> pending_of(const Document& doc, const QString& key);
// Every pending change, in ascending byte order of the key.
std::vector<PendingChange> pending_changes(const Document& doc);
// The server applied a command that carried these values: each pending field
// asked for the same value is confirmed and its mark goes. A move confirmed
// while a later one waits leaves the message where the confirmed one put it.
host::Status confirm_change(Document& doc, const QString& key, const ChangedFields& carried);
// Gives the fields of `fields` up (the server refused them): their pending
// marks go, so the next fetch shows the server's values again.
host::Status drop_pending(Document& doc, const QString& key, const ChangedFields& fields);

// A message as a fetch reports it: marks it present and stores the server's
// read, starred and folder values, except where a change made in Mail is
// pending. A pending value the server now reports is confirmed. A listing of
// Starred says nothing of the message's folder, so it stores one only at the
// first sighting.
host::Status record_server_state(Document& doc, const MailMessage& message);
// The same for a whole fetch, written as one transaction.
host::Status record_server_states(Document& doc, const std::vector<MailMessage>& messages);
// A message as the engine's cache holds it: a copy of what the server said
// at some earlier fetch, never newer than what the document took from the
// server since. It marks the message present and stores values only where
// the document holds none.
host::Status record_cached_state(Document& doc, const MailMessage& message);

// Drops hidden messages from the collection and applies the stored values;
// renews its revision when anything changed. It takes the collection's log of
// inserted messages.
void overlay(const Document& doc, MessageCollection& collection);
// The same for only the messages that can differ from what the last overlay
// left: those inserted since (the collection's log) and those whose records
// the document's journal names since `journal_revision`. False (and nothing
// done) when neither can tell, so that the caller lays the whole document over.
bool overlay_changes(const Document& doc, MessageCollection& collection,
                     std::uint64_t journal_revision);
// Tells whether a message's records (flags/key, its labels, messages/key,
// pending/key) are among the objects written (a journal's).
class WrittenMessages {
  public:
    WrittenMessages(const Document& doc, const std::vector<ObjId>& written);
    bool empty() const { return touched_.empty(); }
    bool contains(const MessageId& id) const;

  private:
    struct ObjIdHash {
        std::size_t operator()(const ObjId& id) const {
            return std::size_t(id.counter * 0x9e3779b97f4a7c15ull ^ id.actor);
        }
    };
    bool hit(const ObjId& id) const {
        return ((mask_ >> (id.actor & 63)) & 1) != 0 && touched_.contains(id);
    }
    std::unordered_set<ObjId, ObjIdHash> touched_;
    // Few objects are written between two looks: a mask of their ids' low
    // bits turns most messages away before the set is asked.
    std::uint64_t mask_ = 0;
    host::crdt::PlaceIds flags_;
    host::crdt::PlaceIds entries_;
    host::crdt::PlaceIds pending_;
};
// The ids of the collection's messages whose records are among the objects written.
std::vector<MessageId> messages_written(const Document& doc, const MessageCollection& collection,
                                        const std::vector<ObjId>& written);

std::optional<DraftData> load_draft(const Document& doc);
// A recipient, a subject or a body: a draft worth keeping and listing in Drafts.
bool draft_has_content(const DraftData& draft);
host::Status store_draft(Document& doc, const DraftData& draft);
host::Status discard_draft(Document& doc);

// Applies one mailbox change; only Purge can be refused (with its reason).
host::Status apply_mail_action(Document& doc, const MailAction& action);

inline constexpr const char* kPurgeRefused =
    "every message must still be present in Trash before permanent deletion";

}  // namespace mail
