#pragma once

// Answers for an account's server folders without a role: what a message
// already held in a role folder keeps, and which messages each folder lists
// besides those filed in it (views/server_folders.h).

#include <QString>
#include <unordered_map>

#include "engine/protocol.h"
#include "store/collection.h"
#include "views/server_folders.h"

namespace mail {

struct ServerFolderAnswer {
    // The answer with the folders the window applies: a message the window
    // holds in a role folder stays in the one its server last reported it in,
    // every other one is the answering folder's.
    EngineEvent::FolderFetched fetched;
    // The messages the answer named that the window shows in a role folder,
    // with that folder: the server folder lists them too.
    std::unordered_map<MessageId, FolderRole, MessageIdHash> also;
};

ServerFolderAnswer keep_role_folders(
    const EngineEvent::FolderFetched& answer, const MessageCollection& mailbox,
    const std::unordered_map<MessageId, FolderRole, MessageIdHash>& server_folder);
// Takes what the answer named: a complete answer replaces what the folder
// listed besides its own messages and makes its counts the window's; a
// partial one adds to it. False when nothing changed.
bool note_server_folder_answer(ServerFolders& folders, const QString& owner,
                               const ServerFolderAnswer& answer);
// A role folder's answer gives a message the window held in a server folder
// its role: the server folder lists it still, as its last answer named it.
void note_role_given(ServerFolders& folders, const QString& owner, const MailMessage& held,
                     FolderRole role);

}  // namespace mail
