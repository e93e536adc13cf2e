/*
 * Passes compose controls on to the panel and carries requests to send, save or attach over to
 * MailApp. It keeps no state of its own.
 */
#include "app/compose/compose_routing.h"

#include "app/mail_app.h"

namespace mail {

ComposeAnswer route_compose_action(MailApp& app, const QString& control,
                                   const host::SemanticAction& action, Origin origin) {
    // Only an activated discard is stopped, and only while text is unsaved; other outside actions
    // still reach the panel.
    if (origin == Origin::Outside && control == "discard" &&
        action.kind == host::SemanticActionKind::Activate && app.compose_has_unsaved_content()) {
        app.state().status_text = kOutsideDiscardRefusedText;
        app.state().redraw = true;
        return ComposeAnswer::NotHandled;
    }
    return app.compose().perform_compose_action(control, action);
}

void send_from_compose(MailApp& app, Document& doc) {
    (void)doc;  // sending changes the document only when the server has the message
    app.send_message();
}

void save_draft_from_compose(MailApp& app, Document& doc) {
    app.save_draft(doc);
}

void start_attach_from_compose(MailApp& app) {
    app.compose_attach();
}

}  // namespace mail
