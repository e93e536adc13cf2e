// Operation admission: which encoded operation may run on which path, one
// mail operation at a time, and the outcomes the caller collects later.
#include "actions/vocabulary.h"
#include "app/mail_app.h"
#include "host/core/log.h"
#include "store/doc.h"

namespace mail {

namespace {

using Outcome = InvocationOutcome;

// The longest search text taken from outside: a search, not a document.
constexpr std::size_t kMaxServerSearchQuery = 500;

// Gives a null pointer when the operation holds another alternative, so a caller can test and read
// it in one `if`. The pointer refers into `operation` and is valid only as long as that object is.
template <class T>
const T* as(const MailOperation& operation) {
    return std::get_if<T>(&operation);
}

// The message an operation names: its id must be a message key and loaded.
host::Result<MessageId> loaded_message(const MailState& state, const QString& key) {
    // The two failures stay distinct: a key that cannot be parsed is an invalid id, while a
    // well-formed id absent from the mailbox is a message that is not loaded.
    const auto id = message_id_from_key(key);
    if (!id) return host::Error{kInvalidMessageId};
    if (!state.mailbox.contains(*id)) return host::Error{kMessageNotLoaded};
    return *id;
}

}  // namespace

// Keeps at most kLimit outcomes, dropping the oldest first. Each entry carries a rising sequence
// number because the container's own order says nothing about age. Storing again under the same id
// replaces the outcome and gives it a fresh number, so it counts as the newest.
void OutcomeStore::store(const InvocationId& id, InvocationOutcome outcome) {
    outcomes_.insert_or_assign(id, std::make_pair(next_++, std::move(outcome)));
    while (outcomes_.size() > kLimit) {
        auto oldest = outcomes_.begin();
        // A linear search for the smallest sequence number: with entries numbered 7, 4 and 9, the
        // one numbered 4 is erased.
        for (auto it = outcomes_.begin(); it != outcomes_.end(); ++it)
            if (it->second.first < oldest->second.first) oldest = it;
        outcomes_.erase(oldest);
    }
}

// Hands an outcome over once: the entry is erased, so a second call with the same id finds nothing
// until another outcome is stored.
std::optional<InvocationOutcome> OutcomeStore::take(const InvocationId& id) {
    auto it = outcomes_.find(id);
    if (it == outcomes_.end()) return std::nullopt;
    InvocationOutcome outcome = std::move(it->second.second);
    outcomes_.erase(it);
    return outcome;
}

const char* MailApp::handled_action_kind() {
    return kMailOperationKind;
}

// Runs an operation that finishes within the call. The result has three meanings: true when it was
// carried out, false when this path does not handle it, and an error when it was recognised but
// refused or failed. invoke_operation turns these into completed, declined and failed.
host::Result<bool> MailApp::perform_operation(Document& doc, OperationClass operation_class,
                                              std::string_view kind, std::string_view payload) {
    auto decoded = decode_mail_operation(kind, payload);
    if (std::holds_alternative<NotThisKind>(decoded)) return false;
    if (auto* error = std::get_if<host::Error>(&decoded)) return *error;
    const MailOperation& operation = std::get<MailOperation>(decoded);
    if (operation_class == OperationClass::None) return false;
    if (operation_class == OperationClass::Effect) {
        // Effects are settled entirely in this block, so everything after it handles view
        // operations only.
        if (as<operation::RefreshCurrentFolder>(operation)) {
            if (!worker_) return host::Error{"no connected mail account is available"};
            refresh_current_folder();
            return true;
        }
        if (as<operation::SaveAttachment>(operation))
            return host::Error{"Save attachment must use the admitted portal operation path"};
        return false;
    }
    MailState& state = *state_;
    if (as<operation::ComposeNew>(operation)) {
        state.request(request::ComposeNew{});
    } else if (auto* reveal = as<operation::RevealFolder>(operation)) {
        // A server folder is opened only while the account lists it.
        if (const auto role = folder_role_from_word(reveal->folder)) {
            state.select_folder(doc, *role);
        } else if (const auto mailbox = server_folder_from_id(reveal->folder);
                   !mailbox || !state.select_server_folder(doc, state.active_account, *mailbox)) {
            return host::Error{"folder no longer exists"};
        }
    } else if (auto* account = as<operation::RevealAccount>(operation)) {
        // Accounts are matched by id rather than position, so a request naming an account that has
        // since gone is refused before any state changes.
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < state.accounts.size(); ++i)
            if (state.accounts[i].id == account->id) index = i;
        if (!index) return host::Error{"account no longer exists"};
        // The account has to be switched before the folder is selected, so that the inbox shown is
        // the new account's.
        state.activate_account(*index);
        state.select_folder(doc, FolderRole::Inbox);
    } else if (as<operation::RevealMessage>(operation)) {
        return host::Error{"Open message must use the admitted mutable operation path"};
    } else if (auto* inspect = as<operation::InspectMessage>(operation)) {
        auto id = loaded_message(state, inspect->id);
        if (!id) return host::Error{id.error()};
        // Goes through preview_message, not the open_message call that invoke_operation uses for
        // RevealMessage.
        state.preview_message(id.value());
        state.status_text = "Previewing without changing this message’s read state";
    } else if (auto* reply = as<operation::Reply>(operation)) {
        auto id = loaded_message(state, reply->id);
        if (!id) return host::Error{id.error()};
        state.request(request::Reply{id.value()});
    } else if (auto* all = as<operation::ReplyAll>(operation)) {
        auto id = loaded_message(state, all->id);
        if (!id) return host::Error{id.error()};
        state.request(request::ReplyAll{id.value()});
    } else if (auto* forward = as<operation::Forward>(operation)) {
        auto id = loaded_message(state, forward->id);
        if (!id) return host::Error{id.error()};
        state.request(request::Forward{id.value()});
    } else if (as<operation::RevealDraft>(operation)) {
        if (host::Status revealed = reveal_draft(doc); !revealed)
            return host::Error{revealed.error()};
        // Returns at once, skipping the request draining and the layout flag that the other
        // successful branches reach below.
        return true;
    } else if (auto* search = as<operation::SearchOnServer>(operation)) {
        // The words become the search text, so the results show what was asked.
        state.search_query = clean_text(search->query.simplified(), kMaxServerSearchQuery, false);
        // Set before the search is attempted, because the search text has already changed even if
        // the search is then refused.
        state.redraw = true;
        if (!state.search_on_server())
            return host::Error{state.can_sync() ? "type a word to search for"
                                                : "no connected mail account is available"};
    } else {
        return false;  // refresh, attachment saves and invitations are effects
    }
    // The compose, reply and forward branches only queue a request on the state; draining here
    // acts on it before the caller is told of success.
    drain_requests(doc);
    needs_layout_ = true;
    return true;
}

