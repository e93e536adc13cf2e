// The account setup sheet as assistive technology reads it.
#include "app/access_tree.h"
#include "host/ui/access_role.h"

namespace mail {

namespace role = host::access_role;

namespace {

// Position of the password among the eight inputs. It must agree with kInputLabels and with the
// order of the view's texts and rects, or the wrong input's text would be withheld.
constexpr int kPasswordInput = 3;

// Indexed in step with the view's texts and rects; the same index also ends the input's target, so
// "SMTP port" is "mail.setup:field:7".
constexpr const char* kInputLabels[8] = {
    "Display name", "Email address", "Username",    "Password",
    "IMAP server",  "IMAP port",     "SMTP server", "SMTP port",
};

// Bounds and value stay empty, and the prefix is added here, so callers pass "save" to get
// "mail.setup:save".
host::AccessNode control(const char* kind, const QString& name, const QString& id) {
    return {kind, name, {}, {}, {}, "mail.setup:" + id};
}

}  // namespace

host::AccessNode setup_sheet_access_tree(const SetupSheetView& view) {
    host::AccessNode dialog{role::kDialog, "Mail account setup", {}, view.sheet, {}};
    for (int i = 0; i < 8; ++i) {
        // Skipping keeps the other numbers stable: under OAuth the targets run field:2, then
        // field:4.
        if (i == kPasswordInput && view.oauth) continue;
        host::AccessNode input{role::kTextInput,
                               kInputLabels[i],
                               {},
                               view.rects[std::size_t(i)],
                               {},
                               QString("mail.setup:field:%1").arg(i)};
        // A password never leaves its input, not even to assistive technology.
        if (i != kPasswordInput) input.value = view.texts[std::size_t(i)];
        // An empty `focused` equals no index, so then no input is marked as focused.
        input.states.focused = view.focused == i;
        dialog.children.push_back(std::move(input));
    }
    host::AccessNode password = control(role::kRadioButton, "Password sign-in", "auth-password");
    // Both radio buttons read the one `oauth` flag, so exactly one of them is checked.
    password.states.checked = !view.oauth;
    dialog.children.push_back(std::move(password));
    host::AccessNode oauth = control(role::kRadioButton, "OAuth sign-in", "auth-oauth");
    oauth.states.checked = view.oauth;
    dialog.children.push_back(std::move(oauth));
    if (view.oauth)
        dialog.children.push_back(control(role::kButton, "Sign in with provider", "oauth-sign-in"));
    host::AccessNode imap = control(role::kSwitch, "IMAP TLS", "imap-tls");
    imap.states.checked = view.imap_tls;
    dialog.children.push_back(std::move(imap));
    host::AccessNode smtp = control(role::kSwitch, "SMTP TLS", "smtp-tls");
    smtp.states.checked = view.smtp_tls;
    dialog.children.push_back(std::move(smtp));
    host::AccessNode save = control(role::kButton, "Save and verify", "save");
    save.states.busy = view.verifying;
    // Discovery makes the button unavailable without marking it busy; verifying does both. The
    // node stays in the tree either way.
    save.states.unavailable = view.verifying || view.discovering;
    dialog.children.push_back(std::move(save));
    dialog.children.push_back(control(role::kButton, "Cancel", "cancel"));
    if (view.editing) dialog.children.push_back(control(role::kButton, "Remove account", "remove"));
    // The status carries no target, since there is nothing to activate.
    if (view.status) dialog.children.push_back({role::kStatus, *view.status, {}, {}, {}});
    return dialog;
}

}  // namespace mail
