// Opening the compose panel: a new message, a reply, a reply to all, a
// forward, or the stored draft. The panel holds one message at a time, so
// every way of opening it first keeps what the person typed there.
#include "app/compose/compose_text.h"
#include "app/mail_app.h"
#include "engine/outgoing/address.h"
#include "engine/outgoing/outgoing.h"
#include "store/doc.h"

namespace mail {

namespace {

constexpr const char* kKeptInDraftsText = "The message you were writing was saved to Drafts";
constexpr const char* kDraftsTakenText =
    "The message you are writing was kept open: Drafts already holds another draft, so save, "
    "send or discard one of them first";

// The account a reply or forward is written from: the one that holds the
// message answered.
QString own_account(const MailState& state, const MailMessage& message) {
    const AccountRecord* owner = state.account_of(message);
    return owner ? account_key(owner->config.email) : QString();
}

}  // namespace

void MailApp::offer_from_accounts() {
    std::vector<FromChoice> choices;
    for (const AccountRecord& account : state_->accounts)
        if (!account.config.email.trimmed().isEmpty())
            choices.push_back(
                {account_key(account.config.email), address_text(sender_of(account.config))});
    compose_.set_from_choices(std::move(choices));
}

bool MailApp::compose_has_unsaved_content() const {
    return compose_.is_open() && compose_.draft_data() != compose_baseline_;
}

// The one draft slot takes what the panel holds unless it holds a different
// message, which would be lost; then the panel is kept and the caller refused.
host::Status MailApp::keep_compose_content(Document* doc) {
    if (!compose_has_unsaved_content()) return host::ok_status();
    if (!doc) return host::Error{"Mail is still starting; try again in a moment"};
    const DraftData typed = compose_.draft_data();
    const std::optional<DraftData> stored = load_draft(*doc);
    if (!editing_stored_draft_ && stored && draft_has_content(*stored) && *stored != typed)
        return host::Error{kDraftsTakenText};
    if (host::Status saved = state_->dispatch(*doc, action::SaveDraft{typed}); !saved)
        return host::Error{"Couldn’t save the draft: " + saved.error()};
    show_stored_draft(*doc);
    state_->status_text = kKeptInDraftsText;
    return host::ok_status();
}

host::Status MailApp::replace_compose(Document* doc, bool stored_draft,
                                      const std::function<void()>& load, const QString& from) {
    if (host::Status kept = keep_compose_content(doc); !kept) {
        state_->status_text = kept.error();
        state_->redraw = true;
        return kept;
    }
    offer_from_accounts();
    load();
    if (compose_.from_account().isEmpty() || !sending_account(compose_.draft_data()))
        compose_.set_from_account(from.isEmpty() ? state_->active_key() : from);
    editing_stored_draft_ = stored_draft;
    compose_baseline_ = compose_.draft_data();
    needs_layout_ = true;
    state_->redraw = true;
    return host::ok_status();
}

void MailApp::open_compose(const request::ComposeNew&, Document& doc) {
    (void)replace_compose(&doc, false, [this] { compose_.reset(); });
}

void MailApp::open_compose(const request::Reply& r, Document& doc) {
    const MailMessage* message = state_->mailbox.find(r.id);
    if (!message) return;
    DraftData reply;
    reply.to = address_text(message->from);
    reply.subject = reply_subject(message->subject);
    reply.body = reply_body(*message);
    thread_reply(reply, *message);
    (void)replace_compose(
        &doc, false, [&] { compose_.load_draft_data(reply); }, own_account(*state_, *message));
}

void MailApp::open_compose(const request::ReplyAll& r, Document& doc) {
    const MailMessage* message = state_->mailbox.find(r.id);
    if (!message) return;
    // The answering account's own address leaves the copy list, not the active one's.
    const AccountRecord* owner = state_->account_of(*message);
    const QString own = owner ? owner->config.email : QString();
    DraftData reply;
    reply.to = address_text(message->from);
    reply.cc = address_list_text(reply_all_cc(*message, own));
    reply.subject = reply_subject(message->subject);
    reply.body = reply_body(*message);
    thread_reply(reply, *message);
    (void)replace_compose(
        &doc, false, [&] { compose_.load_draft_data(reply); }, own_account(*state_, *message));
}

void MailApp::open_compose(const request::Forward& r, Document& doc) {
    const MailMessage* message = state_->mailbox.find(r.id);
    if (!message) return;
    DraftData forward;
    forward.subject = forward_subject(message->subject);
    forward.body = forward_body(*message);
    thread_forward(forward, *message);
    (void)replace_compose(
        &doc, false, [&] { compose_.load_draft_data(forward); }, own_account(*state_, *message));
}

void MailApp::open_compose(const request::EditDraft& r, Document& doc) {
    const MailMessage* message = state_->mailbox.find(r.id);
    if (!message || message->folder != FolderRole::Drafts) return;
    // The stored draft's own entry opens the draft itself: the entry lacks its
    // Bcc and invitation and shows a blank subject as "(no subject)".
    if (draft_message_id_ == r.id) {
        (void)reveal_draft(doc);
        return;
    }
    // A draft from the server's Drafts folder: the list entry is all there is.
    DraftData draft;
    draft.to = address_list_text(message->to);
    draft.cc = address_list_text(message->cc);
    draft.subject = message->subject;
    draft.body = message->body;
    draft.html_body = message->html_body;
    draft.in_reply_to = message->in_reply_to;
    draft.references = message->references;
    for (const MessageAttachment& a : message->attachments)
        draft.attachments.push_back({a.content_id.value_or(QString()), a.filename, a.mime, a.size});
    (void)replace_compose(
        &doc, false, [&] { compose_.load_draft_data(draft); }, own_account(*state_, *message));
}

host::Status MailApp::reveal_draft(Document& doc) {
    // Already open, perhaps with edits the document does not hold yet.
    if (compose_.is_open() && editing_stored_draft_) {
        needs_layout_ = true;
        return host::ok_status();
    }
    return replace_compose(&doc, true, [&] {
        // Read after keeping the panel's text: that text may have become the draft.
        compose_.load_draft_data(load_draft(doc).value_or(DraftData{}));
    });
}

}  // namespace mail
