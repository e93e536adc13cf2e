#pragma once

// The mail client's action resources: everything that can be acted on (the
// mailbox, accounts, folders, threads, messages, attachments and the current
// draft) as a tree of host resources whose actions build encoded mail actions
// and operations. Menus, assistive technology and outside callers discover and
// invoke actions here.

#include <QString>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts/config.h"
#include "host/core/actions/resource.h"
#include "store/collection.h"

namespace mail {

// One of an account's server folders without a role, which its messages can
// be moved into: each message resource offers "move-to:" and the folder's
// server_folder_id for those of its own account.
struct ServerFolderTarget {
    QString account;     // account_key
    QByteArray mailbox;  // as the server's listing names it
    QString label;       // its decoded path, "Projects / 2026"
};

// What the tree is built from; the references outlive the call.
struct MailboxSnapshot {
    const std::vector<AccountRecord>& accounts;
    std::size_t active_account = 0;
    const MessageCollection& mailbox;
    FolderRole folder = FolderRole::Inbox;                    // the selected folder
    std::vector<std::pair<QString, QString>> custom_folders;  // (id, name)
    bool draft_open = false;      // the stored draft has a To, Subject or body
    bool worker_running = false;  // the engine worker exists
    std::optional<QString> search_error;
    // The active account's server folders without a role that can be opened,
    // in the sidebar's order: (mailbox, the path people read).
    std::vector<std::pair<QByteArray, QString>> server_folders = {};
    // Every account's selectable server folders without a role, which its
    // messages can be moved into.
    std::vector<ServerFolderTarget> move_targets = {};
    // The messages a role folder of the active account lists, newest first, as
    // the window shows them: with those it lists besides the ones filed in it
    // (mail sent to oneself in Sent, a message under a second label). Unset,
    // a folder lists the messages filed in it.
    std::function<std::vector<const MailMessage*>(FolderRole)> listed = {};
    // The server folder in view when `folder` is Other: its messages and
    // conversations are resources as a role folder's are.
    QByteArray folder_mailbox = {};
    // The same for a server folder of the active account. Unset, it lists the
    // messages filed in it.
    std::function<std::vector<const MailMessage*>(const QByteArray&)> listed_in = {};
};

// What the folder lists: `listed`, or the messages filed in it.
std::vector<const MailMessage*> folder_listing(const MailboxSnapshot& snapshot, FolderRole role);
// What a server folder of the active account lists: `listed_in`, or the
// messages filed in it.
std::vector<const MailMessage*> server_folder_listing(const MailboxSnapshot& snapshot,
                                                      const QByteArray& mailbox);

// The selected folder contributes at most this many of its newest messages, so
// the tree stays small however large the mailbox grows.
inline constexpr std::size_t kTreeMessagesPerFolder = 100;
// Bounds of the `ids` parameter of the bulk actions: a screenful of selections
// with room to spare, and far more than a message id's 36 characters.
inline constexpr std::size_t kMaxActionIds = 256;
inline constexpr std::size_t kMaxActionIdLength = 128;

inline constexpr const char* kMailboxResourceId = "mail.mailbox";
inline constexpr const char* kSearchStatusResourceId = "mail.search-status";

// "Mailbox" or the active account's address.
QString mailbox_label(const MailboxSnapshot& snapshot);
// An account is connected when the worker runs and the mailbox has an address.
bool has_connected_account(const MailboxSnapshot& snapshot);

host::actions::Resource build_mailbox_resource(const MailboxSnapshot& snapshot);
host::actions::Resource build_message_resource(const MailMessage& message);
// The same with a move into each of `folders` that belongs to `account` (the
// message's own account_key) and is not the message's folder.
host::actions::Resource build_message_resource(const MailMessage& message,
                                               const std::vector<ServerFolderTarget>& folders,
                                               const QString& account);
// A well-known folder by its role, with the draft child for Drafts.
host::actions::Resource build_folder_resource(const MailboxSnapshot& snapshot, FolderRole role);
host::actions::Resource build_custom_folder_resource(const QString& id, const QString& name);
// One of the active account's server folders without a role:
// "mail.folder:" and its server_folder_id, opened by its "open" action; in
// view, with its conversations as a role folder has them.
host::actions::Resource build_server_folder_resource(const MailboxSnapshot& snapshot,
                                                     const QByteArray& mailbox,
                                                     const QString& path);

// The root with all children.
host::actions::Resource build_resource_tree(const MailboxSnapshot& snapshot);
// The top-level resources handed to the host: the tree, then the search-status
// resource while the search index reports an error.
std::vector<host::actions::Resource> top_level_resources(const MailboxSnapshot& snapshot);
// The one resource with that identifier, or none.
std::optional<host::actions::Resource> resolve_resource(const MailboxSnapshot& snapshot,
                                                        std::string_view id);

// A subject without its leading "re:", "fwd:" and "fw:" (any case, repeated).
QString strip_reply_prefixes(const QString& subject);

// Registers the "mail.action" kind with the host's action registry; called once
// at launch.
void register_mail_actions(host::actions::ActionRegistry& registry);

}  // namespace mail
