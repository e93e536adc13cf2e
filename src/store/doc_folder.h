#pragma once

// How the mail document writes a message's folder: the role word, or for one
// of the account's server folders without a role its server_folder_id
// ("mailbox:Projects"). Documents from before server folders hold role words
// only, and read as they always did.

#include <QByteArray>
#include <optional>
#include <string>

#include "store/message.h"

namespace mail::stored_folder {

// A folder as stored: a role, or Other with the mailbox.
struct Place {
    FolderRole role = FolderRole::Inbox;
    QByteArray mailbox;  // for Other only
    bool operator==(const Place&) const = default;
};

// The text to store; none for Other without a mailbox, which names no folder.
std::optional<std::string> text_of(const Place& place);
// The folder a stored text names: a role word or a server folder id; none for
// anything else (a word of no role, "other", an empty mailbox).
std::optional<Place> from_text(const std::string& text);
// The place a message reports: its role, with its folder_name for Other.
Place of_message(const MailMessage& message);

}  // namespace mail::stored_folder
