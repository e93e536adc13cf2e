#include "views/reader/reader_command.h"

#include "views/panes/conversation.h"

namespace mail {

namespace {

void choose_open_message_again(MailState& state, const MessageId& acted_on,
                               std::optional<std::size_t> position) {
    const bool was_open = state.reader_message == acted_on;
    state.reopen_after_removal(position);
    if (was_open && state.narrow && state.reader_page) state.request(request::ShowList{});
}

// Runs `change` on each message in turn; the first refusal by the document
// stops the rest, so the server never hears of more than the document took.
template <class Change>
bool each(const std::vector<MessageId>& ids, Change change) {
    for (const MessageId& id : ids)
        if (!change(id)) return false;
    return true;
}

bool move_all(MailState& state, Document& doc, const std::vector<MessageId>& ids, FolderRole role) {
    return each(ids, [&](const MessageId& id) {
        const MailMessage* message = state.mailbox.find(id);
        return !message || message->folder == role || state.move_message(doc, id, role);
    });
}

}  // namespace

std::vector<MessageId> row_messages(const MailState& state, const MessageId& id) {
    const MailMessage* message = state.mailbox.find(id);
    if (!message) return {};
    // Search results are single messages, not conversations.
    if (!state.search_query.trimmed().isEmpty()) return {id};
    std::vector<MessageId> out;
    for (const MailMessage* member : reader_conversation(state, *message))
        out.push_back(member->id);
    return out;
}

bool set_row_starred(MailState& state, Document& doc, const MessageId& id, bool starred) {
    const std::vector<MessageId> ids = row_messages(state, id);
    return !ids.empty() && each(ids, [&](const MessageId& member) {
        return state.mailbox.find(member)->starred == starred || state.toggle_star(doc, member);
    });
}

bool set_row_read(MailState& state, Document& doc, const MessageId& id, bool read) {
    const std::vector<MessageId> ids = row_messages(state, id);
    return !ids.empty() && each(ids, [&](const MessageId& member) {
        return state.mailbox.find(member)->read == read || state.set_read(doc, member, read);
    });
}

bool delete_or_trash(MailState& state, Document& doc, const MessageId& id) {
    const MailMessage* message = state.mailbox.find(id);
    if (!message) return false;
    const std::vector<MessageId> ids = row_messages(state, id);
    if (message->folder != FolderRole::Trash) return move_all(state, doc, ids, FolderRole::Trash);
    // From Trash a message goes for good, so the person is asked first; the
    // confirmation names exactly these messages.
    std::vector<MessageId> trashed;
    for (const MessageId& member : ids)
        if (state.mailbox.find(member)->folder == FolderRole::Trash) trashed.push_back(member);
    state.request(request::ConfirmBulkPurge{std::move(trashed)});
    return true;
}

bool run_reader_command(MailState& state, Document& doc, ReaderCommand command,
                        const MessageId& id) {
    const MailMessage* message = state.mailbox.find(id);
    if (!message) return false;
    const std::optional<std::size_t> position = state.listing_position(id);  // before it goes
    const std::vector<MessageId> ids = row_messages(state, id);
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
            // The row shows the state of the message that stands for it.
            return set_row_read(state, doc, id, !message->read);
        case ReaderCommand::ToggleStar:
            return set_row_starred(state, doc, id, !message->starred);
        case ReaderCommand::Archive:
            move_all(state, doc, ids, FolderRole::Archive);
            break;
        case ReaderCommand::Delete:
            // Asking about a permanent deletion changes nothing yet, so the
            // open message stays as it is.
            if (message->folder == FolderRole::Trash) return delete_or_trash(state, doc, id);
            move_all(state, doc, ids, FolderRole::Trash);
            break;
        case ReaderCommand::MoveToInbox:
            move_all(state, doc, ids, FolderRole::Inbox);
            break;
        case ReaderCommand::MarkJunk:
            move_all(state, doc, ids, FolderRole::Junk);
            break;
        case ReaderCommand::MoveTo:
            // Names no folder: the context menu lists them (move_row_to moves).
            return false;
    }
    choose_open_message_again(state, id, position);
    return true;
}

}  // namespace mail
