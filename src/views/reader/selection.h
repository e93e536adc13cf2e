#pragma once

// What a bulk selection of list rows stands for: every message of each
// selected row's conversation.

#include <vector>

#include "views/state.h"

namespace mail {

// The loaded messages of the bulk selection's rows, each once, row by row.
std::vector<MessageId> selection_messages(const MailState& state);

}  // namespace mail
