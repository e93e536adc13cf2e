#pragma once

#include <cstddef>

#include "app/overlays/confirmation_card.h"

namespace mail {

// The permanent-deletion question for `count` trashed messages: what the card
// shows, and the sentence assistive technology reads for it.
ConfirmationCard purge_card(std::size_t count);
QString purge_description(std::size_t count);

}  // namespace mail
