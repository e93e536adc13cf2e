#pragma once

// The reader commands: what the reader's toolbar, the context menu, keyboard
// shortcuts and semantic actions do to one message. Every path runs these same
// functions, so a message is archived or deleted the same way however asked.

#include "views/panes/list_metrics.h"
#include "views/state.h"

namespace mail {

// The reader command codes are the context menu's action numbers.
using ReaderCommand = ContextAction;

// The messages a command on a list row acts on: every message of the row's
// conversation in the folder in view, oldest first (just the message while
// searching, where rows are single messages). Empty for an unknown id.
std::vector<MessageId> row_messages(const MailState& state, const MessageId& id);

// Stars (or unstars) and marks read (or unread) every message of the row's
// conversation, each through the mail document first; the ones already so
// are left alone. False for an unknown id or when the document refused.
bool set_row_starred(MailState& state, Document& doc, const MessageId& id, bool starred);
bool set_row_read(MailState& state, Document& doc, const MessageId& id, bool read);

// Delete on a row: outside Trash its messages move there, each through the
// mail document first; in Trash the permanent-deletion confirmation is
// requested for them and nothing changes until the person confirms.
// False for an unknown id.
bool delete_or_trash(MailState& state, Document& doc, const MessageId& id);

// Runs one reader command on a row: replies name the message itself, every
// other command acts on each of row_messages. After archive, delete and the moves
// the open message is chosen again from the folder shown, and in the narrow
// layout the list comes back when the acted-on message was the open one.
// False for an unknown id.
bool run_reader_command(MailState& state, Document& doc, ReaderCommand command,
                        const MessageId& id);

}  // namespace mail
