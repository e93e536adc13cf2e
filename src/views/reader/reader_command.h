#pragma once

// The reader commands: what the reader's toolbar, the context menu, keyboard
// shortcuts and semantic actions do to one message. Every path runs these same
// functions, so a message is archived or deleted the same way however asked.

#include "views/panes/list_metrics.h"
#include "views/state.h"

namespace mail {

// The reader command codes are the context menu's action numbers.
using ReaderCommand = ContextAction;

// Delete: a message outside Trash moves there; one already in Trash is purged.
// The purge changes the server only after the mail document accepted it; a
// refusal changes nothing and becomes the status line. False for an unknown id.
bool delete_or_trash(MailState& state, Document& doc, const MessageId& id);

// Runs one reader command on a message. After archive, delete and the moves
// the open message is chosen again from the folder shown, and in the narrow
// layout the list comes back when the acted-on message was the open one.
// False for an unknown id.
bool run_reader_command(MailState& state, Document& doc, ReaderCommand command,
                        const MessageId& id);

}  // namespace mail
