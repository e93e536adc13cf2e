// MailApp's side of sending and of the stored draft: saving the draft, keeping
// it as one entry in Drafts, sending, and what a delivery or a failure does to
// the panel and the draft. Opening the panel is compose_opening.cpp.
#include "app/mail_app.h"
#include "engine/outgoing/address.h"
#include "engine/outgoing/outgoing.h"
#include "store/doc.h"

namespace mail {

namespace {

std::vector<MessageAttachment> attachments_of(const DraftData& draft) {
    std::vector<MessageAttachment> out;
    for (const DraftAttachment& a : draft.attachments) {
        MessageAttachment m;
        m.filename = a.filename;
        m.mime = a.mime;
        m.content_id = a.content_id;
        m.size = a.size;
        out.push_back(std::move(m));
    }
    return out;
}

// Equal apart from the date, which moves with the clock.
bool same_but_date(MailMessage a, const MailMessage& b) {
    a.date = b.date;
    return a == b;
}

constexpr const char* kFailedKeptInDrafts = "; the message was kept in Drafts";
constexpr const char* kReturnedText = "The message that could not be sent is open again";

}  // namespace

const AccountRecord* MailApp::sending_account(const DraftData& draft) const {
    if (draft.from_account.isEmpty()) return state_->active();
    for (const AccountRecord& account : state_->accounts)
        if (account_key(account.config.email) == draft.from_account) return &account;
    return nullptr;
}

MailMessage MailApp::message_from_draft(const DraftData& draft, const MessageId& id,
                                        FolderRole folder) const {
    MailMessage m;
    // The draft and the sent copy are the sending account's.
    if (const AccountRecord* account = sending_account(draft)) {
        m.from = sender_of(account->config);
        m.account = account_key(account->config.email);
    }
    m.to = parse_address_list(draft.to);
    m.cc = parse_address_list(draft.cc);
    m.subject = draft.subject.trimmed().isEmpty() ? QString("(no subject)") : draft.subject;
    m.body = draft.body;
    m.html_body = draft.html_body;
    m.in_reply_to = draft.in_reply_to;
    m.references = draft.references;
    m.attachments = attachments_of(draft);
    m.id = id;
    m.date = std::int64_t(state_->now_minutes);
    m.read = true;
    m.starred = false;
    m.folder = folder;
    return m;
}

// The id is kept for as long as the stored draft exists, whatever the panel
// opens meanwhile: a fresh id would add a second entry beside the first.
MessageId MailApp::show_draft_message(Document& doc, const DraftData& draft) {
    const MessageId id = draft_message_id_.value_or(stable_message_id(std::nullopt));
    MailMessage message = message_from_draft(draft, id, FolderRole::Drafts);
    // Shown again on every update: only a changed draft renews the mailbox and
    // the document, so an unchanged draft writes nothing frame after frame.
    const MailMessage* shown = state_->mailbox.find(id);
    if (!shown || !same_but_date(message, *shown)) {
        state_->mailbox.insert(std::move(message));
        (void)mark_present(doc, message_key(id));
    }
    draft_message_id_ = id;
    return id;
}

void MailApp::show_stored_draft(Document& doc) {
    const std::optional<DraftData> stored = load_draft(doc);
    if (stored && draft_has_content(*stored)) {
        show_draft_message(doc, *stored);
    } else if (draft_message_id_) {
        // Discarded, here or by an outside caller: its entry goes with it.
        state_->mailbox.remove(*draft_message_id_);
        draft_message_id_.reset();
    }
}

void MailApp::save_draft(Document& doc) {
    const DraftData draft = compose_.draft_data();
    // A draft the document did not take is not saved: the panel stays open.
    if (const host::Status saved = state_->dispatch(doc, action::SaveDraft{draft}); !saved) {
        state_->status_text = "Couldn’t save the draft: " + saved.error();
        state_->redraw = true;
        return;
    }
    show_stored_draft(doc);
    state_->status_text = "Draft saved to Drafts";
    compose_.close();
    editing_stored_draft_ = false;
    persist_compose_format();
    state_->redraw = true;
    needs_layout_ = true;
}

void MailApp::persist_compose_format() {
    if (auto failed = save_compose_format_if_changed(local_state_, compose_.format(),
                                                     saved_compose_format_)) {
        state_->status_text = *failed;
    }
}

void MailApp::send_message() {
    persist_compose_format();
    needs_layout_ = true;
    state_->redraw = true;
    if (pending_send_) {
        state_->status_text = "Message is still sending…";
        return;
    }
    const DraftData draft = compose_.draft_data();
    const AccountRecord* account = sending_account(draft);
    if (!account && !state_->accounts.empty()) {
        state_->status_text =
            "The account this message was to be sent from is no longer in Mail; choose another "
            "in From";
        return;
    }
    if (!account || account->config.email.trimmed().isEmpty()) {
        state_->status_text = "Add a sending account before sending this message";
        return;
    }
    if (!worker_) {
        state_->status_text =
            "Sending is unavailable in this offline preview; save a draft instead";
        return;
    }
    // Only the addresses are checked here. The engine builds the message, and
    // reads the attachments, on its own thread, so a large file never holds
    // up the window; what fails there comes back as a failed send.
    if (auto envelope = build_envelope(account->config, draft); !envelope) {
        state_->status_text = "Send failed: " + envelope.error();
        return;
    }
    MailMessage sent = message_from_draft(draft, stable_message_id(std::nullopt), FolderRole::Sent);
    auto id = send_engine_command(send_message_command(account->config, draft));
    if (!id) return;
    PendingSend pending{std::move(sent), *id, std::nullopt, draft, compose_.session(), {}};
    if (editing_stored_draft_ && draft_message_id_) {
        pending.draft_message = draft_message_id_;
        if (document_) pending.stored_draft = load_draft(*document_);
    }
    pending_send_ = std::move(pending);
    // Handed to the send: what the panel holds is no longer only in the panel.
    compose_baseline_ = draft;
    state_->status_text = "Sending…";
}

void MailApp::handle_delivered(const EngineEvent::Delivered& delivered, Document& doc) {
    if (!pending_send_ || pending_send_->request != delivered.request) return;
    PendingSend done = std::move(*pending_send_);
    pending_send_.reset();
    // Sent from the stored draft: the draft is done with, unless it was
    // saved again since the send.
    if (done.draft_message && load_draft(doc) == done.stored_draft) {
        (void)state_->dispatch(doc, action::DiscardDraft{});
        state_->mailbox.remove(*done.draft_message);
        if (draft_message_id_ == done.draft_message) draft_message_id_.reset();
    }
    // Known by its Message-ID, the copy is the entry the server's Sent lists.
    if (delivered.message_id) {
        done.sent.message_id = delivered.message_id;
        done.sent.id = account_message_id(done.sent.account, done.sent.message_id);
    }
    (void)record_server_state(doc, done.sent);
    state_->mailbox.insert(std::move(done.sent));
    // Only the panel of this very message closes, and only as it was sent.
    if (compose_.is_open() && compose_.session() == done.compose_session &&
        compose_.draft_data() == done.draft) {
        compose_.close();
        editing_stored_draft_ = false;
    }
    state_->status_text = delivered_text(delivered.bytes, delivered.left_out);
    needs_layout_ = true;
}

// The status line already says why. The content stays where the person can
// reach it: in the panel when it still holds the message, else as the stored
// draft when that holds nothing else, else back in the panel once it is free.
void MailApp::drop_failed_send(const RequestId& request, Document& doc) {
    if (!pending_send_ || pending_send_->request != request) return;
    PendingSend failed = std::move(*pending_send_);
    pending_send_.reset();
    if (compose_.is_open() && compose_.session() == failed.compose_session) {
        compose_baseline_ = DraftData{};  // unsent again: the typed text is only here
        return;
    }
    const std::optional<DraftData> stored = load_draft(doc);
    const bool slot_free = !stored || !draft_has_content(*stored) ||
                           (failed.stored_draft && stored == failed.stored_draft);
    if (slot_free && state_->dispatch(doc, action::SaveDraft{failed.draft})) {
        if (compose_.is_open() && editing_stored_draft_) editing_stored_draft_ = false;
        show_stored_draft(doc);
        state_->status_text = state_->status_text.value_or(QString()) + kFailedKeptInDrafts;
        return;
    }
    returned_send_ = std::move(failed.draft);
    reopen_returned_send();
}

void MailApp::reopen_returned_send() {
    if (!returned_send_ || compose_.is_open()) return;
    compose_.load_draft_data(*returned_send_);
    returned_send_.reset();
    editing_stored_draft_ = false;
    compose_baseline_ = DraftData{};  // kept nowhere else, so all of it counts as typed
    state_->status_text = kReturnedText;
    needs_layout_ = true;
    state_->redraw = true;
}

}  // namespace mail
