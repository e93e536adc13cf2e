#include "views/reader/reader_command.h"

namespace mail {

namespace {

void choose_open_message_again(MailState& state, const MessageId& acted_on,
                               std::optional<std::size_t> position) {
    const bool was_open = state.reader_message == acted_on;
    state.reopen_after_removal(position);
    if (was_open && state.narrow && state.reader_page) state.request(request::ShowList{});
}

}  // namespace

bool delete_or_trash(MailState& state, Document& doc, const MessageId& id) {
    const MailMessage* message = state.mailbox.find(id);
    if (!message) return false;
    if (message->folder != FolderRole::Trash) return state.move_message(doc, id, FolderRole::Trash);
    // The document decides first: only a purge it accepted reaches the server.
    state.purge_message(doc, id);
    return true;
}

bool run_reader_command(MailState& state, Document& doc, ReaderCommand command,
                        const MessageId& id) {
    const MailMessage* message = state.mailbox.find(id);
    if (!message) return false;
    const std::optional<std::size_t> position = state.listing_position(id);  // before it goes
    switch (command) {
        case ReaderCommand::Reply:
            state.request(request::Reply{id});
            return true;
        case ReaderCommand::ReplyAll:
            state.request(request::ReplyAll{id});
            return true;
        case ReaderCommand::Forward:
            state.request(request::Forward{id});
            return true;
        case ReaderCommand::ToggleRead:
            return state.set_read(doc, id, !message->read);
        case ReaderCommand::ToggleStar:
            return state.toggle_star(doc, id);
        case ReaderCommand::Archive:
            state.move_message(doc, id, FolderRole::Archive);
            break;
        case ReaderCommand::Delete:
            delete_or_trash(state, doc, id);
            break;
        case ReaderCommand::MoveToInbox:
            state.move_message(doc, id, FolderRole::Inbox);
            break;
        case ReaderCommand::MarkJunk:
            state.move_message(doc, id, FolderRole::Junk);
            break;
    }
    choose_open_message_again(state, id, position);
    return true;
}

}  // namespace mail
