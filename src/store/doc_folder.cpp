/*
 * Turns a message's folder into the one text the document stores and back again, that text being a
 * role word or a server folder id.
 */
#include "store/doc_folder.h"

namespace mail::stored_folder {

std::optional<std::string> text_of(const Place& place) {
    if (place.role != FolderRole::Other) return folder_role_word(place.role).toStdString();
    if (place.mailbox.isEmpty()) return std::nullopt;
    return server_folder_id(place.mailbox).toStdString();
}

std::optional<Place> from_text(const std::string& text) {
    const QString word = QString::fromStdString(text);
    // Role words are tried first; only a text naming no role is read as a server folder id.
    if (auto role = folder_role_from_word(word)) return Place{*role, {}};
    if (auto mailbox = server_folder_from_id(word)) return Place{FolderRole::Other, *mailbox};
    return std::nullopt;
}

Place of_message(const MailMessage& message) {
    if (message.folder != FolderRole::Other) return {message.folder, {}};
    return {FolderRole::Other, message.folder_name};
}

}  // namespace mail::stored_folder
