#include "app/server_folder_answers.h"

namespace mail {

ServerFolderAnswer keep_role_folders(
    const EngineEvent::FolderFetched& answer, const MessageCollection& mailbox,
    const std::unordered_map<MessageId, FolderRole, MessageIdHash>& server_folder) {
    ServerFolderAnswer out{answer, {}, {}};
    std::erase_if(out.fetched.messages, [&](MailMessage& message) {
        const MailMessage* held = mailbox.find(message.id);
        const auto reported = server_folder.find(message.id);
        // A message the person moved out of a server folder into a role
        // folder, its move on its way: the document decides.
        const bool moving_in =
            reported != server_folder.end() && reported->second == FolderRole::Other;
        if (held && held->folder != FolderRole::Other && !moving_in) {
            // One message is one entry, and the copy it is filed with speaks
            // for it: this copy's read and starred marks (its own on a server
            // where each copy has its flags) would otherwise flip the
            // person's change back once the server confirmed it, and its
            // place would become the message's. Where it is filed stays.
            // It is named with the folder its server last reported it in: one
            // the person moved elsewhere since leaves this folder's list
            // (ServerFolders::still_held), as does one in Trash.
            out.also.emplace(message.id,
                             reported != server_folder.end() ? reported->second : held->folder);
            return true;
        }
        message.folder = FolderRole::Other;
        message.folder_name = answer.mailbox;
        return false;
    });
    return out;
}

bool inbox_takes_from_sent(FolderRole answering, FolderRole held) {
    return answering == FolderRole::Inbox && held == FolderRole::Sent;
}

bool keeps_held_folders(FolderRole answering) {
    return answering != FolderRole::Other && answering != FolderRole::Starred;
}

ServerFolderAnswer keep_held_folders(
    EngineEvent::FolderFetched& answer, const MessageCollection& mailbox,
    const std::unordered_map<MessageId, FolderRole, MessageIdHash>& server_folder) {
    ServerFolderAnswer out{std::move(answer), {}, {}};
    const FolderRole answering = out.fetched.folder;
    std::erase_if(out.fetched.messages, [&](MailMessage& message) {
        const MailMessage* held = mailbox.find(message.id);
        if (!held || held->folder == FolderRole::Other || held->folder == answering) return false;
        if (inbox_takes_from_sent(answering, held->folder)) {
            if (held->starred && !message.starred) {
                message.starred = true;
                out.starred_on_taking.push_back(message.id);
            }
            return false;
        }
        const auto reported = server_folder.find(message.id);
        if (reported != server_folder.end() && reported->second == answering) return false;
        // Taking this copy's state would make the message's read mark, its
        // place on the server and its folder follow whichever folder answered
        // last: the copy it is filed with answers for it.
        out.also.emplace(message.id, held->folder);
        return true;
    });
    return out;
}

std::optional<FolderKey> listed_elsewhere(const ServerFolders& folders, const QString& owner,
                                          const MessageId& id, FolderRole leaving) {
    // Keys order by account, then role, Other last: role folders come first.
    for (auto it = folders.also.lower_bound({owner, FolderRole::Inbox, {}});
         it != folders.also.end() && it->first.account == owner; ++it) {
        const auto named = it->second.find(id);
        if (named != it->second.end() && named->second == leaving) return it->first;
    }
    return std::nullopt;
}

bool note_server_folder_answer(ServerFolders& folders, const QString& owner,
                               const ServerFolderAnswer& answer) {
    const bool server_folder = answer.fetched.folder == FolderRole::Other;
    const FolderKey key{owner, answer.fetched.folder,
                        server_folder ? answer.fetched.mailbox : QByteArray()};
    auto& named = folders.also[key];
    const auto before = named;
    if (answer.fetched.complete) {
        named = answer.also;
        if (server_folder) folders.listed.insert({owner, answer.fetched.mailbox});
    } else {
        for (const auto& [id, role] : answer.also)
            named[id] = role;
    }
    const bool changed = named != before || (server_folder && answer.fetched.complete);
    if (named.empty()) folders.also.erase(key);
    return changed;
}

void note_role_given(ServerFolders& folders, const QString& owner, const MailMessage& held,
                     FolderRole role) {
    if (inbox_takes_from_sent(role, held.folder)) {
        folders.also[{owner, FolderRole::Sent, {}}][held.id] = role;
        return;
    }
    if (held.folder != FolderRole::Other || held.folder_name.isEmpty() ||
        role == FolderRole::Trash || role == FolderRole::Starred || role == FolderRole::Other)
        return;
    folders.also[{owner, FolderRole::Other, held.folder_name}][held.id] = role;
}

}  // namespace mail
