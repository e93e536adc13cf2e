/*
 * Keeps the message being written as plain strings and converts it to and from DraftData. Both
 * loading methods run reset first, so no text of the previous message survives, then fill in their
 * fields and leave focus on the body.
 */
#include "views/compose_view.h"

namespace mail {

void ComposeView::reset() {
    open_ = true;
    show_cc_bcc_ = false;
    to_.clear();
    cc_.clear();
    bcc_.clear();
    subject_.clear();
    body_.clear();
    attachments_.clear();
    title_.clear();
    focus_ = ComposeField::To;
    dirty_ = true;
}

void ComposeView::prefill(const QString& to, const QString& subject, const QString& body) {
    reset();
    to_ = to;
    subject_ = subject;
    title_ = subject;
    load_body(body);
    focus_ = ComposeField::Body;
}

void ComposeView::load_draft_data(const DraftData& draft) {
    reset();
    to_ = draft.to;
    cc_ = draft.cc;
    bcc_ = draft.bcc;
    subject_ = draft.subject;
    show_cc_bcc_ = !draft.cc.isEmpty() || !draft.bcc.isEmpty();
    attachments_ = draft.attachments;
    load_body(draft.body);
    // With an empty subject the title stays empty, as reset left it.
    if (!draft.subject.isEmpty()) title_ = draft.subject;
    focus_ = ComposeField::Body;
}

DraftData ComposeView::draft_data() const {
    DraftData draft;
    draft.to = to_;
    draft.cc = cc_;
    draft.bcc = bcc_;
    draft.subject = subject_;
    draft.body = body_;
    draft.attachments = attachments_;
    return draft;
}

// The text is kept, so draft_data still returns it until the next reset.
void ComposeView::close() {
    open_ = false;
    focus_ = ComposeField::None;
    dirty_ = true;
}

void ComposeView::load_body(const QString& text) {
    body_ = text;
}

}  // namespace mail
