#pragma once

// Moving messages into any folder of their own account, server folders
// without a role included: which folders a message can go to (the context
// menu's "Move to…" list and the resource tree offer these), and the move
// itself, which the window makes like a move to a role folder: the mail
// document first, then one engine command per message to its own account.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "views/state.h"

namespace mail {

// One folder a message can be moved into.
struct MoveDestination {
    FolderRole role = FolderRole::Inbox;
    QByteArray mailbox;  // for Other: the server folder, as its listing names it
    QStringList path;    // for Other: the decoded path, parent first
    // "Archive", or a server folder's path: "Projects / 2026".
    QString label() const;
    // The action vocabulary's folder id: the role word or server_folder_id.
    QString folder_id() const;
    bool operator==(const MoveDestination&) const = default;
};

// The roles a message can be moved into, in the sidebar's order; Starred and
// Drafts are not places to file a message.
inline constexpr FolderRole kMoveRoles[] = {
    FolderRole::Inbox, FolderRole::Sent, FolderRole::Archive, FolderRole::Junk, FolderRole::Trash};

// Whether a listed mailbox is a place to move messages into: a selectable
// server folder without a role.
bool is_move_target(const ServerMailbox& box);

// The folders the message can be moved into: the roles its own account's
// server has (all of them before it is listed), then that account's
// selectable server folders without a role in the listing's order. The
// folder the message is in is left out.
std::vector<MoveDestination> move_destinations(const MailState& state, const MailMessage& message);

// Whether the message's own account lists `mailbox` as a selectable server
// folder without a role; another account's folder never is.
bool offers_server_folder(const MailState& state, const MailMessage& message,
                          const QByteArray& mailbox);

// Whether the message is in that folder now.
bool is_in(const MailMessage& message, const MoveDestination& destination);

// Files the message in the collection: the role, with the mailbox for Other
// and none beside any other role.
void file_message(MessageCollection& mailbox, const MessageId& id, FolderRole role,
                  const QByteArray& server_folder = {});

// Moves every message of the row's conversation (row_messages) into the
// destination, then chooses the open message again as the other moves do.
// False for an unknown id, a destination not offered, or a refusal.
bool move_row_to(MailState& state, Document& doc, const MessageId& id,
                 const MoveDestination& destination);

}  // namespace mail
