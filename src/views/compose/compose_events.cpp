// Pointer, keys and the accessibility subtree of the compose panel.
#include <algorithm>

#include "host/ui/access/access_role.h"
#include "views/compose/compose_view.h"
#include "views/draw.h"

namespace mail {

namespace {

// The band along the right, left and bottom edges that resizes the panel.
constexpr qreal kResizeBand = 8;
// On the left edge, the band starts this far below the top (the title bar
// above it moves the panel instead).
constexpr qreal kLeftResizeBelow = 38;

// Only the four single-line fields map to a field; the body is handled apart. press_region
// dereferences the result without a check, so each target it sends here needs a case.
std::optional<ComposeField> field_of(ComposeTarget target) {
    switch (target) {
        case ComposeTarget::ToField:
            return ComposeField::To;
        case ComposeTarget::CcField:
            return ComposeField::Cc;
        case ComposeTarget::BccField:
            return ComposeField::Bcc;
        case ComposeTarget::SubjectField:
            return ComposeField::Subject;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Searched from the end, so where regions overlap the one added last wins. The layout must
// therefore add a small region after a larger one that encloses it, or it could not be pressed.
std::optional<ComposeTarget> ComposeView::target_at(const QPointF& point) const {
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it)
        if (it->rect.contains(point)) return it->target;
    return std::nullopt;
}

// A press may start a panel drag (drag_) or a selection in the body (pointer_in_body_). Moves
// follow whichever is under way, and the release ends both. NotHandled tells the caller that the
// panel laid no claim to the event.
ComposeAnswer ComposeView::handle_event(const host::InputEvent& event) {
    if (!open_) return ComposeAnswer::NotHandled;
    if (const auto* pointer = std::get_if<host::PointerEvent>(&event)) {
        switch (pointer->kind) {
            case host::PointerEvent::Kind::Down:
                return press(*pointer);
            case host::PointerEvent::Kind::Move: {
                // Compared before pointer_ is overwritten, since afterwards the two would always
                // be equal.
                const bool hover_changed = pointer_ != pointer->position;
                pointer_ = pointer->position;
                // A drag of the panel comes first and is followed wherever the pointer goes, even
                // outside the bounds, without reaching an input.
                if (drag_.kind != ComposeDrag::Kind::None) {
                    drag_to(pointer->position);
                    return ComposeAnswer::Handled;
                }
                // Set by a press in the body, not by hovering, so a selection goes on growing when
                // the pointer leaves the body or the panel.
                if (pointer_in_body_) {
                    if (format_ == ComposeFormat::Html)
                        editor_->pointer_dragged(pointer->position);
                    else
                        body_input_->handle_event(event);
                    mark_dirty();
                    return ComposeAnswer::Handled;
                }
                // A single-line field gets the moves too, wherever they fall, so that it can
                // follow a selection begun in it.
                if (focused_input()) focused_input()->handle_event(event);
                if (hover_changed && bounds_.contains(pointer_)) mark_dirty();
                // Moves over the panel are claimed even when nothing changes, so what lies behind
                // it does not react to them.
                return bounds_.contains(pointer_) ? ComposeAnswer::Handled
                                                  : ComposeAnswer::NotHandled;
            }
            case host::PointerEvent::Kind::Up: {
                // Must be read before the two resets below. It makes the release of a drag begun
                // here count as handled even when it falls outside the panel.
                const bool was_ours = dragging() || pointer_in_body_;
                drag_ = {};
                pointer_in_body_ = false;
                // The release is passed on wherever it falls, so an input that saw the press also
                // sees its end.
                if (host::TextInput* input = focused_input()) input->handle_event(event);
                if (link_prompt_) link_prompt_->handle_event(event);
                return was_ours || bounds_.contains(pointer->position) ? ComposeAnswer::Handled
                                                                       : ComposeAnswer::NotHandled;
            }
            case host::PointerEvent::Kind::Scroll:
                // Scrolling over the rest of the panel is claimed without effect, so it does not
                // scroll what is behind the panel.
                if (!body_rect_.contains(pointer->position)) {
                    return bounds_.contains(pointer->position) ? ComposeAnswer::Handled
                                                               : ComposeAnswer::NotHandled;
                }
                // The editor takes an offset with the opposite sign: a scroll of -30 becomes
                // scroll_by(30). The plain input gets the event as it is.
                if (format_ == ComposeFormat::Html)
                    editor_->scroll_by(-pointer->scroll.y());
                else
                    body_input_->handle_event(event);
                mark_dirty();
                return ComposeAnswer::Handled;
            case host::PointerEvent::Kind::Leave:
                // A point outside the window, so that no button stays painted as hovered. The
                // event is still reported as not handled, because the leave concerns the whole
                // window.
                pointer_ = {-1, -1};
                mark_dirty();
                return ComposeAnswer::NotHandled;
        }
    }
    if (const auto* k = std::get_if<host::KeyEvent>(&event)) return key(*k);
    if (const auto* text = std::get_if<host::TextEvent>(&event)) {
        // The prompt is asked before focus_, so what is typed lands in it whichever field focus_
        // names.
        if (link_prompt_) {
            link_prompt_->handle_event(event);
        } else if (focus_ == ComposeField::Body && format_ == ComposeFormat::Html) {
            editor_->handle_text(*text);
        } else if (host::TextInput* input = focused_input()) {
            input->handle_event(event);
        } else {
            return ComposeAnswer::NotHandled;
        }
        mark_dirty();
        return ComposeAnswer::Handled;
    }
    return ComposeAnswer::NotHandled;
}

// Tests in a fixed order: the bounds, the mouse button, the resize bands, then the regions. A band
// therefore wins over a region that reaches into it.
ComposeAnswer ComposeView::press(const host::PointerEvent& pointer) {
    const QPointF p = pointer.position;
    pointer_ = p;
    if (!bounds_.contains(p)) return ComposeAnswer::NotHandled;
    // Other buttons do nothing but are claimed, so a right click does not reach what is behind the
    // panel. The middle button acts like the left one.
    if (pointer.button != Qt::LeftButton && pointer.button != Qt::MiddleButton)
        return ComposeAnswer::Handled;
    // For a panel from 100 to 620 the left band ends at 108 and the right one begins at 612, both
    // limits included.
    const bool right = p.x() >= bounds_.right() - kResizeBand;
    const bool left = p.x() <= bounds_.left() + kResizeBand;
    const bool bottom = p.y() >= bounds_.bottom() - kResizeBand;
    auto resize = [&](ResizeEdge edge) {
        // Keeps the press point and the bounds as they were then; drag_to works out each new size
        // from these two.
        drag_ = {ComposeDrag::Kind::Resize, {}, edge, p, bounds_};
        return ComposeAnswer::Handled;
    };
    // Corners are settled before plain edges. The top edge has no band, as the title bar there
    // moves the panel.
    if (right) return resize(bottom ? ResizeEdge::BottomRight : ResizeEdge::Right);
    if (left && bottom) return resize(ResizeEdge::BottomLeft);
    // Higher up on the left edge the press falls through to the regions, so the title bar can be
    // grabbed right up to its left end.
    if (left && p.y() > bounds_.top() + kLeftResizeBelow) return resize(ResizeEdge::Left);
    if (!left && bottom) return resize(ResizeEdge::Bottom);
    if (const auto target = target_at(p)) return press_region(*target, pointer);
    // A press on a bare part of the panel is claimed too, and changes neither focus nor text.
    return ComposeAnswer::Handled;
}

ComposeAnswer ComposeView::press_region(ComposeTarget target, const host::PointerEvent& pointer) {
    // Only the HTML editor needs this told to it; the inputs receive the whole pointer event and
    // its modifiers.
    const bool extend = pointer.modifiers & Qt::ShiftModifier;
    switch (target) {
        case ComposeTarget::TitleBar:
            // Remembers where in the panel it was grabbed, so it does not jump to the pointer.
            // With the corner at (100, 80), a press at (150, 90) gives (50, 10), and a move to
            // (170, 100) puts the corner at (120, 90).
            drag_ = {ComposeDrag::Kind::Move, pointer.position - bounds_.topLeft(), {}, {}, {}};
            return ComposeAnswer::Handled;
        case ComposeTarget::SendButton:
            // Sending, saving and attaching are only reported: the caller carries them out, and
            // the panel stays open and unchanged here.
            return ComposeAnswer::Send;
        case ComposeTarget::SaveDraftButton:
            return ComposeAnswer::SaveDraft;
        case ComposeTarget::AttachButton:
            return ComposeAnswer::Attach;
        case ComposeTarget::DiscardButton:
        case ComposeTarget::CloseButton:
            // Both buttons take the same path, and nothing is saved on it.
            close();
            return ComposeAnswer::Relayout;
        case ComposeTarget::CcBccToggle:
            set_show_cc_bcc(!show_cc_bcc_);
            break;
        case ComposeTarget::FromChoice:
            cycle_from_account();
            break;
        case ComposeTarget::PlacementButton:
            flip_placement();
            return ComposeAnswer::Relayout;
        case ComposeTarget::FormatToggle:
            toggle_format();
            return ComposeAnswer::Relayout;
        case ComposeTarget::ToField:
        case ComposeTarget::CcField:
        case ComposeTarget::BccField:
        case ComposeTarget::SubjectField:
            // The prompt goes first: while it exists, key() and text input send everything to it,
            // so the newly focused field would receive no typing.
            close_link_prompt();
            set_focus(*field_of(target));
            input(*field_of(target)).handle_event(pointer);
            break;
        case ComposeTarget::BodyArea:
            close_link_prompt();
            set_focus(ComposeField::Body);
            // From now until the release, moves go to the body as a selection.
            pointer_in_body_ = true;
            if (format_ == ComposeFormat::Html)
                editor_->pointer_pressed(pointer.position, extend);
            else
                body_input_->handle_event(pointer);
            break;
        case ComposeTarget::BoldButton:
            // The numbers are the positions toolbar_active reads in the editor's marks; the two
            // must stay in step.
            editor_->toggle_mark(0);
            break;
        case ComposeTarget::ItalicButton:
            editor_->toggle_mark(1);
            break;
        case ComposeTarget::UnderlineButton:
            editor_->toggle_mark(2);
            break;
        case ComposeTarget::Heading1Button:
            editor_->set_block_kind(BlockKind::heading(1));
            break;
        case ComposeTarget::Heading2Button:
            editor_->set_block_kind(BlockKind::heading(2));
            break;
        case ComposeTarget::BulletButton:
            editor_->set_block_kind(BlockKind::of(BlockType::Bullet));
            break;
        case ComposeTarget::NumberedButton:
            editor_->set_block_kind(BlockKind::of(BlockType::Numbered));
            break;
        case ComposeTarget::QuoteButton:
            editor_->set_block_kind(BlockKind::of(BlockType::Quote));
            break;
        case ComposeTarget::LinkButton:
            open_link_prompt();
            break;
        case ComposeTarget::PromptInput:
            // The region may be pressed only while the prompt exists, and this check keeps the
            // input from being used without it.
            if (link_prompt_) {
                link_prompt_->set_focused(true);
                link_prompt_->handle_event(pointer);
            }
            break;
        case ComposeTarget::PromptAdd:
            confirm_link_prompt();
            break;
        case ComposeTarget::PromptCancel:
            close_link_prompt();
            break;
    }
    // The cases that break out of the switch are repainted here; those that return leave that to
    // their caller or to the method they called.
    mark_dirty();
    return ComposeAnswer::Handled;
}

void ComposeView::drag_to(const QPointF& point) {
    if (drag_.kind == ComposeDrag::Kind::Move) {
        bounds_.moveTopLeft(point - drag_.grab);
    } else {
        // Measured from the press and applied to the starting bounds, not added move by move. So
        // when the pointer overshoots the minimum size and comes back, the edge meets it again
        // where it was grabbed.
        const QPointF d = point - drag_.press;
        QRectF r = drag_.start;
        const ResizeEdge e = drag_.edge;
        // A corner passes two of these three tests and so moves two edges. Each edge stops at the
        // minimum size against the opposite one, which stays put: with the left at 100, the right
        // edge cannot go below 100 + kMinWidth.
        if (e == ResizeEdge::Right || e == ResizeEdge::BottomRight)
            r.setRight(std::max(r.right() + d.x(), r.left() + kMinWidth));
        if (e == ResizeEdge::Left || e == ResizeEdge::BottomLeft)
            r.setLeft(std::min(r.left() + d.x(), r.right() - kMinWidth));
        if (e == ResizeEdge::Bottom || e == ResizeEdge::BottomRight || e == ResizeEdge::BottomLeft)
            r.setBottom(std::max(r.bottom() + d.y(), r.top() + kMinHeight));
        bounds_ = r;
    }
    // The bounds are settled before the layout, since the regions are placed from them; the other
    // way round, presses would be matched against places the panel has left.
    clamp();
    layout();
    mark_dirty();
}

ComposeAnswer ComposeView::key(const host::KeyEvent& key) {
    // While the prompt is open it takes every key, Tab included. Escape therefore closes only the
    // prompt, and a second one closes the panel.
    if (link_prompt_) {
        if (key.pressed && (key.key == Qt::Key_Return || key.key == Qt::Key_Enter)) {
            confirm_link_prompt();
        } else if (key.pressed && key.key == Qt::Key_Escape) {
            close_link_prompt();
        } else {
            link_prompt_->handle_event(key);
        }
        mark_dirty();
        return ComposeAnswer::Handled;
    }
    // Escape with a modifier held does not close the panel but goes on to the focused input.
    if (key.pressed && key.key == Qt::Key_Escape && key.modifiers == Qt::NoModifier) {
        close();
        return ComposeAnswer::Relayout;
    }
    if (key.pressed && (key.key == Qt::Key_Tab || key.key == Qt::Key_Backtab)) {
        // Tab walks the fields in reading order, as in any mail form.
        std::vector<ComposeField> order{ComposeField::To};
        // The hidden Cc and Bcc fields are left out, so Tab cannot put the focus where nothing is
        // shown.
        if (show_cc_bcc_) order.insert(order.end(), {ComposeField::Cc, ComposeField::Bcc});
        order.insert(order.end(), {ComposeField::Subject, ComposeField::Body});
        const auto at = std::find(order.begin(), order.end(), focus_);
        // Shift+Tab can arrive as Backtab or as Tab with the modifier, so both are accepted.
        const bool back = key.key == Qt::Key_Backtab || (key.modifiers & Qt::ShiftModifier);
        // If the focus is on none of the listed fields, such as a Cc field that has been hidden,
        // either direction goes to the first one, To. Otherwise the step wraps: with three fields,
        // back from 0 is (0 + 3 - 1) % 3 = 2, and forward from 2 is 0. Adding the size first keeps
        // the unsigned index from going below zero.
        std::size_t index = at == order.end() ? 0 : std::size_t(at - order.begin());
        if (at != order.end())
            index = back ? (index + order.size() - 1) % order.size() : (index + 1) % order.size();
        set_focus(order[index]);
        return ComposeAnswer::Handled;
    }
    if (focus_ == ComposeField::Body && format_ == ComposeFormat::Html) {
        // A key the editor has no use for is handed back, so the caller can still treat it as a
        // shortcut.
        if (!editor_->handle_key(key)) return ComposeAnswer::NotHandled;
        mark_dirty();
        return ComposeAnswer::Handled;
    }
    host::TextInput* input = focused_input();
    if (!input) return ComposeAnswer::NotHandled;
    // The input's answer is translated into the panel's own, and a repaint is asked for only when
    // the key was used.
    const bool handled = input->handle_event(key) == host::EventResult::Handled;
    if (handled) mark_dirty();
    return handled ? ComposeAnswer::Handled : ComposeAnswer::NotHandled;
}

std::optional<host::Clock::time_point> ComposeView::next_wake() const {
    if (!open_) return std::nullopt;
    // The open prompt alone decides, as it is the one taking the typing; the fields behind it are
    // not asked.
    if (link_prompt_) return link_prompt_->next_wake();
    // The first focused input answers for the panel, so its own timing, and not the earliest of
    // all of them, sets the next wake.
    for (const host::TextInput* input : {to_input_.get(), cc_input_.get(), bcc_input_.get(),
                                         subject_input_.get(), body_input_.get()})
        if (input->is_focused()) return input->next_wake();
    return std::nullopt;
}

// Built anew from the current regions on each call, so a control that is not laid out is not
// announced either. The ids are fixed strings and stay the same from one call to the next.
std::optional<host::AccessNode> ComposeView::accessibility() const {
    if (!open_) return std::nullopt;
    host::AccessNode panel{
        host::access_role::kDialog, "Compose email", "Email composer", bounds_, {}};
    auto add = [&](const QString& name, ComposeTarget target, const QString& id,
                   const QString& value, ComposeField field) {
        const auto rect = region(target);
        if (!rect) return;
        host::AccessNode node{host::access_role::kTextInput, name, {}, *rect, {},
                              "mail.compose:" + id,          value};
        // Taken from focus_, the same field that colours the focus line when painting.
        node.states.focused = focus_ == field;
        panel.children.push_back(std::move(node));
    };
    if (const auto from = region(ComposeTarget::FromChoice)) {
        // Looked up as in draw_from, so the value read out is the label on the chip, without its
        // arrow.
        QString label;
        for (const FromChoice& choice : from_choices_)
            if (choice.account == from_account_) label = choice.label;
        panel.children.push_back(host::AccessNode{
            host::access_role::kButton, "From", {}, *from, {}, "mail.compose:from", label});
    }
    // The fields are added in the order in which Tab walks them, so both ways through the form
    // agree.
    add("To", ComposeTarget::ToField, "to", to_input_->text(), ComposeField::To);
    if (show_cc_bcc_) {
        add("Cc", ComposeTarget::CcField, "cc", cc_input_->text(), ComposeField::Cc);
        add("Bcc", ComposeTarget::BccField, "bcc", bcc_input_->text(), ComposeField::Bcc);
    }
    add("Subject", ComposeTarget::SubjectField, "subject", subject_input_->text(),
        ComposeField::Subject);
    // The value comes from the body of the current format; the HTML one is given as plain text,
    // without its markup.
    add("Message body", ComposeTarget::BodyArea, "body",
        format_ == ComposeFormat::Html ? editor_->to_plain_text() : body_input_->text(),
        ComposeField::Body);
    const bool html = format_ == ComposeFormat::Html;
    const struct {
        const char* name;
        ComposeTarget target;
        const char* id;
        // Three states: no value for a button that merely acts, and true or false for one that can
        // be on or off. Insert link has none, since toolbar_active would always report it as off.
        std::optional<bool> pressed;
    } buttons[] = {
        {"Send", ComposeTarget::SendButton, "send", std::nullopt},
        {"Save draft", ComposeTarget::SaveDraftButton, "save", std::nullopt},
        {"Discard", ComposeTarget::DiscardButton, "discard", std::nullopt},
        {"Attach file", ComposeTarget::AttachButton, "attach", std::nullopt},
        {"Show Cc and Bcc", ComposeTarget::CcBccToggle, "cc-bcc", show_cc_bcc_},
        {"Use HTML formatting", ComposeTarget::FormatToggle, "format", html},
        {"Bold", ComposeTarget::BoldButton, "bold", toolbar_active(ComposeTarget::BoldButton)},
        {"Italic", ComposeTarget::ItalicButton, "italic",
         toolbar_active(ComposeTarget::ItalicButton)},
        {"Underline", ComposeTarget::UnderlineButton, "underline",
         toolbar_active(ComposeTarget::UnderlineButton)},
        {"Heading 1", ComposeTarget::Heading1Button, "heading-1",
         toolbar_active(ComposeTarget::Heading1Button)},
        {"Heading 2", ComposeTarget::Heading2Button, "heading-2",
         toolbar_active(ComposeTarget::Heading2Button)},
        {"Bulleted list", ComposeTarget::BulletButton, "bullet",
         toolbar_active(ComposeTarget::BulletButton)},
        {"Numbered list", ComposeTarget::NumberedButton, "numbered",
         toolbar_active(ComposeTarget::NumberedButton)},
        {"Quote", ComposeTarget::QuoteButton, "quote", toolbar_active(ComposeTarget::QuoteButton)},
        {"Insert link", ComposeTarget::LinkButton, "link", std::nullopt},
    };
    for (const auto& b : buttons) {
        // A button without a region is left out, as it is when painting.
        const auto rect = region(b.target);
        if (!rect) continue;
        host::AccessNode button{host::access_role::kButton,     b.name, {}, *rect, {},
                                QString("mail.compose:") + b.id};
        button.states.checked = b.pressed;  // set only on the toggle buttons
        panel.children.push_back(std::move(button));
    }
    return panel;
}

}  // namespace mail
