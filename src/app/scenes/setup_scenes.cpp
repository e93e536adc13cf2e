// The setup scenes: the sheet for a new account, filled in as a person would
// have typed it, with OAuth chosen, or after a failed verification.
#include "accounts/oauth.h"
#include "app/scenes/sample_scene.h"

namespace mail {

namespace {

// Types the sample name and address, applies the built-in provider preset and
// validates the form, as the sheet would after the address was entered.
void fill_sample(MailApp& app, const QString& address) {
    SetupView& view = app.setup_view();
    view.set_text(kDisplayNameInput, "Alex Rivera");
    view.set_text(kEmailInput, address);
    StoredConfig form = view.settings();
    apply_provider_preset(form);
    const auto inputs = setup_form_inputs(form);
    for (std::size_t i :
         {kUserNameInput, kImapHostInput, kImapPortInput, kSmtpHostInput, kSmtpPortInput})
        view.set_text(i, inputs[i].initial);
    view.set_tls(true, form.imap_tls);
    view.set_tls(false, form.smtp_tls);
    const auto provider = oauth_provider_for_address(address.mid(address.indexOf('@') + 1));
    view.set_provider(provider, provider && oauth_client_id(*provider));
    if (provider) view.set_auth(AuthKind::OAuth);
    const auto problems = validate_config(view.settings());
    if (!problems.empty()) view.set_status(problems.front().message, problems.front().field);
}

}  // namespace

void apply_setup_scene(MailApp& app, const QString& scene) {
    if (scene == "setup" || scene == "setup_narrow") {
        app.open_setup(std::nullopt);
    } else if (scene == "setup_add" || scene == "error") {
        app.open_setup(std::nullopt);
        fill_sample(app, "alex.rivera@yahoo.com");
        if (scene == "error")
            app.setup_view().set_status(
                "Couldn’t connect to IMAP. Check the server, port, and TLS settings, then try "
                "again.");
    } else if (scene == "setup_oauth") {
        app.open_setup(std::nullopt);
        fill_sample(app, "alex.rivera@gmail.com");
    }
}

}  // namespace mail
