// What the setup sheet does with the e-mail address: the provider and its
// sign-in method, built-in server settings, and provider discovery on its own
// thread, whose result fills only what the user has not typed meanwhile. Also
// the sign-in choice, the TLS switches and the OAuth sign-in.
#include "accounts/oauth.h"
#include "app/mail_app.h"
#include "host/core/log.h"

namespace mail {

namespace {

QString domain_of(const QString& address) {
    const qsizetype at = address.indexOf('@');
    return at < 0 ? QString() : address.mid(at + 1);
}

bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

// The settings the form would get from what was found (or, with nothing
// found, from the built-in guess at the domain's servers).
StoredConfig proposed_settings(StoredConfig form, const std::optional<DiscoveredSettings>& found) {
    if (found)
        apply_discovered_settings(form, *found);
    else
        apply_provider_preset(form);
    // Servers sign in with the address when no user name is given, and the
    // form asks for one: offer the address rather than leave the field empty.
    if (blank(form.username)) form.username = form.email.trimmed();
    return form;
}

QString provider_word(OAuthProvider provider) {
    return provider == OAuthProvider::Google ? QString("Google") : QString("Microsoft");
}

}  // namespace

// The form as if Mail had filled in nothing the person left untouched, so
// what is proposed comes from the address as it stands now.
StoredConfig MailApp::offered_fields_cleared(StoredConfig form) const {
    if (!form.username.isEmpty() && form.username == setup_.offered_username) form.username.clear();
    return form;
}

// Fills the user name while it is empty or still what Mail filled in before;
// a name the person typed stays.
void MailApp::offer_username(const QString& proposed) {
    const QString now = setup_.view.input(kUserNameInput).text();
    if (!blank(now) && now != setup_.offered_username) return;
    setup_.view.set_text(kUserNameInput, proposed);
    setup_.offered_username = proposed;
}

void MailApp::apply_email(bool discover) {
    SetupView& view = setup_.view;
    const QString address = view.input(kEmailInput).text().trimmed();
    if (setup_.discovery && setup_.discovery->address != address) setup_.cancel_discovery();
    needs_layout_ = true;
    if (!address.contains('@')) return;
    // A provider's sign-in method is a default: offered once when the address
    // changes, and never in place of the method the person chose.
    const bool new_address = address != setup_.defaults_for;
    setup_.defaults_for = address;
    auto offer_auth = [&](AuthKind auth) {
        if (new_address && !setup_.auth_chosen) view.set_auth(auth);
    };
    const QString domain = domain_of(address);
    const auto provider = oauth_provider_for_address(domain);
    view.set_provider(provider, provider && setup_.probes.oauth_client(*provider));
    if (provider) offer_auth(AuthKind::OAuth);

    if (const auto known = setup_.probes.known(domain)) {
        const bool imap_blank = blank(view.input(kImapHostInput).text());
        const bool smtp_blank = blank(view.input(kSmtpHostInput).text());
        StoredConfig form = offered_fields_cleared(view.settings());
        // The built-in servers come with the built-in guess at the rest.
        apply_provider_preset(form);
        const StoredConfig proposed = proposed_settings(form, known);
        if (imap_blank) {
            view.set_text(kImapHostInput, proposed.imap_host);
            view.set_text(kImapPortInput, QString::number(proposed.imap_port));
            view.set_tls(true, proposed.imap_tls);
        }
        if (smtp_blank) {
            view.set_text(kSmtpHostInput, proposed.smtp_host);
            view.set_text(kSmtpPortInput, QString::number(proposed.smtp_port));
            view.set_tls(false, proposed.smtp_tls);
        }
        offer_username(proposed.username);
        if (blank(view.input(kDisplayNameInput).text()))
            view.set_text(kDisplayNameInput, proposed.display_name);
        offer_auth(proposed.auth);
        layout_setup_sheet();
        return;
    }
    // An address is looked up once: saving again after a lookup found nothing
    // goes on to verification instead of looking it up forever.
    if (!discover || setup_.discovery || address == setup_.looked_up) return;
    auto started = start_discovery(setup_.probes, view.settings(), address, setup_.editing, waker_);
    if (!started) {
        view.set_status("Couldn’t start provider discovery: " + started.error());
    } else {
        setup_.discovery = std::move(started).value();
    }
    layout_setup_sheet();
}

void MailApp::apply_discovery(const SetupDiscovery& run, const DiscoveryResult& result) {
    SetupView& view = setup_.view;
    setup_.looked_up = run.address;
    // The form has moved on (closed, another account, another address): drop it.
    if (!setup_.open || setup_.editing != run.editing ||
        view.input(kEmailInput).text().trimmed() != run.address) {
        host::log::info("dropping a provider discovery result for a form that changed");
        return;
    }
    const StoredConfig& before = run.started_with;
    const StoredConfig now = view.settings();
    const auto found = result.value();
    const StoredConfig proposed = proposed_settings(offered_fields_cleared(now), found);
    // A server is filled in only while the user has left all of it alone.
    QStringList filled;
    if (blank(now.imap_host) && now.imap_port == before.imap_port &&
        now.imap_tls == before.imap_tls) {
        view.set_text(kImapHostInput, proposed.imap_host);
        view.set_text(kImapPortInput, QString::number(proposed.imap_port));
        view.set_tls(true, proposed.imap_tls);
        filled << proposed.imap_host;
    }
    if (blank(now.smtp_host) && now.smtp_port == before.smtp_port &&
        now.smtp_tls == before.smtp_tls) {
        view.set_text(kSmtpHostInput, proposed.smtp_host);
        view.set_text(kSmtpPortInput, QString::number(proposed.smtp_port));
        view.set_tls(false, proposed.smtp_tls);
        filled << proposed.smtp_host;
    }
    offer_username(proposed.username);
    if (blank(now.display_name)) view.set_text(kDisplayNameInput, proposed.display_name);
    if (now.auth == before.auth && !setup_.auth_chosen) view.set_auth(proposed.auth);
    // Names made up from the domain may well be wrong; the person is told so
    // rather than left to find out when verification fails.
    setup_.guessed.clear();
    if (!found) {
        if (filled.contains(proposed.imap_host))
            setup_.guessed.emplace_back(kImapHostInput, proposed.imap_host);
        if (filled.contains(proposed.smtp_host))
            setup_.guessed.emplace_back(kSmtpHostInput, proposed.smtp_host);
        setup_.guessed_domain = domain_of(run.address);
        show_guess_notice();
    }
    if (found && found->unencrypted_offered)
        view.set_status(
            "The provider also offers its servers without encryption; Mail keeps TLS on.");
}

void MailApp::show_guess_notice() {
    if (setup_.guessed.empty()) return;
    QStringList hosts;
    for (const auto& [field, host] : setup_.guessed)
        hosts << host;
    setup_.view.set_status(
        QString("Mail couldn’t find the servers for %1, so %2 %3 a guess; "
                "check before saving.")
            .arg(setup_.guessed_domain, hosts.join(" and "), hosts.size() == 1 ? "is" : "are"));
}

void MailApp::setup_field_edited(std::size_t index) {
    if (index == kEmailInput) return;
    auto& guessed = setup_.guessed;
    const auto replaced = std::find_if(guessed.begin(), guessed.end(), [&](const auto& g) {
        return g.first == index && setup_.view.input(index).text().trimmed() != g.second;
    });
    if (replaced == guessed.end()) return;
    guessed.erase(replaced);
    // The notice names only what is still a guess, and goes with the last one.
    if (guessed.empty())
        setup_.view.set_status(std::nullopt);
    else
        show_guess_notice();
    layout_setup_sheet();
}

void MailApp::toggle_tls(bool imap) {
    SetupView& view = setup_.view;
    const bool on = !(imap ? view.imap_tls() : view.smtp_tls());
    view.set_tls(imap, on);
    const char* port = imap ? (on ? "993" : "143") : (on ? "465" : "587");
    view.set_text(imap ? kImapPortInput : kSmtpPortInput, port);
    needs_layout_ = true;
}

void MailApp::choose_auth(AuthKind auth) {
    setup_.auth_chosen = true;
    setup_.view.set_auth(auth);
    layout_setup_sheet();
    needs_layout_ = true;
}

void MailApp::start_oauth_sign_in() {
    SetupView& view = setup_.view;
    const QString address = view.input(kEmailInput).text().trimmed();
    const auto provider = view.provider();
    QString refusal;
    if (!provider)
        refusal = "Enter a Gmail or Outlook address to sign in";
    else if (address.isEmpty())
        refusal = "Enter your email address first";
    else if (!setup_.probes.oauth_client(*provider))
        refusal = provider_word(*provider) +
                  " sign-in isn’t available here yet. Choose Password to continue with an app "
                  "password.";
    else if (!worker_)
        refusal = "Sign-in isn't available in this mode";
    needs_layout_ = true;
    if (!refusal.isEmpty()) {
        view.set_status(refusal);
        state_->status_text = refusal;
        return;
    }
    send_engine_command(sign_in_command(address, address, *provider));
    view.set_status(std::nullopt);
    state_->status_text = "Opening " + provider_word(*provider) + " sign-in in your browser…";
}

}  // namespace mail
