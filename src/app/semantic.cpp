// Semantic actions: a control named by its target identifier (the same
// identifiers the accessibility tree carries) and an abstract action on it.
// Stale or unknown targets answer false and change nothing.
#include "actions/semantic_target.h"
#include "app/access/access_tree.h"
#include "app/compose/compose_routing.h"
#include "app/mail_app.h"
#include "app/overlays/move_menu.h"
#include "host/core/log.h"

namespace mail {

namespace {

using Kind = host::SemanticActionKind;

// Gives the ending for the %2 slot of the bulk status texts: nothing for exactly one, "s" for any
// other count, zero included.
QString plural(std::size_t n) {
    return n == 1 ? QString() : QString("s");
}

}  // namespace

// Does nothing while no waker is set. The same `waker_` is handed to provider discovery in the
// setup sheet.
void MailApp::wake() const {
    if (waker_) waker_();
}

// Picks a handler by the target's prefix, hands it the text after that prefix, and then does the
// follow-up work once for all of them. Handlers report through their bool and may just queue
// requests on the state, since the queue is drained here. An unmatched target leaves `handled`
// false, so no layout, redraw or undo offer follows.
bool MailApp::perform_semantic_action(Document& doc, const QString& target,
                                      const host::SemanticAction& action, Origin origin) {
    if (target.size() > kMaxTargetLength) return false;
    // Taken before any handler runs, because `offer_undo` needs the starting point from before the
    // change.
    const ChangeStart start = change_start();
    bool handled = false;
    if (target == kUndoTarget) {
        // Undoing only moves messages back, so any caller may ask for it.
        handled = action.kind == Kind::Activate && undo_last_change(doc);
    } else if (target.startsWith("mail.context:")) {
        // The number given to `mid` is the prefix length: "mail.context:" has 13 characters, so 13
        // leaves just the part after the colon. A renamed prefix needs its number changed too.
        handled = semantic_context(doc, target.mid(13), action, origin);
    } else if (target.startsWith("mail.bulk-purge:")) {
        const QString rest = target.mid(16);
        // Both answers need a purge question that is waiting; with none open, even a cancel is
        // refused.
        if (action.kind != Kind::Activate || !admission_.purge_confirmation) return false;
        if (rest == "confirm") {
            // Only the person at the window confirms a permanent deletion.
            if (origin == Origin::Outside) return false;
            confirm_purge(doc);
            handled = true;
        } else if (rest == "cancel") {
            // Cancelling deletes nothing, so unlike confirming it is open to either origin.
            cancel_purge();
            handled = true;
        }
    } else if (target.startsWith("mail.compose:")) {
        handled = semantic_compose(doc, target.mid(13), action, origin);
    } else if (target.startsWith("mail.setup:")) {
        handled = semantic_setup(target.mid(11), action, origin);
    } else if (target.startsWith("mail.reader:")) {
        handled = semantic_reader(doc, target.mid(12), action, origin);
    } else if (target.startsWith("mail.account:")) {
        // The account, folder, bulk and message handlers are not given the origin, so they act the
        // same for whoever asks.
        handled = semantic_account(doc, target.mid(13), action);
    } else if (target.startsWith("mail.folder:")) {
        handled = semantic_folder(doc, target.mid(12), action);
    } else if (target.startsWith("mail.bulk:")) {
        handled = semantic_bulk(doc, target.mid(10), action);
    } else if (target.startsWith("mail.message:")) {
        handled = semantic_message(doc, target.mid(13), action);
    } else if (target == kServerSearchTarget) {
        if (action.kind != Kind::Activate) return false;
        handled = state_->search_on_server();
    } else if (target == kWelcomeAddAccountTarget) {
        // The welcome's button, there only while no account exists and
        // nothing covers it.
        if (action.kind != Kind::Activate || !state_->accounts.empty() || setup_open() ||
            compose_.is_open())
            return false;
        open_setup(std::nullopt);
        handled = true;
    }
    // Reached by handled actions only. Requests are drained before the undo offer, so the offer is
    // made after the queued work has run. The queue can already be empty here, as `reader_command`
    // drains it itself.
    if (handled) {
        needs_layout_ = true;
        state_->redraw = true;
        if (!state_->requests.empty()) drain_requests(doc);
        offer_undo(start, host::Clock::now());
    }
    return handled;
}

bool MailApp::semantic_context(Document& doc, const QString& rest,
                               const host::SemanticAction& action, Origin origin) {
    const auto target = parse_context_target(rest);
    auto& menu = admission_.context_menu;
    // The target carries the message its menu was opened for. If the menu has closed or now
    // belongs to another message, the index would point into the wrong list, so the action is
    // refused.
    if (!target || !menu || menu->message != target->message) return false;
    if (menu->folders) {
        // The folder card: every folder the filter shows, on the card or not.
        if (!move_menu_folder(*menu->folders, target->index)) return false;
        // Focus moves the highlight without running anything; Activate runs the entry whether or
        // not it was highlighted first.
        if (action.kind == Kind::Focus) {
            highlight_move_menu(*menu->folders, target->index,
                                context_menu_geometry()->items.size());
            return true;
        }
        if (action.kind != Kind::Activate) return false;
        return run_context_menu_item(doc, target->index, origin);
    }
    // Indexes count from zero: with four items, 3 is the last one accepted and 4 is refused.
    if (target->index >= menu->items.size()) return false;
    if (action.kind == Kind::Focus) {
        menu->highlighted = target->index;
        return true;
    }
    if (action.kind != Kind::Activate) return false;
    return run_context_menu_item(doc, target->index, origin);
}

bool MailApp::semantic_compose(Document& doc, const QString& rest,
                               const host::SemanticAction& action, Origin origin) {
    if (!compose_.is_open()) return false;
    // Kept from before routing, so a format change made by the action itself can be noticed
    // afterwards.
    const ComposeFormat before = compose_.format();
    // Routing does what it can by itself; the answer names what is left for this method, such as
    // attaching, sending or saving the draft.
    const ComposeAnswer answer = route_compose_action(*this, rest, action, origin);
    switch (answer) {
        case ComposeAnswer::NotHandled:
            return false;
        case ComposeAnswer::Handled:
        case ComposeAnswer::Relayout:
            break;
        case ComposeAnswer::Attach:
            start_attach_from_compose(*this);
            break;
        case ComposeAnswer::Send:
            send_from_compose(*this, doc);
            break;
        case ComposeAnswer::SaveDraft:
            save_draft_from_compose(*this, doc);
            break;
    }
    // A plain Handled with the same format skips the settings store. Every other answer that gets
    // this far goes through the comparison with the stored format, and a returned banner becomes
    // the status text.
    if (answer != ComposeAnswer::Handled || compose_.format() != before) {
        ComposeFormat stored = load_compose_format(local_state_);
        if (auto banner = save_compose_format_if_changed(local_state_, compose_.format(), stored))
            state_->status_text = *banner;
    }
    needs_layout_ = true;
    return true;
}

bool MailApp::semantic_reader(Document& doc, const QString& rest,
                              const host::SemanticAction& action, Origin origin) {
    if (action.kind != Kind::Activate) return false;
    const auto target = parse_reader_target(rest);
    // Only the message now open in the reader can be acted on, so a target kept from an earlier
    // one fails.
    if (!target || state_->reader_message != target->message) return false;
    if (target->attachment) {
        const MailMessage* message = state_->mailbox.find(target->message);
        // The index must fall within the message's attachments and that attachment must be loaded;
        // otherwise no save is requested.
        if (!message || *target->attachment >= message->attachments.size() ||
            !message->attachments[*target->attachment].loaded)
            return false;
        state_->request(request::SaveAttachment{target->message, *target->attachment});
        return true;
    }
    return reader_command(doc, ReaderCommand(target->code), target->message, origin);
}

bool MailApp::reader_command(Document& doc, ReaderCommand command, const MessageId& id, Origin) {
    const MailMessage* message = state_->mailbox.find(id);
    if (!message) return false;
    // Deleting a trashed message is for good, so it only ever opens the
    // confirmation, and only one question waits at a time.
    if (command == ReaderCommand::Delete && message->folder == FolderRole::Trash &&
        admission_.purge_confirmation)
        return false;
    const bool done = run_reader_command(*state_, doc, command, id);
    // Drained here so that the command's requests run whichever caller asked; a command that was
    // not done drains nothing.
    if (done) drain_requests(doc);
    return done;
}

bool MailApp::semantic_account(Document& doc, const QString& rest,
                               const host::SemanticAction& action) {
    const auto index = parse_index(rest);
    if (!index || *index >= state_->accounts.size()) return false;
    AccountRecord& account = state_->accounts[*index];
    if (action.kind == Kind::Activate) {
        // `select_folder` is given no account, so the account has to be made active first.
        state_->activate_account(*index);
        state_->select_folder(doc, FolderRole::Inbox);
        state_->request(request::CloseDrawer{});
        return true;
    }
    // Only a real change counts: Collapse on an open account flips it and answers true, while
    // Collapse on a collapsed one answers false.
    if ((action.kind == Kind::Collapse && !account.collapsed) ||
        (action.kind == Kind::Expand && account.collapsed)) {
        account.collapsed = !account.collapsed;
        return true;
    }
    return false;
}

bool MailApp::semantic_folder(Document& doc, const QString& rest,
                              const host::SemanticAction& action) {
    if (action.kind != Kind::Activate) return false;
    const auto target = parse_folder_target(rest);
    if (!target || target->account >= state_->accounts.size() ||
        state_->accounts[target->account].collapsed)
        return false;
    // Folders without a role are found by mailbox name, and the account index goes along in the
    // call, so `activate_account` is not called here.
    if (target->role == FolderRole::Other) {
        // Only a folder its server's listing names and that can be opened.
        if (!state_->select_server_folder(doc, target->account, target->mailbox)) return false;
        state_->request(request::CloseDrawer{});
        return true;
    }
    // Only a folder the sidebar shows for that account: its server has it.
    const auto shown = sidebar_folders(*state_, target->account);
    if (std::find(shown.begin(), shown.end(), target->role) == shown.end()) return false;
    state_->activate_account(target->account);
    state_->select_folder(doc, target->role);
    state_->request(request::CloseDrawer{});
    return true;
}

bool MailApp::semantic_bulk(Document& doc, const QString& verb,
                            const host::SemanticAction& action) {
    if (action.kind != Kind::Activate) return false;
    MailState& state = *state_;
    // The one verb accepted outside bulk mode, as it is what enters it. Leaving drops the
    // selection; entering takes the focus from the search field.
    if (verb == "toggle") {
        state.bulk_mode = !state.bulk_mode;
        if (!state.bulk_mode)
            state.bulk_selection.clear();
        else
            state.search_focused = state.focus_search = false;
        return true;
    }
    if (!state.bulk_mode) return false;
    // Answers true even when nothing was changed, but then leaves the status text alone. With
    // Archive, 3 gives "Archived 3 messages" and 1 gives "Archived 1 message".
    auto report = [&](BulkOperation operation, const char* text) {
        const auto n = state.apply_bulk(doc, operation);
        if (n && *n > 0) state.status_text = QString(text).arg(*n).arg(plural(*n));
        return true;
    };
    if (verb == "select-all") {
        state.select_all();
        return true;
    }
    if (verb == "archive") return report(BulkOperation::Archive, "Archived %1 message%2");
    if (verb == "delete") return report(BulkOperation::Trash, "Moved %1 message%2 to Trash");
    if (verb == "read") return report(BulkOperation::MarkRead, "Marked %1 message%2 read");
    if (verb == "unread") return report(BulkOperation::MarkUnread, "Marked %1 message%2 unread");
    if (verb == "purge") {
        // Only asks for the confirmation; no message is deleted by this verb.
        state.request(request::ConfirmBulkPurge{});
        return true;
    }
    return false;
}

bool MailApp::semantic_message(Document& doc, const QString& rest,
                               const host::SemanticAction& action) {
    if (action.kind != Kind::Activate) return false;
    const auto id = message_id_from_key(rest);
    if (!id) return false;
    bool visible = false;
    // Compared with each entry's representative, so a message listed under another one's entry is
    // not a valid target.
    for (const VisibleEntry& entry : state_->visible_messages())
        visible = visible || entry.representative == *id;
    if (!visible) return false;
    const MailMessage* message = state_->mailbox.find(*id);
    // Bulk mode is checked first, so activating a draft then selects it instead of opening it for
    // editing.
    if (state_->bulk_mode)
        state_->toggle_bulk_selection(*id);
    else if (message && message->folder == FolderRole::Drafts)
        state_->request(request::EditDraft{*id});
    else
        state_->open_message(doc, *id);
    return true;
}

void MailApp::open_context_menu(const MessageId& id, QPointF anchor) {
    if (!state_->mailbox.contains(id)) return;
    // Replaces a menu that is already open, after which `semantic_context` refuses targets made
    // for a different message.
    admission_.context_menu = ContextMenuState{id, anchor, context_actions(state_->mailbox, id), 0};
    needs_layout_ = true;
}

}  // namespace mail
