// "mail.setup:" semantic actions: the setup sheet's controls for assistive
// technology, control bindings and automation. They answer only while the
// sheet is open, and only for controls it shows.
#include "app/mail_app.h"

namespace mail {

namespace {

using Kind = host::SemanticActionKind;

bool activates(const host::SemanticAction& action) {
    return action.kind == Kind::Activate || action.kind == Kind::Toggle;
}

}  // namespace

bool MailApp::semantic_setup(const QString& rest, const host::SemanticAction& action,
                             Origin origin) {
    if (!setup_.open) return false;
    SetupView& view = setup_.view;
    bool handled = false;
    if (setup_.removal_asked) {
        // The question covers the sheet: only its answers are heard, and only
        // the person at the window can say yes.
        if (action.kind != Kind::Activate) return false;
        if (rest == "remove-cancel")
            answer_account_removal(false);
        else if (rest == "remove-confirm" && origin == Origin::Window)
            answer_account_removal(true);
        else
            return false;
        handled = true;
    } else if (rest.startsWith("field:")) {
        bool ok = false;
        const std::size_t index = rest.mid(6).toUInt(&ok);
        if (!ok || !view.input_shown(index)) return false;
        if (action.kind == Kind::Activate || action.kind == Kind::Focus) {
            focus_setup_field(index);
            handled = true;
        } else if (action.kind == Kind::SetValue) {
            view.set_text(index, action.value);
            if (index == kEmailInput) apply_email(true);
            setup_field_edited(index);
            handled = true;
        }
    } else if (rest == "auth-password" || rest == "auth-oauth") {
        if (!activates(action)) return false;
        choose_auth(rest == "auth-oauth" ? AuthKind::OAuth : AuthKind::Password);
        handled = true;
    } else if (rest == "oauth-sign-in") {
        // The button is there only while OAuth sign-in is chosen.
        if (action.kind != Kind::Activate || view.auth() != AuthKind::OAuth) return false;
        start_oauth_sign_in();
        handled = true;
    } else if (rest == "imap-tls" || rest == "smtp-tls") {
        if (!activates(action)) return false;
        toggle_tls(rest == "imap-tls");
        handled = true;
    } else if (action.kind == Kind::Activate) {
        if (rest == "save") {
            save_setup();
            handled = true;
        } else if (rest == "cancel") {
            close_setup();
            handled = true;
        } else if (rest == "remove" && setup_.editing) {
            // Asked from outside, removing waits for the person's answer.
            if (origin == Origin::Outside)
                ask_account_removal();
            else
                remove_account();
            handled = true;
        }
    }
    if (handled) {
        layout_setup_sheet();
        needs_layout_ = true;
    }
    return handled;
}

}  // namespace mail
