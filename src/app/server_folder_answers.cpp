#include "app/server_folder_answers.h"

namespace mail {

ServerFolderAnswer keep_role_folders(
    const EngineEvent::FolderFetched& answer, const MessageCollection& mailbox,
    const std::unordered_map<MessageId, FolderRole, MessageIdHash>& server_folder) {
    ServerFolderAnswer out{answer, {}};
    for (MailMessage& message : out.fetched.messages) {
        const MailMessage* held = mailbox.find(message.id);
        if (held && held->folder != FolderRole::Other) {
            // One message is one entry: where the person or another answer
            // put it stays. The document is told the folder its server last
            // reported, so a move on its way is neither confirmed nor undone.
            const auto reported = server_folder.find(message.id);
            message.folder =
                reported != server_folder.end() && reported->second != FolderRole::Other
                    ? reported->second
                    : held->folder;
            message.folder_name.clear();
            // A message in Trash shows nowhere else.
            if (held->folder != FolderRole::Trash) out.also.emplace(message.id, held->folder);
            continue;
        }
        message.folder = FolderRole::Other;
        message.folder_name = answer.mailbox;
    }
    return out;
}

bool note_server_folder_answer(ServerFolders& folders, const QString& owner,
                               const ServerFolderAnswer& answer) {
    const ServerFolderKey key{owner, answer.fetched.mailbox};
    auto& named = folders.also[key];
    const auto before = named;
    if (answer.fetched.complete) {
        named = answer.also;
        folders.listed.insert(key);
    } else {
        for (const auto& [id, role] : answer.also)
            named[id] = role;
    }
    const bool changed = named != before || answer.fetched.complete;
    if (named.empty()) folders.also.erase(key);
    return changed;
}

void note_role_given(ServerFolders& folders, const QString& owner, const MailMessage& held,
                     FolderRole role) {
    if (held.folder_name.isEmpty() || role == FolderRole::Trash || role == FolderRole::Starred)
        return;
    folders.also[{owner, held.folder_name}][held.id] = role;
}

}  // namespace mail
