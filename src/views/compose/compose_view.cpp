/*
 * Holds one message at a time and applies edits to it. reset() empties the state, prefill() and
 * load_draft_data() call it before filling the fields, and draft_data() reads the state back out.
 * The body lives in the rich editor or in the plain input depending on format_, so loading,
 * reading and focusing it branch on the format, and toggle_format() carries the text across.
 * Changes to the visible rows call layout() to rebuild the regions, and mark_dirty() records that
 * a redraw is due. perform_compose_action() maps action ids onto these methods, but hands send,
 * save and attach back to the caller as answers.
 */
#include "views/compose/compose_view.h"

#include "attachments/staging.h"
#include "views/draw.h"

namespace mail {

namespace {

// Shared by the four header fields and the link prompt.
std::unique_ptr<host::TextInput> field_input(const QString& placeholder = {}) {
    auto input = host::TextInput::local(placeholder);
    input->set_framed(false);
    return input;
}

}  // namespace

// The panel starts closed, and reset() is what opens it. The format given here outlives each
// message, because reset() leaves it alone.
ComposeView::ComposeView(ComposeFormat format)
    : to_input_(field_input(t("mail-compose-placeholder-to"))),
      cc_input_(field_input()),
      bcc_input_(field_input()),
      subject_input_(field_input()),
      editor_(std::make_unique<RichTextEditor>()),
      body_input_(host::TextInput::multi_line(QString::fromUtf8("Write your message…"))),
      format_(format) {
    body_input_->set_framed(false);
}

ComposeView::~ComposeView() = default;

// Combines the panel's own flag with those of the editor and inputs, which can change without
// passing through mark_dirty().
bool ComposeView::dirty() const {
    if (dirty_ || editor_->changed()) return true;
    for (const host::TextInput* input : {to_input_.get(), cc_input_.get(), bcc_input_.get(),
                                         subject_input_.get(), body_input_.get()})
        if (input->needs_refresh()) return true;
    return link_prompt_ && link_prompt_->needs_refresh();
}

// Has to clear every source that dirty() asks, or the panel would stay dirty after a redraw. An
// input added to one list belongs in the other too.
void ComposeView::clear_dirty() {
    dirty_ = false;
    editor_->take_changed();
    for (host::TextInput* input : {to_input_.get(), cc_input_.get(), bcc_input_.get(),
                                   subject_input_.get(), body_input_.get()})
        input->refresh_done();
    if (link_prompt_) link_prompt_->refresh_done();
}

// The format, corner placement, text scale and From choices survive; everything belonging to the
// message goes. The new session number tells work begun for the previous message that it is gone.
void ComposeView::reset() {
    open_ = true;
    ++session_;
    // Makes the next place() choose a default size and position, dropping any the user dragged to.
    placed_ = false;
    for (host::TextInput* input : {to_input_.get(), cc_input_.get(), bcc_input_.get(),
                                   subject_input_.get(), body_input_.get()})
        input->clear();
    show_cc_bcc_ = false;
    attachments_.clear();
    calendar_ics_.reset();
    in_reply_to_.reset();
    references_.clear();
    forwards_.reset();
    from_account_.clear();
    link_prompt_.reset();
    editor_->set_focused(false);
    // A fresh editor leaves nothing of the previous message behind, but it also knows nothing of
    // the text scale, which must be handed over again.
    editor_ = std::make_unique<RichTextEditor>();
    editor_->set_text_scale(text_scale_);
    title_.clear();
    drag_ = {};
    // Comes after the editor is replaced, because set_focus() also updates the editor's focus.
    set_focus(ComposeField::To);
    mark_dirty();
}

void ComposeView::prefill(const QString& to, const QString& subject, const QString& body) {
    reset();
    to_input_->set_text(to);
    subject_input_->set_text(subject);
    title_ = subject;
    load_body(body);
    set_focus(ComposeField::Body);
}

// Writes the members directly instead of going through their setters, so a single layout() at the
// end covers the Cc and Bcc rows and the attachment strip.
void ComposeView::load_draft_data(const DraftData& draft) {
    reset();
    to_input_->set_text(draft.to);
    cc_input_->set_text(draft.cc);
    bcc_input_->set_text(draft.bcc);
    subject_input_->set_text(draft.subject);
    // Either field is enough to show both rows, so a draft with only a Bcc recipient does not hide
    // it.
    show_cc_bcc_ = !draft.cc.isEmpty() || !draft.bcc.isEmpty();
    attachments_ = clean_attachment_list(draft.attachments);
    // An invitation that fails the check is left out: calendar_ics_ stays empty from reset(), and
    // has_invitation() answers false.
    if (draft.calendar_ics && is_bounded_calendar(*draft.calendar_ics))
        calendar_ics_ = draft.calendar_ics;
    in_reply_to_ = draft.in_reply_to;
    references_ = draft.references;
    forwards_ = draft.forwards;
    from_account_ = draft.from_account;
    load_body(draft.body);
    if (!draft.subject.isEmpty()) title_ = draft.subject;
    set_focus(ComposeField::Body);
    layout();
}

void ComposeView::load_body(const QString& text) {
    // A reply or forward starts above the quoted text, on its empty first line.
    if (format_ == ComposeFormat::Html) {
        // The text goes in before the caret is set, so that the caret position refers to the new
        // text.
        editor_->set_plain_text(text);
        editor_->set_caret({0, 0});
    } else {
        body_input_->set_text(text);
        body_input_->set_caret(0);
    }
}

DraftData ComposeView::draft_data() const {
    DraftData draft;
    draft.to = to_input_->text();
    draft.cc = cc_input_->text();
    draft.bcc = bcc_input_->text();
    draft.subject = subject_input_->text();
    // A rich message yields both a plain and an HTML body; a plain one leaves html_body at its
    // default.
    if (format_ == ComposeFormat::Html) {
        draft.body = editor_->to_plain_text();
        draft.html_body = editor_->to_html();
    } else {
        draft.body = body_input_->text();
    }
    draft.attachments = attachments_;
    draft.calendar_ics = calendar_ics_;
    draft.in_reply_to = in_reply_to_;
    draft.references = references_;
    draft.forwards = forwards_;
    draft.from_account = from_account_;
    return draft;
}

void ComposeView::set_from_choices(std::vector<FromChoice> choices) {
    // Setting the same list again costs no layout or redraw. A different one needs layout(), as a
    // second account brings in the From row and pushes the rows below it down.
    if (choices == from_choices_) return;
    from_choices_ = std::move(choices);
    layout();
    mark_dirty();
}

// Takes the account as given, without looking it up in from_choices_.
void ComposeView::set_from_account(const QString& account) {
    from_account_ = account;
    mark_dirty();
}

void ComposeView::cycle_from_account() {
    if (from_choices_.empty()) return;
    // Stays 0 when the current account is empty or not in the list, so cycling then starts at the
    // first choice. With three choices and the last one current, (2 + 1) % 3 wraps to 0.
    std::size_t next = 0;
    for (std::size_t i = 0; i < from_choices_.size(); ++i)
        if (from_choices_[i].account == from_account_) next = (i + 1) % from_choices_.size();
    set_from_account(from_choices_[next].account);
}

// The fields and attachments keep their contents until the next reset(), so draft_data() can still
// read them. The session moves on, so pending work sees that its message is no longer held.
void ComposeView::close() {
    open_ = false;
    ++session_;
    drag_ = {};
    set_focus(ComposeField::None);
    mark_dirty();
}

// Body means the plain text input even in HTML mode, where the text is in editor_ instead. None
// falls back to the To field.
host::TextInput& ComposeView::input(ComposeField field) {
    switch (field) {
        case ComposeField::Cc:
            return *cc_input_;
        case ComposeField::Bcc:
            return *bcc_input_;
        case ComposeField::Subject:
            return *subject_input_;
        case ComposeField::Body:
            return *body_input_;
        default:
            return *to_input_;
    }
}

void ComposeView::set_focus(ComposeField field) {
    focus_ = field;
    // Focus goes off first, so the input method never sees two focused fields.
    const std::pair<host::TextInput*, ComposeField> inputs[] = {
        {to_input_.get(), ComposeField::To},
        {cc_input_.get(), ComposeField::Cc},
        {bcc_input_.get(), ComposeField::Bcc},
        {subject_input_.get(), ComposeField::Subject}};
    const bool html = format_ == ComposeFormat::Html;
    for (auto [input, owner] : inputs)
        if (owner != field) input->set_focused(false);
    // Of the two body widgets, only the one matching format_ may keep the focus; the other is
    // switched off even when the body is the target.
    if (field != ComposeField::Body || html) body_input_->set_focused(false);
    if (field != ComposeField::Body || !html) editor_->set_focused(false);
    // None leaves the prompt's focus alone, since that is the state in which the prompt takes the
    // keys. Any real field takes the focus away from it.
    if (link_prompt_ && field != ComposeField::None) link_prompt_->set_focused(false);
    for (auto [input, owner] : inputs)
        if (owner == field) input->set_focused(true);
    if (field == ComposeField::Body) {
        if (html)
            editor_->set_focused(true);
        else
            body_input_->set_focused(true);
    }
    mark_dirty();
}

// Null in HTML mode with the body focused, because the rich editor is not a TextInput, and also
// for None, which includes the time a link is being typed.
host::TextInput* ComposeView::focused_input() {
    switch (focus_) {
        case ComposeField::To:
        case ComposeField::Cc:
        case ComposeField::Bcc:
        case ComposeField::Subject:
            return &input(focus_);
        case ComposeField::Body:
            return format_ == ComposeFormat::Text ? body_input_.get() : nullptr;
        default:
            return nullptr;
    }
}

// Only plain text passes between the two widgets, so formatting set in the rich editor does not
// come back after switching to text and back again.
void ComposeView::toggle_format() {
    const bool body_focused = focus_ == ComposeField::Body;
    if (format_ == ComposeFormat::Html) {
        body_input_->set_text(editor_->to_plain_text());
        format_ = ComposeFormat::Text;
    } else {
        editor_->set_plain_text(body_input_->text());
        format_ = ComposeFormat::Html;
    }
    // set_focus() reads format_, so it runs after the switch; it then takes the focus from the old
    // body widget and gives it to the new one.
    if (body_focused) set_focus(ComposeField::Body);
    format_changed_ = true;
    layout();
    mark_dirty();
}

void ComposeView::set_show_cc_bcc(bool show) {
    show_cc_bcc_ = show;
    // A hidden field must not go on taking keys. Its text is kept, though, and draft_data() still
    // returns it.
    if (!show && (focus_ == ComposeField::Cc || focus_ == ComposeField::Bcc))
        set_focus(ComposeField::To);
    layout();
    mark_dirty();
}

void ComposeView::open_link_prompt() {
    link_prompt_ = field_input();
    link_prompt_->set_text("https://");
    // Takes the focus from the message fields before the prompt gets it, so two inputs are not
    // focused at once.
    set_focus(ComposeField::None);
    link_prompt_->set_focused(true);
    layout();
    mark_dirty();
}

void ComposeView::confirm_link_prompt() {
    if (!link_prompt_) return;
    // Copied out first, because closing the prompt destroys its input.
    const QString url = link_prompt_->text().trimmed();
    close_link_prompt();
    // With an empty address the prompt just closes, and focus_ stays None.
    if (!url.isEmpty()) {
        set_focus(ComposeField::Body);
        if (format_ == ComposeFormat::Html) editor_->insert_link(url);
    }
    layout();
    mark_dirty();
}

// Does not move the focus to a field; a caller that wants that, such as confirm_link_prompt(),
// does it afterwards.
void ComposeView::close_link_prompt() {
    if (!link_prompt_) return;
    link_prompt_->set_focused(false);
    link_prompt_.reset();
    layout();
    mark_dirty();
}

host::Status ComposeView::add_attachment(const DraftAttachment& attachment) {
    // The qualifier is needed: inside the class the plain name finds this method and hides the
    // free function.
    host::Status added = mail::add_attachment(attachments_, attachment);
    if (added) {
        layout();
        mark_dirty();
    }
    return added;
}

// An index past the end is ignored. Removing the last attachment lets layout() give the strip's
// space to the body, unless there is an invitation.
void ComposeView::remove_attachment(std::size_t index) {
    if (index >= attachments_.size()) return;
    attachments_.erase(attachments_.begin() + std::ptrdiff_t(index));
    layout();
    mark_dirty();
}

// Only notes the change. bounds_ keeps its old value until the next place(), which computes the
// default spot for the new mode.
void ComposeView::flip_placement() {
    corner_ = !corner_;
    placed_ = false;
    mark_dirty();
}

ComposeAnswer ComposeView::perform_compose_action(const QString& id,
                                                  const host::SemanticAction& action) {
    using Kind = host::SemanticActionKind;
    // Focus counts as activation for the text fields and the body only; the From row and the
    // buttons check for Activate itself.
    const bool activate = action.kind == Kind::Activate || action.kind == Kind::Focus;
    const bool set_value = action.kind == Kind::SetValue;
    const auto handled = [this] {
        mark_dirty();
        return ComposeAnswer::Handled;
    };
    const std::pair<const char*, ComposeField> fields[] = {{"to", ComposeField::To},
                                                           {"cc", ComposeField::Cc},
                                                           {"bcc", ComposeField::Bcc},
                                                           {"subject", ComposeField::Subject}};
    for (auto [name, field] : fields) {
        if (id != QLatin1String(name)) continue;
        if (activate) {
            set_focus(field);
            return handled();
        }
        if (set_value) {
            // Sets the text without moving the focus, so a value can be filled in while the user
            // is in another field.
            input(field).set_text(action.value);
            return handled();
        }
        return ComposeAnswer::NotHandled;
    }
    // With fewer than two choices there is no From row, and the id falls through to NotHandled at
    // the end.
    if (id == "from" && from_choices_.size() > 1) {
        if (action.kind == Kind::Activate) {
            cycle_from_account();
            return handled();
        }
        if (!set_value) return ComposeAnswer::NotHandled;
        // The value names the account by its address.
        const QString wanted = action.value.trimmed().toLower();
        // Only the requested value is trimmed and lowercased, so a choice matches only if its
        // account is stored in that form.
        for (const FromChoice& choice : from_choices_)
            if (choice.account == wanted) {
                set_from_account(choice.account);
                return handled();
            }
        return ComposeAnswer::NotHandled;
    }
    if (id == "body") {
        if (activate) {
            set_focus(ComposeField::Body);
            return handled();
        }
        if (!set_value) return ComposeAnswer::NotHandled;
        if (format_ == ComposeFormat::Html)
            editor_->set_plain_text(action.value);
        else
            body_input_->set_text(action.value);
        return handled();
    }
    // From here on the ids are buttons, which respond to nothing but Activate.
    if (action.kind != Kind::Activate) return ComposeAnswer::NotHandled;
    // These three change nothing in the panel, so the caller finds the message as it was and does
    // the work.
    if (id == "send") return ComposeAnswer::Send;
    if (id == "save") return ComposeAnswer::SaveDraft;
    if (id == "attach") return ComposeAnswer::Attach;
    // Closing affects more than the panel's own drawing, hence Relayout instead of Handled;
    // close() has already marked the panel dirty.
    if (id == "discard") {
        close();
        return ComposeAnswer::Relayout;
    }
    if (id == "cc-bcc") {
        set_show_cc_bcc(!show_cc_bcc_);
        return handled();
    }
    if (id == "format") {
        toggle_format();
        return handled();
    }
    if (id == "link") {
        open_link_prompt();
        return handled();
    }
    const std::pair<const char*, int> marks[] = {{"bold", 0}, {"italic", 1}, {"underline", 2}};
    for (auto [name, mark] : marks)
        if (id == QLatin1String(name)) {
            editor_->toggle_mark(mark);
            return handled();
        }
    const std::pair<const char*, BlockKind> kinds[] = {
        {"heading-1", BlockKind::heading(1)},
        {"heading-2", BlockKind::heading(2)},
        {"bullet", BlockKind::of(BlockType::Bullet)},
        {"numbered", BlockKind::of(BlockType::Numbered)},
        {"quote", BlockKind::of(BlockType::Quote)}};
    for (auto [name, kind] : kinds)
        if (id == QLatin1String(name)) {
            editor_->set_block_kind(kind);
            return handled();
        }
    return ComposeAnswer::NotHandled;
}

}  // namespace mail
