/*
 * Turns an address from desktop search into a freshly built resource by matching one of two
 * prefixes and looking up what follows it. An unknown prefix, an unreadable key or role word, and
 * a message missing from the mailbox all give the same empty result.
 */
#include "actions/search_address.h"

namespace mail {

std::optional<host::actions::Resource> resolve_search_address(const MailboxSnapshot& snapshot,
                                                              std::string_view address) {
    if (address.starts_with(kSearchMessagePrefix)) {
        const QString key = QString::fromUtf8(address.substr(kSearchMessagePrefix.size()));
        const auto id = message_id_from_key(key);
        // A key that does not parse skips the lookup and leaves through the same exit.
        const MailMessage* message = id ? snapshot.mailbox.find(*id) : nullptr;
        if (!message) return std::nullopt;
        return build_message_resource(*message);
    }
    if (address.starts_with(kSearchFolderPrefix)) {
        const QString word = QString::fromUtf8(address.substr(kSearchFolderPrefix.size()));
        // Custom folders are not published, so only the role words resolve.
        const auto role = folder_role_from_word(word);
        if (!role) return std::nullopt;
        return build_folder_resource(snapshot, *role);
    }
    return std::nullopt;
}

}  // namespace mail