// Starts effects whose result comes later. Pending means the caller must collect the outcome
// through take_invocation_outcome under the same invocation id; declined and failed are final and
// store nothing.
InvocationOutcome MailApp::admit_operation(const InvocationId& invocation,
                                           OperationClass operation_class, std::string_view kind,
                                           std::string_view payload) {
    // This check must precede the std::get below, which throws if decoding yields NotThisKind.
    if (operation_class != OperationClass::Effect || kind != kMailOperationKind)
        return Outcome::declined();
    auto decoded = decode_mail_operation(kind, payload);
    if (auto* error = std::get_if<host::Error>(&decoded)) return Outcome::failed(error->text);
    const MailOperation& operation = std::get<MailOperation>(decoded);
    // Attachment saves are handled ahead of the busy check, so a refresh in progress does not
    // refuse them here.
    if (auto* save = as<operation::SaveAttachment>(operation)) {
        const auto id = message_id_from_key(save->message_id);
        if (!id) return Outcome::failed(kInvalidMessageId);
        host::Status started = begin_attachment_save(*id, std::size_t(save->index));
        if (!started) return Outcome::failed(started.error());
        // Recorded only after the save has started, so a refused start does not replace the
        // invocation already held there.
        saves_.invocation() = invocation;
        return Outcome::pending();
    }
    // While busy, every other effect fails with this error, including kinds that would be declined
    // below when idle.
    if (admission_.refresh || operation_running_) return Outcome::failed(kOperationRunning);
    if (as<operation::RefreshCurrentFolder>(operation)) {
        const auto request = refresh_current_folder();
        if (!request) return Outcome::failed("mail refresh could not be queued");
        // Ties the request id to the caller's invocation; the note_refresh functions match on the
        // former and store the outcome under the latter.
        admission_.refresh = RefreshInvocation{*request, invocation};
        return Outcome::pending();
    }
    return Outcome::declined();
}

