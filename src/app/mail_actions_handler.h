#pragma once

#include "host/core/action.h"

namespace mail {

// Registers the handler of encoded mail actions ("mail.action") with the host.
void register_mail_action_handler(host::actions::ActionRegistry& registry);

}  // namespace mail
