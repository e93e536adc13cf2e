#pragma once

// Moving messages back: what the window's Undo does after an archive, a move
// to Trash or Junk, or any other move. It takes the same road as the move
// itself: the mail document first, then one engine command per message, each
// sent with the settings of the account the message belongs to.

#include <QString>
#include <vector>

#include "views/state.h"

namespace mail {

// The moves that changed a folder, each message once (its first move from
// where it was and its last destination). The functions below take the
// moves as it gives them, worked out once per change.
std::vector<MovedMessage> effective_moves(const std::vector<MovedMessage>& moved);

// What the toast says about a change: "Archived 3 messages", "Moved 1
// message to Trash"...
QString undo_summary(const std::vector<MovedMessage>& moves);

struct UndoResult {
    std::size_t restored = 0;
    QString status;  // "Moved 3 messages back to Inbox"; empty when nothing moved
};

// Moves every message still where the change left it back to where it came
// from: one document change per folder it returns to, then one engine command
// per message (a copy a folder listed, views/listed_copies.cpp, goes back on
// the server alone). A message moved on since, or no longer loaded, stays as
// it is.
UndoResult undo_moves(MailState& state, Document& doc, const std::vector<MovedMessage>& moved);

}  // namespace mail