// The entry point that has a document at hand. It completes view operations and calendar
// invitations directly and passes the rest to admit_operation. Decoding comes first, so a
// malformed payload fails whatever its operation class.
InvocationOutcome MailApp::invoke_operation(const InvocationId& invocation,
                                            OperationClass operation_class, std::string_view kind,
                                            std::string_view payload, Document& doc) {
    auto decoded = decode_mail_operation(kind, payload);
    if (auto* error = std::get_if<host::Error>(&decoded)) return Outcome::failed(error->text);
    if (std::holds_alternative<NotThisKind>(decoded)) return Outcome::declined();
    const MailOperation& operation = std::get<MailOperation>(decoded);
    if (operation_class == OperationClass::Effect &&
        as<operation::PrepareCalendarInvitation>(operation)) {
        const auto& invite = *as<operation::PrepareCalendarInvitation>(operation);
        if (host::Status prepared = prepare_calendar_invitation(invite, &doc); !prepared)
            return Outcome::failed(prepared.error());
        return Outcome::completed({"mail.draft"});
    }
    if (operation_class == OperationClass::View) {
        // Opening a message is handled here because perform_operation refuses it. It therefore
        // repeats the draining and layout steps that perform_operation does for other view
        // operations.
        if (auto* reveal = as<operation::RevealMessage>(operation)) {
            auto id = loaded_message(*state_, reveal->id);
            if (!id) return Outcome::failed(id.error());
            state_->open_message(doc, id.value());
            drain_requests(doc);
            needs_layout_ = true;
            return Outcome::completed();
        }
        auto performed = perform_operation(doc, operation_class, kind, payload);
        if (!performed) return Outcome::failed(performed.error());
        return performed.value() ? Outcome::completed() : Outcome::declined();
    }
    return admit_operation(invocation, operation_class, kind, payload);
}

// Collects the result of an earlier pending invocation. None means there is nothing to report yet.
// An outcome already stored is returned even when `cancel` is set, so cancelling too late yields
// the real result.
std::optional<InvocationOutcome> MailApp::take_invocation_outcome(const InvocationId& invocation,
                                                                  bool cancel) {
    if (auto outcome = admission_.outcomes.take(invocation)) {
        // The refresh slot is released on collection, not when the refresh ends. Until then
        // admit_operation keeps answering that an operation is running.
        if (admission_.refresh && admission_.refresh->invocation == invocation)
            admission_.refresh.reset();
        return outcome;
    }
    auto& confirmation = admission_.purge_confirmation;
    if (cancel && confirmation && confirmation->invocation == invocation) {
        cancel_purge();
        // Looks in the store a second time, for the outcome that cancelling the confirmation may
        // have left under this invocation.
        return admission_.outcomes.take(invocation);
    }
    if (cancel) return cancel_attachment_save(invocation);
    return std::nullopt;
}

// Records how the admitted refresh went. Requests with another id, such as a refresh started
// through perform_operation, have no invocation waiting and are ignored.
void MailApp::note_refresh_outcome(const RequestId& request, std::optional<QString> failure) {
    if (!admission_.refresh || admission_.refresh->request != request) return;
    admission_.outcomes.store(admission_.refresh->invocation,
                              failure ? Outcome::failed(*failure, "mail.refresh_failed")
                                      : Outcome::completed({"mail.mailbox"}));
}

// Makes sure the caller is not left pending when a refresh ends without reporting. It must run
// after note_refresh_outcome for the same request; the `holds` check then keeps the real result
// from being overwritten by this general failure.
void MailApp::note_refresh_finished(const RequestId& request) {
    if (!admission_.refresh || admission_.refresh->request != request ||
        admission_.outcomes.holds(admission_.refresh->invocation))
        return;
    admission_.outcomes.store(
        admission_.refresh->invocation,
        Outcome::failed("mail refresh ended without a result", "mail.refresh_failed"));
}

}  // namespace mail
