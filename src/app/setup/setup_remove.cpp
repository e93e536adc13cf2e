// Removing an account when another program asks for it: nothing is removed
// until the person at the window confirms, as with a permanent deletion. The
// caller may take its request back; only the window answers yes.
#include "app/mail_app.h"
#include "app/overlays/confirmation_card.h"

namespace mail {

namespace {

const AccountRecord* account_with_id(const std::vector<AccountRecord>& accounts,
                                     const QString& id) {
    for (const AccountRecord& record : accounts)
        if (record.id == id) return &record;
    return nullptr;
}

ConfirmationCard removal_card(const QString& address) {
    return {"Remove account?",
            QString("Another program asked to remove %1 from Mail.").arg(address),
            "Its saved password and sign-in are removed with it.", "Remove account"};
}

}  // namespace

void MailApp::ask_account_removal() {
    if (!setup_.open || !setup_.editing) return;
    setup_.removal_asked = setup_.editing;
    needs_layout_ = true;
    state_->redraw = true;
}

void MailApp::answer_account_removal(bool confirmed) {
    if (!setup_.removal_asked) return;
    const QString asked = *setup_.removal_asked;
    setup_.removal_asked.reset();
    needs_layout_ = true;
    state_->redraw = true;
    // The answer is for the account the question named, and only while its
    // sheet is still the one open.
    if (confirmed && setup_.open && setup_.editing == asked) remove_account();
}

void MailApp::draw_removal_confirmation(host::Canvas& canvas, const host::Theme& theme) {
    if (!setup_.removal_asked) return;
    const AccountRecord* account = account_with_id(state_->accounts, *setup_.removal_asked);
    draw_confirmation_card(canvas, theme, bounds_,
                           removal_card(account ? account->config.email : QString("an account")));
}

std::optional<host::AccessNode> MailApp::removal_confirmation_accessibility() const {
    if (!setup_.removal_asked) return std::nullopt;
    const AccountRecord* account = account_with_id(state_->accounts, *setup_.removal_asked);
    const ConfirmationCard card =
        removal_card(account ? account->config.email : QString("an account"));
    return confirmation_access_node(card, card.what + " " + card.warning,
                                    confirmation_rect(bounds_), "mail.setup:remove-cancel",
                                    "mail.setup:remove-confirm");
}

}  // namespace mail
