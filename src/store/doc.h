#pragma once

// The mail document: the client's own record of what the user did to the
// mailbox, kept in the host's CRDT document.
//
//   "flags"/key/{"read","starred" (booleans), "folder" (role word), "labels" (list of texts)}
//   "messages"/key/{"purged","present" (booleans)}
//   "folders"/id = display name
//   "draft"/{"to","cc","bcc","subject","body","html_body","calendar_ics","attachments"}
//
// Keys are message_key texts. Every write runs in a transaction of its own, or
// joins the caller's open transaction (so a batch is written once). A value of
// the wrong kind reads as unset. Writes return the storage error, if any.

#include <QString>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/document/crdt.h"
#include "host/core/result.h"
#include "store/collection.h"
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
std::optional<FolderRole> folder_of(const Document& doc, const QString& key);

host::Status write_read(Document& doc, const QString& key, bool read);
host::Status write_starred(Document& doc, const QString& key, bool starred);
host::Status write_folder(Document& doc, const QString& key, FolderRole role);
// Labels in insertion order, without duplicates.
QStringList labels_of(const Document& doc, const QString& key);
host::Status add_label(Document& doc, const QString& key, const QString& label);
host::Status remove_label(Document& doc, const QString& key, const QString& label);

host::Status create_folder(Document& doc, const QString& id, const QString& name);
host::Status rename_folder(Document& doc, const QString& id, const QString& name);
host::Status delete_folder(Document& doc, const QString& id);
// (id, name) of every user folder, in ascending byte order of the id.
std::vector<std::pair<QString, QString>> list_folders(const Document& doc);

// The first sighting of a message: marks it present and stores the server's
// read, starred and folder values where the document holds none.
host::Status record_server_state(Document& doc, const MailMessage& message);
// The same for a whole fetch, written as one transaction.
host::Status record_server_states(Document& doc, const std::vector<MailMessage>& messages);

// Drops hidden messages from the collection and applies the stored values;
// renews its revision when anything changed.
void overlay(const Document& doc, MessageCollection& collection);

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
