// Moves made in a folder that lists a message filed in another (mail sent to
// oneself: filed in the inbox, listed in Sent too). The person acts on the
// copy they see, so that copy moves on the server and the one the message is
// filed with stays, with the message, where it is. The mail document holds
// the message's own folder, which does not change, so nothing is recorded
// there; an answer from the folder still naming the copy lists it again.
#include "views/move_destinations.h"
#include "views/server_folders.h"
#include "views/state.h"

namespace mail {

std::optional<FolderKey> MailState::listed_copy_in_view(const MailMessage& message) const {
    // A search lists what the message is, not a folder's copy; Starred is a
    // view over the other folders.
    if (!search_query.trimmed().isEmpty() || folder == FolderRole::Starred) return std::nullopt;
    if (is_in(message, {folder, folder_name, {}}) || !in_view(message)) return std::nullopt;
    return FolderKey{active_key(), folder,
                     folder == FolderRole::Other ? folder_name : QByteArray()};
}

void MailState::move_copy_on_server(const MailMessage& m, const FolderKey& at, FolderRole role,
                                    const QByteArray& to_name) {
    // The copy as the server has it in `at`. The window keeps no UID of a
    // copy it lists only, so the engine finds it there by its Message-ID.
    MailMessage copy = m;
    copy.folder = at.role;
    copy.folder_name = at.mailbox;
    const ServerMailbox* listed = at.role == FolderRole::Other
                                      ? listed_mailbox(*this, at.account, at.mailbox)
                                      : listed_role_mailbox(*this, at.account, at.role);
    copy.mailbox = listed ? listed->name : at.mailbox;
    copy.uid = 0;
    copy.uid_validity = 0;
    if (auto server = server_of(copy))
        queue_engine(move_to_folder_command(*server, copy, role, to_name));
}

void MailState::move_listed_copy(const MessageId& id, const FolderKey& from, FolderRole role,
                                 const QByteArray& server_folder) {
    const MailMessage* message = mailbox.find(id);
    if (!message) return;
    if (auto named = server_folders.also.find(from); named != server_folders.also.end()) {
        named->second.erase(id);
        if (named->second.empty()) server_folders.also.erase(named);
    }
    mailbox.renew_revision();
    const QByteArray to_name = role == FolderRole::Other ? server_folder : QByteArray();
    moves.push_back({id, from.role, role, from.mailbox, to_name, true});
    redraw = true;
    move_copy_on_server(*message, from, role, to_name);
}

}  // namespace mail
