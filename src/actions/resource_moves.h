#pragma once

// The moves into server folders without a role that message and conversation
// resources offer: one action per selectable folder of the messages' own
// account, "move-to:" and the folder's server_folder_id.

#include <QString>
#include <QStringList>
#include <vector>

#include "actions/resources.h"

namespace mail {

// Appends to `resource` a move of the messages `keys` into each of
// `account`'s folders, except `current` (the folder they are in; empty for
// none). Labels are `verb` and the folder's path: "Move to Projects / 2026".
void add_server_folder_moves(host::actions::Resource& resource, const QStringList& keys,
                             const std::vector<ServerFolderTarget>& folders, const QString& account,
                             const QByteArray& current, const QString& verb);

}  // namespace mail
