#include "views/panes/conversation.h"

#include <algorithm>
#include <functional>

namespace mail {

QString sender_display_name(const MailAddress& address) {
    if (address.name && !address.name->trimmed().isEmpty()) return *address.name;
    return address.email;
}

std::vector<const MailMessage*> reader_conversation(const MailState& state,
                                                    const MailMessage& open) {
    const FolderRole role = state.in_view(open) ? state.folder : open.folder;
    // The grouping is kept between frames: finding the conversation is a pass
    // over numbers, not a grouping of the whole folder.
    const FolderGrouping& g = state.grouping(role);
    const auto& messages = state.mailbox.messages;
    const MailMessage* first = messages.data();
    const MailMessage* end = first + messages.size();
    std::vector<const MailMessage*> out;
    // A copy of a message, not the collection's own, has no place in a grouping.
    if (!std::less<>()(&open, first) && std::less<>()(&open, end)) {
        const std::size_t at = std::size_t(&open - first);
        const auto member = std::find(g.members.begin(), g.members.end(), at);
        if (member != g.members.end()) {
            const std::uint32_t conversation =
                g.conversation[std::size_t(member - g.members.begin())];
            for (std::size_t i = 0; i < g.members.size(); ++i)
                if (g.conversation[i] == conversation) out.push_back(&messages[g.members[i]]);
        }
    }
    if (out.empty()) out.push_back(&open);
    std::stable_sort(out.begin(), out.end(),
                     [](const MailMessage* a, const MailMessage* b) { return a->date < b->date; });
    return out;
}

}  // namespace mail
