/*
 * Registers a "mail.action" handler that ignores its inputs and answers each dispatch with an
 * error, leaving the document unchanged.
 */
#include "app/mail_actions_handler.h"

namespace mail {

void register_mail_action_handler(host::actions::ActionRegistry& registry) {
    registry.register_handler(
        "mail.action",
        [](host::crdt::Document&, const host::actions::DispatchContext&,
           const nlohmann::ordered_json&) -> host::Status {
            return host::Error{"Mail actions are not available in this build."};
        });
}

}  // namespace mail
