#pragma once

// Answers for a folder holding a message the window already files in another
// role folder: where it stays, and which messages each folder lists besides
// those filed in it (views/server_folders.h). Server folders without a role
// and role folders follow the same rule.

#include <QString>
#include <optional>
#include <unordered_map>
#include <vector>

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
    // with that folder: the answering folder lists them too.
    std::unordered_map<MessageId, FolderRole, MessageIdHash> also;
    // Messages the inbox took from Sent (inbox_takes_from_sent) starred there
    // while its own copy is not: they keep the star, and the inbox's copy is
    // given it on the server.
    std::vector<MessageId> starred_on_taking;
};

// Whether a role folder's answer leaves a message held in another role
// folder there: every role but Starred (a view over the others). Trash's
// answer too: a copy there (moved from a folder that only listed the
// message) leaves the message filed where it is; Trash does not show it
// (ServerFolders::shows_named), and files it once the filed copy is gone.
bool keeps_held_folders(FolderRole answering);
// Mail sent to oneself: the inbox's answer files a message the window holds
// in Sent (the copy the send filed there, read), so the message is the copy
// delivered to the person, unread until read, and news; Sent lists it then
// (note_role_given). Sent's answers leave it in the inbox. A star it had in
// Sent stays (ServerFolderAnswer::starred_on_taking): the person gave it to
// the one entry they see, where each copy on the server has its own.
bool inbox_takes_from_sent(FolderRole answering, FolderRole held);
// A role folder's answer: a message the window holds in another role folder
// stays there, with the state of the copy filed there (the first folder that
// brought it, not the last one to answer), unless its server last reported it
// in the answering folder (a move of the person's on its way, which the
// document decides). The folder lists the messages kept (views/server_folders.h).
// Takes the answer's messages rather than copying a whole folder.
ServerFolderAnswer keep_held_folders(
    EngineEvent::FolderFetched& answer, const MessageCollection& mailbox,
    const std::unordered_map<MessageId, FolderRole, MessageIdHash>& server_folder);
// The folder other than `leaving` whose last answer named the message while
// the window held it in `leaving`, role folders first: where a message gone
// from its own folder on the server is still.
std::optional<FolderKey> listed_elsewhere(const ServerFolders& folders, const QString& owner,
                                          const MessageId& id, FolderRole leaving);
// A server folder's answer: the same for a message the window holds in a
// role folder, which keeps that copy's state and place; the folder lists it.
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
// The same for one the inbox took from Sent (inbox_takes_from_sent).
void note_role_given(ServerFolders& folders, const QString& owner, const MailMessage& held,
                     FolderRole role);

}  // namespace mail
