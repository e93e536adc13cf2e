// MailApp's side of writing mail: opening the compose view for a new message,
// a reply, a forward or a draft; saving the draft; sending; and keeping the
// stored draft visible in Drafts.
#include "app/compose/compose_text.h"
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

std::vector<DraftAttachment> draft_attachments_of(const MailMessage& message) {
    std::vector<DraftAttachment> out;
    for (const MessageAttachment& a : message.attachments) {
        out.push_back({a.content_id.value_or(QString()), a.filename, a.mime, a.size});
    }
    return out;
}

bool draft_has_content(const DraftData& draft) {
    return !draft.to.trimmed().isEmpty() || !draft.cc.trimmed().isEmpty() ||
           !draft.bcc.trimmed().isEmpty() || !draft.subject.trimmed().isEmpty() ||
           !draft.body.trimmed().isEmpty();
}

// Equal apart from the date, which moves with the clock.
bool same_but_date(MailMessage a, const MailMessage& b) {
    a.date = b.date;
    return a == b;
}

}  // namespace

void MailApp::set_attachment_source(AttachmentSource source) {
    attachments_ = std::move(source);
}

MailMessage MailApp::message_from_draft(const DraftData& draft, const MessageId& id,
                                        FolderRole folder) const {
    MailMessage m;
    if (const AccountRecord* account = state_->active()) m.from = sender_of(account->config);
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

MessageId MailApp::show_draft_message(Document& doc, const DraftData& draft) {
    const MessageId id = draft_message_id_.value_or(stable_message_id(std::nullopt));
    MailMessage message = message_from_draft(draft, id, FolderRole::Drafts);
    // Shown again on every update: only a changed draft renews the mailbox.
    const MailMessage* shown = state_->mailbox.find(id);
    if (!shown || !same_but_date(message, *shown)) state_->mailbox.insert(std::move(message));
    (void)mark_present(doc, message_key(id));
    draft_message_id_ = id;
    return id;
}

void MailApp::show_stored_draft(Document& doc) {
    const std::optional<DraftData> stored = load_draft(doc);
    if (stored && draft_has_content(*stored)) show_draft_message(doc, *stored);
}

void MailApp::open_compose(const request::ComposeNew&) {
    draft_message_id_.reset();
    compose_.reset();
    needs_layout_ = true;
}

void MailApp::open_compose(const request::Reply& r) {
    const MailMessage* message = state_->mailbox.find(r.id);
    if (!message) return;
    draft_message_id_.reset();
    DraftData reply;
    reply.to = address_text(message->from);
    reply.subject = reply_subject(message->subject);
    reply.body = reply_body(*message);
    thread_reply(reply, *message);
    compose_.load_draft_data(reply);
    needs_layout_ = true;
}

void MailApp::open_compose(const request::ReplyAll& r) {
    const MailMessage* message = state_->mailbox.find(r.id);
    if (!message) return;
    draft_message_id_.reset();
    const QString own = state_->active() ? state_->active()->config.email : QString();
    DraftData reply;
    reply.to = address_text(message->from);
    reply.cc = address_list_text(reply_all_cc(*message, own));
    reply.subject = reply_subject(message->subject);
    reply.body = reply_body(*message);
    thread_reply(reply, *message);
    compose_.load_draft_data(reply);
    needs_layout_ = true;
}

void MailApp::open_compose(const request::Forward& r) {
    const MailMessage* message = state_->mailbox.find(r.id);
    if (!message) return;
    draft_message_id_.reset();
    DraftData forward;
    forward.subject = forward_subject(message->subject);
    forward.body = forward_body(*message);
    thread_forward(forward, *message);
    compose_.load_draft_data(forward);
    needs_layout_ = true;
}

void MailApp::open_compose(const request::EditDraft& r) {
    const MailMessage* message = state_->mailbox.find(r.id);
    if (!message || message->folder != FolderRole::Drafts) return;
    DraftData draft;
    draft.to = address_list_text(message->to);
    draft.cc = address_list_text(message->cc);
    draft.subject = message->subject;
    draft.body = message->body;
    draft.html_body = message->html_body;
    draft.attachments = draft_attachments_of(*message);
    draft.in_reply_to = message->in_reply_to;
    draft.references = message->references;
    compose_.load_draft_data(draft);
    draft_message_id_ = r.id;
    needs_layout_ = true;
}

void MailApp::reveal_draft(Document& doc) {
    compose_.load_draft_data(load_draft(doc).value_or(DraftData{}));
    draft_message_id_.reset();
    needs_layout_ = true;
}

void MailApp::save_draft(Document& doc) {
    const DraftData draft = compose_.draft_data();
    // A draft the document did not take is not saved: the panel stays open.
    if (const host::Status saved = state_->dispatch(doc, action::SaveDraft{draft}); !saved) {
        state_->status_text = "Couldn’t save the draft: " + saved.error();
        state_->redraw = true;
        return;
    }
    draft_message_id_ = show_draft_message(doc, draft);
    state_->status_text = "Draft saved to Drafts";
    compose_.close();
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
    const AccountRecord* account = state_->active();
    if (!account || account->config.email.trimmed().isEmpty()) {
        state_->status_text = "Add a sending account before sending this message";
        return;
    }
    if (!worker_) {
        state_->status_text =
            "Sending is unavailable in this offline preview; save a draft instead";
        return;
    }
    // Checked here so that a message that cannot be built never leaves the window.
    auto built = build_outgoing(sender_of(account->config), draft, attachments_);
    if (!built) {
        state_->status_text = "Send failed: " + built.error();
        return;
    }
    MailMessage sent = message_from_draft(draft, stable_message_id(std::nullopt), FolderRole::Sent);
    auto id = send_engine_command(send_message_command(account->config, draft));
    if (!id) return;
    pending_send_ = PendingSend{std::move(sent), *id, draft_message_id_};
    state_->status_text = "Sending…";
}

void MailApp::handle_delivered(const EngineEvent::Delivered& delivered, Document& doc) {
    if (!pending_send_ || pending_send_->request != delivered.request) return;
    PendingSend done = std::move(*pending_send_);
    pending_send_.reset();
    if (done.draft_message) state_->mailbox.remove(*done.draft_message);
    (void)record_server_state(doc, done.sent);
    state_->mailbox.insert(std::move(done.sent));
    draft_message_id_.reset();
    compose_.close();
    state_->status_text = delivered_text(delivered.bytes, delivered.left_out);
    needs_layout_ = true;
}

void MailApp::drop_failed_send(const RequestId& request) {
    // The compose view keeps its content for another attempt.
    if (pending_send_ && pending_send_->request == request) pending_send_.reset();
}

}  // namespace mail
