// "Save & verify": the form is checked, then proved against the servers on a
// thread of its own, and only settings that were verified exactly as the form
// still holds them are stored. Removing an account takes its secrets with it.
#include "accounts/credentials.h"
#include "app/mail_app.h"
#include "host/core/log.h"

namespace mail {

namespace {

std::optional<std::size_t> index_of(const std::vector<AccountRecord>& accounts, const QString& id) {
    for (std::size_t i = 0; i < accounts.size(); ++i)
        if (accounts[i].id == id) return i;
    return std::nullopt;
}

}  // namespace

void MailApp::save_setup() {
    if (setup_.verification) return;
    needs_layout_ = true;
    apply_email(true);
    // The user saves again once the provider has been found.
    if (setup_.discovery) return;
    const StoredConfig settings = setup_.view.settings();
    const auto problems = validate_config(settings);
    if (!problems.empty()) {
        save_verified(settings, {VerifyOutcome::Kind::Invalid, problems.front().field,
                                 problems.front().message});
        return;
    }
    auto started = start_verification(setup_.probes, settings, setup_.editing, waker_);
    if (!started) {
        setup_.view.set_status("Couldn’t start account verification: " + started.error());
    } else {
        setup_.verification = std::move(started).value();
        setup_.view.set_status(std::nullopt);
    }
    layout_setup_sheet();
}

void MailApp::poll_setup_tasks() {
    if (setup_.verification) {
        auto outcome = setup_.verification->results.try_receive();
        if (outcome || setup_.verification->results.closed()) {
            if (!outcome)
                outcome = VerifyOutcome{
                    VerifyOutcome::Kind::Failed, {}, "Account verification ended without a result"};
            const SetupVerification run = std::move(*setup_.verification);
            setup_.verification.reset();
            // Only what was verified is saved: the same sheet, every field unchanged.
            if (setup_.open && setup_.editing == run.editing &&
                setup_.view.settings() == run.settings)
                save_verified(run.settings, *outcome);
            else
                setup_.view.set_status("Account settings changed; verify them again before saving");
            needs_layout_ = true;
        }
    }
    if (setup_.discovery) {
        auto result = setup_.discovery->results.try_receive();
        if (result || setup_.discovery->results.closed()) {
            const SetupDiscovery run = std::move(*setup_.discovery);
            setup_.discovery.reset();
            if (result && *result)
                apply_discovery(run, **result);
            else
                setup_.view.set_status(
                    "Provider discovery ended without a result; enter server details manually");
            needs_layout_ = true;
        }
    }
    // Laid out again only when an answer arrived: a layout marks the sheet for
    // drawing, and a quiet window must not draw on every update.
    if (setup_.open && needs_layout_) layout_setup_sheet();
}

void MailApp::save_verified(const StoredConfig& settings, const VerifyOutcome& outcome) {
    needs_layout_ = true;
    state_->redraw = true;
    if (outcome.kind != VerifyOutcome::Kind::Verified) {
        setup_.view.set_status(outcome.message, outcome.field);
        state_->status_text = outcome.message;
        layout_setup_sheet();
        return;
    }
    setup_.view.set_status(std::nullopt);
    std::vector<AccountRecord> accounts = state_->accounts;
    const auto edited = setup_.editing ? index_of(accounts, *setup_.editing) : std::nullopt;
    AccountRecord record = edited ? accounts[*edited] : new_account_record({}, settings);
    record.config = settings;
    // The password was just proved, so it is known again.
    if (!settings.password.isEmpty()) record.secret_unreadable = false;
    std::size_t active = accounts.size();
    if (edited) {
        accounts[*edited] = record;
        active = *edited;
    } else {
        accounts.push_back(record);
    }
    if (!store_accounts(accounts, active, "Couldn’t save account: ")) return;
    state_->accounts = std::move(accounts);
    state_->activate_account(active);
    state_->status_text = "Account saved";
    persisted_account_id_ = record.id;
    send_engine_command(connect_command(settings));
    send_engine_command(fetch_command(settings, FolderRole::Inbox));
    // The first update after the first account must not connect it again.
    initial_sync_sent_ = true;
    close_setup();
}

// Writes the account list (passwords to the keyring); a failure is shown on
// the sheet and in the status line behind `failure` and nothing changes.
bool MailApp::store_accounts(const std::vector<AccountRecord>& accounts, std::size_t active,
                             const QString& failure) {
    // Nowhere to keep accounts (a demonstration): nothing is written, and that is no error.
    const auto dir = state_directory(local_state_);
    const host::Status saved = dir ? save_accounts(accounts, active, *dir) : host::ok_status();
    if (saved) return true;
    const QString text = failure + saved.error();
    setup_.view.set_status(text);
    state_->status_text = text;
    layout_setup_sheet();
    return false;
}

void MailApp::remove_account() {
    if (!setup_.editing) return;
    std::vector<AccountRecord> accounts = state_->accounts;
    const auto removed = index_of(accounts, *setup_.editing);
    if (!removed) return;
    const AccountRecord gone = accounts[*removed];
    accounts.erase(accounts.begin() + std::ptrdiff_t(*removed));
    std::size_t active = state_->active_account;
    if (*removed < active) --active;
    if (active >= accounts.size()) active = accounts.empty() ? 0 : accounts.size() - 1;
    needs_layout_ = true;
    state_->redraw = true;
    // The list's save removes the account's password from the keyring.
    if (!store_accounts(accounts, active, "Couldn’t remove account: ")) return;
    const auto dir = state_directory(local_state_);
    state_->accounts = std::move(accounts);
    state_->active_account = active;
    state_->status_text = "Account removed";
    if (dir) forget_sign_in_tokens(gone);
    state_->mailbox = MessageCollection();
    const AccountRecord* now_active = state_->active();
    state_->mailbox_account = now_active ? now_active->config : StoredConfig{};
    state_->reader_message.reset();
    state_->preview_marker.reset();
    persisted_account_id_ = now_active ? now_active->id : QString();
    // The new mailbox was never recorded nor connected: the next update does both.
    state_->reconciled = false;
    initial_sync_sent_ = false;
    close_setup();
}

// OAuth tokens are kept under the account's address, not its id, so the list's
// save leaves them behind; they go too unless another account uses the address.
void MailApp::forget_sign_in_tokens(const AccountRecord& gone) {
    const QString address = gone.config.email.trimmed();
    if (gone.config.auth != AuthKind::OAuth || address.isEmpty()) return;
    for (const AccountRecord& other : state_->accounts)
        if (other.config.email.trimmed() == address) return;
    // Sign-in stores them under the address as typed in the form, trimmed.
    host::Status forgotten = setup_.probes.forget_secret(address);
    if (forgotten && gone.config.email != address)
        forgotten = setup_.probes.forget_secret(gone.config.email);
    if (!forgotten) {
        host::log::warn("could not remove sign-in tokens", {{"error", forgotten.error()}});
        state_->status_text =
            "Account removed, but its sign-in tokens could not be removed: " + forgotten.error();
    }
}

}  // namespace mail
