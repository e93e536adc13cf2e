// The permanent-deletion confirmation: opened for an all-Trash bulk selection,
// answered only by the person at the window (its buttons, Enter, Escape, or
// assistive technology acting for them), and drawn over everything but the
// status line.
#include "app/overlays/purge_dialog.h"

#include <algorithm>

#include "app/mail_app.h"
#include "host/core/log.h"
#include "store/doc.h"
#include "views/reader/selection.h"

namespace mail {

namespace {

using Outcome = InvocationOutcome;

QString plural(std::size_t n) {
    return n == 1 ? QString() : QString("s");
}

// The ids that name loaded messages, each once, in their order.
std::vector<MessageId> loaded_once(const MessageCollection& mailbox,
                                   const std::vector<MessageId>& ids) {
    std::vector<MessageId> out;
    // The linear search keeps the caller's order, which sorting to remove duplicates would lose;
    // its cost grows with the square of the number of ids.
    for (const MessageId& id : ids)
        if (mailbox.contains(id) && std::find(out.begin(), out.end(), id) == out.end())
            out.push_back(id);
    return out;
}

// Takes copies so that sorting leaves the callers' lists alone. Order is ignored but repeats
// count, so one list holding an id twice doesn't equal one holding it once.
bool same_messages(std::vector<MessageId> a, std::vector<MessageId> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

}  // namespace

ConfirmationCard purge_card(std::size_t count) {
    return {"Delete permanently?",
            QString("%1 trashed %2 will be removed from this mailbox.")
                .arg(count)
                .arg(count == 1 ? "message" : "messages"),
            "This cannot be undone or recovered from the server.", "Delete permanently"};
}

QString purge_description(std::size_t count) {
    return QString(
               "%1 trashed %2 will be removed from this mailbox and cannot be recovered from the "
               "server.")
        .arg(count)
        .arg(count == 1 ? "message" : "messages");
}

InvocationOutcome MailApp::open_purge_confirmation(std::optional<InvocationId> invocation,
                                                   std::optional<std::vector<MessageId>> named) {
    // Only one question can wait at a time. A second request is refused before any state changes,
    // so the first keeps its ids and its invocation.
    if (admission_.purge_confirmation)
        return Outcome::failed("a permanent deletion is already waiting for confirmation");
    // An explicitly named list, even an empty one, is not the selection; confirm_purge later
    // compares only selection-based questions with the current selection.
    const bool from_selection = !named;
    std::vector<MessageId> ids =
        loaded_once(state_->mailbox, named ? *named : selection_messages(*state_));
    // Dereferencing find() relies on loaded_once having dropped the ids that aren't in the
    // mailbox.
    bool all_trash = true;
    for (const MessageId& id : ids)
        all_trash = all_trash && state_->mailbox.find(id)->folder == FolderRole::Trash;
    QString refusal;
    // Emptiness is tested first because an empty list passes the all-Trash loop trivially.
    if (ids.empty())
        refusal = "Select messages before deleting them permanently";
    else if (!all_trash)
        refusal = "Permanent deletion requires an all-Trash selection";
    needs_layout_ = true;
    state_->redraw = true;
    if (!refusal.isEmpty()) {
        state_->status_text = refusal;
        return Outcome::failed(refusal);
    }
    // A menu left open would take input again once the question closed, as route_event checks the
    // question before the menu.
    admission_.context_menu.reset();
    // The count is read before the ids are moved into the confirmation.
    const std::size_t count = ids.size();
    admission_.purge_confirmation =
        PurgeConfirmation{count, std::move(ids), from_selection, std::move(invocation)};
    // Nothing has been deleted yet; the final outcome is stored by confirm_purge or cancel_purge.
    return Outcome::pending();
}

void MailApp::confirm_purge(Document& doc) {
    if (!admission_.purge_confirmation) return;
    // A copy, because the reset on the next line destroys the original while its ids and
    // invocation are still needed below.
    const PurgeConfirmation confirmation = *admission_.purge_confirmation;
    admission_.purge_confirmation.reset();
    // Exactly what the question counted, and only while it still qualifies:
    // every one still in Trash and, for the person's own selection, that
    // selection unchanged (an answer to "1 message" never deletes more).
    const std::vector<MessageId> ids = loaded_once(state_->mailbox, confirmation.ids);
    // The check is all or nothing: a single message moved out of Trash since the question was
    // asked stops the whole deletion.
    bool qualifies = !ids.empty();
    for (const MessageId& id : ids)
        qualifies = qualifies && state_->mailbox.find(id)->folder == FolderRole::Trash;
    if (confirmation.from_selection)
        qualifies = qualifies && same_messages(selection_messages(*state_), ids);
    std::size_t deleted = 0;
    if (qualifies) {
        QStringList keys;
        for (const MessageId& id : ids)
            keys << message_key(id);
        // The document decides first; only what it accepted reaches the server.
        // The user acts on what the list shows, so those messages are present.
        for (const QString& key : keys)
            (void)mark_present(doc, key);
        if (state_->dispatch(doc, action::Purge{keys})) {
            for (const MessageId& id : ids) {
                // Copied before removal, since the server lookup and the purge command still need
                // the message after the mailbox has let go of it.
                const MailMessage gone = *state_->mailbox.find(id);
                state_->mailbox.remove(id);
                if (auto server = state_->server_of(gone))
                    state_->request(request::Engine{purge_command(*server, gone)});
            }
            // One dispatch covers all the keys, so this is either 0 or the full count, never a
            // partial number.
            deleted = ids.size();
        }
    }
    if (deleted > 0) {
        state_->status_text =
            QString("Permanently deleted %1 trashed message%2").arg(deleted).arg(plural(deleted));
        // What is gone leaves the selection; the rest of it is still the person's.
        std::erase_if(state_->bulk_selection,
                      [this](const MessageId& id) { return !state_->mailbox.contains(id); });
        // If the open message was deleted, the reader moves to the first entry of the current
        // folder, or to nothing when that is empty. This must follow the removals, or the listing
        // could still offer a deleted message.
        if (state_->reader_message && !state_->mailbox.contains(*state_->reader_message)) {
            const auto& listing = state_->grouping(state_->folder).entries;
            state_->reader_message =
                listing.empty() ? std::nullopt : std::optional(listing.front().representative);
        }
    } else {
        state_->status_text =
            "Nothing was deleted; the selected messages changed before "
            "confirmation";
    }
    // Answers the invocation that open_purge_confirmation left pending. It comes after the status
    // text is set, because the failure outcome reuses that text.
    if (confirmation.invocation) {
        admission_.outcomes.store(
            *confirmation.invocation,
            deleted > 0 ? Outcome::completed({"mail.mailbox"})
                        : Outcome::failed(*state_->status_text, "mail.purge_not_applied"));
    }
    // Drains the server requests queued above within this call, so it doesn't depend on having
    // been reached through handle_event, which drains after routing.
    drain_requests(doc);
    needs_layout_ = true;
    state_->redraw = true;
}

void MailApp::cancel_purge() {
    if (!admission_.purge_confirmation) return;
    // The invocation is taken out before the reset discards it, so that a cancelled request also
    // gets a final outcome instead of staying pending.
    if (auto invocation = admission_.purge_confirmation->invocation)
        admission_.outcomes.store(*invocation, Outcome::failed("permanent deletion was cancelled",
                                                               "mail.purge_cancelled"));
    admission_.purge_confirmation.reset();
    needs_layout_ = true;
    state_->redraw = true;
}

QRectF MailApp::purge_dialog_rect() const {
    // Worked out from the current bounds on each call, so clicks and modal_bounds follow a resized
    // window.
    return confirmation_rect(bounds_);
}

void MailApp::draw_purge_confirmation(host::Canvas& canvas, const host::Theme& theme) {
    if (!admission_.purge_confirmation) return;
    draw_confirmation_card(canvas, theme, bounds_,
                           purge_card(admission_.purge_confirmation->count));
}

host::EventResult MailApp::handle_purge_confirmation_event(const host::InputEvent& event) {
    // An event that is no answer leaves the question open, and so does a yes while there is no
    // document to apply it to.
    if (const auto answer = confirmation_answer(event, purge_dialog_rect())) {
        if (!*answer)
            cancel_purge();
        else if (document_)
            confirm_purge(*document_);
    }
    // The event counts as handled even when it answers nothing, which keeps input from what lies
    // behind the card.
    needs_layout_ = true;
    return host::EventResult::Handled;
}

}  // namespace mail
