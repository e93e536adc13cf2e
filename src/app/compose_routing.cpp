#include "app/compose_routing.h"

#include "app/mail_app.h"

namespace mail {

ComposeAnswer route_compose_action(ComposeView& compose, const QString& control,
                                   const host::SemanticAction& action) {
    // The compose panel interprets its own controls
    // (compose.perform_compose_action(control, action.kind, action.value));
    // until it does, no compose control is answered here.
    (void)compose;
    (void)control;
    (void)action;
    return ComposeAnswer::NotHandled;
}

void send_from_compose(MailApp& app, Document& doc) {
    (void)doc;  // sending changes the document only when the server has the message
    app.send_message();
}

void save_draft_from_compose(MailApp& app, Document& doc) {
    app.save_draft(doc);
}

void start_attach_from_compose(MailApp& app) {
    // The attach picker of attachment staging opens here.
    app.state().status_text = "Attaching files is not available in this window yet";
}

}  // namespace mail
