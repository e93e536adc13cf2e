#pragma once

// Where the window hands compose controls ("mail.compose:{control}") to the
// compose panel, and where the panel's answers that need the application (send,
// save the draft, attach) are carried out. Kept apart so the compose panel and
// the send flow connect here and nowhere else.

#include <QString>

#include "app/admission.h"
#include "host/core/actions/semantic_action.h"
#include "views/compose/compose_view.h"
#include "views/state.h"

namespace mail {

class MailApp;

// The panel interprets the control (the text after "mail.compose:"). Only the
// person at the window throws typed text away: a discard asked from outside
// while the panel holds unsaved text is not handled.
ComposeAnswer route_compose_action(MailApp& app, const QString& control,
                                   const host::SemanticAction& action, Origin origin);

// The panel asked for these; the send and draft flows carry them out.
void send_from_compose(MailApp& app, Document& doc);
void save_draft_from_compose(MailApp& app, Document& doc);
void start_attach_from_compose(MailApp& app);

inline constexpr const char* kOutsideDiscardRefusedText =
    "The message being written was kept: only the person at the window can discard it";

}  // namespace mail
