#pragma once

#include <QString>
#include <vector>

#include "views/state.h"

namespace mail {

// The name a sender goes by: the display name when it is not blank, else the address.
QString sender_display_name(const MailAddress& address);

// The messages of the open message's conversation in the folder in view (or
// its own folder when it is not listed there), oldest first; at least the
// open message itself.
std::vector<const MailMessage*> reader_conversation(const MailState& state,
                                                    const MailMessage& open);

}  // namespace mail
