#include "views/panes/conversation.h"

#include <algorithm>

namespace mail {

QString sender_display_name(const MailAddress& address) {
    if (address.name && !address.name->trimmed().isEmpty()) return *address.name;
    return address.email;
}

std::vector<const MailMessage*> reader_conversation(const MailState& state,
                                                    const MailMessage& open) {
    const FolderRole role = in_folder(open, state.folder) ? state.folder : open.folder;
    const auto members = state.mailbox.folder_messages(role);
    const std::vector<QString> keys = conversation_keys(members);
    const auto at = std::find(members.begin(), members.end(), &open);
    std::vector<const MailMessage*> out;
    if (at != members.end()) {
        const QString& key = keys[std::size_t(at - members.begin())];
        for (std::size_t i = 0; i < members.size(); ++i)
            if (keys[i] == key) out.push_back(members[i]);
    }
    if (out.empty()) out.push_back(&open);
    std::stable_sort(out.begin(), out.end(),
                     [](const MailMessage* a, const MailMessage* b) { return a->date < b->date; });
    return out;
}

}  // namespace mail
