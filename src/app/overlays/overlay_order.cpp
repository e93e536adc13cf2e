// The root layout and the overlays over the navigation shell: where each one
// sits, in which order they take input (frontmost first) and are drawn (back
// to front), and which one is the modal surface the host is told about.
//
// Input order: shortcut reference, permanent-deletion confirmation, account
// removal confirmation, compose panel, context menu, setup sheet, welcome
// state, then the shell and the keyboard shortcuts. An open overlay keeps
// every key from the panes behind it.
#include "app/mail_app.h"
#include "app/overlays/confirmation_card.h"
#include "app/overlays/context_menu.h"
#include "app/status_tone.h"
#include "host/ui/widgets/toast.h"

namespace mail {

namespace {

bool is_key(const host::InputEvent& event) {
    return std::holds_alternative<host::KeyEvent>(event) ||
           std::holds_alternative<host::TextEvent>(event);
}

}  // namespace

qreal MailApp::shell_breakpoint() const {
    return std::max(kBreakpoint * text_scale_, qreal(1));
}

void MailApp::apply_layout(const QRectF& bounds) {
    host::Widget::apply_layout(bounds);
    shell_->set_text_scale(text_scale_);
    welcome_->set_text_scale(text_scale_);
    welcome_->apply_layout(bounds);
    // The panes read the narrow flag while the shell places them.
    state_->narrow = shell_breakpoint() > bounds.width();
    for (Pane* pane : {sidebar_, list_, reader_})
        pane->set_text_scale(text_scale_);
    shell_->apply_layout(bounds);
    if (snap_pending_) {
        // The first layout shows the resting state at once, without a transition.
        shell_->snap();
        snap_pending_ = false;
        update_shell_flags();
        shell_->apply_layout(bounds);
    }
    update_shell_flags();
    place_compose();
    overlay_regions_.clear();
    layout_setup_sheet();
    layout_context_menu();
    shortcut_reference_.set_bounds(bounds_, text_scale_);
    undo_toast_.set_bounds(bounds_, text_scale_);
    show_rested_tooltip();
}

std::optional<QRectF> MailApp::modal_bounds() const {
    if (shortcut_reference_.is_open()) return shortcut_reference_.panel();
    if (admission_.purge_confirmation) return purge_dialog_rect();
    if (setup_.removal_asked) return confirmation_rect(bounds_);
    if (compose_.is_open()) return compose_.bounds();
    if (setup_open()) return setup_sheet_rect();
    if (state_->accounts.empty()) return bounds_;
    return std::nullopt;
}

bool MailApp::needs_refresh() const {
    return needs_layout_ || state_->redraw || shell_->needs_refresh() || compose_.dirty() ||
           shortcut_reference_.needs_refresh() || undo_toast_.dirty() ||
           (state_->accounts.empty() && welcome_->needs_refresh()) ||
           (setup_open() && setup_view().dirty());
}

void MailApp::refresh_done() {
    needs_layout_ = false;
    state_->redraw = false;
    shell_->refresh_done();
    welcome_->refresh_done();
    compose_.clear_dirty();
    shortcut_reference_.refresh_done();
    undo_toast_.clear_dirty();
    setup_view().clear_dirty();
}

host::EventResult MailApp::handle_event(const host::InputEvent& event) {
    if (const auto* pointer = std::get_if<host::PointerEvent>(&event)) {
        state_->pointer = pointer->position;
        needs_layout_ = true;
    }
    track_tooltip(event);
    const ChangeStart start = change_start();
    const host::EventResult result = route_event(event);
    if (document_ && !state_->requests.empty()) drain_requests(*document_);
    offer_undo(start, host::Clock::now());
    return result;
}

host::EventResult MailApp::route_event(const host::InputEvent& event) {
    using host::EventResult;
    // Quitting is for the application as a whole, whatever is open.
    if (handle_quit_key(event)) return EventResult::Handled;
    if (shortcut_reference_.is_open()) {
        shortcut_reference_.handle_event(event);
        if (is_key(event)) needs_layout_ = true;
        return EventResult::Handled;
    }
    if (admission_.purge_confirmation) return handle_purge_confirmation_event(event);
    if (setup_.removal_asked) {
        if (const auto answer = confirmation_answer(event, confirmation_rect(bounds_)))
            answer_account_removal(*answer);
        needs_layout_ = true;
        return EventResult::Handled;
    }
    if (press_undo_toast(event)) return EventResult::Handled;
    if (compose_.is_open()) {
        if (route_compose_event(event)) return EventResult::Handled;
        // Keys never reach the panes behind an open panel.
        if (is_key(event)) return EventResult::Handled;
    }
    if (admission_.context_menu) return handle_context_menu_event(event);
    // The sheet opened from the welcome state is drawn over it, so it takes
    // input before it; otherwise a first account could never be typed in.
    if (setup_open()) {
        (void)route_setup_event(event);
        return EventResult::Handled;
    }
    if (state_->accounts.empty()) {
        const EventResult result = welcome_->handle_event(event);
        if (welcome_->take_activated()) open_setup(std::nullopt);
        return is_key(event) ? EventResult::Handled : result;
    }
    if (press_list_refresh(event)) return EventResult::Handled;
    if (shell_->handle_event(event) == EventResult::Handled) return EventResult::Handled;
    if (const auto* key = std::get_if<host::KeyEvent>(&event))
        if (handle_shortcut_key(*key)) return EventResult::Handled;
    return EventResult::Ignored;
}

// The list's refresh button refreshes the folder shown the way every other
// refresh does (F5, automation, the timer): through refresh_current_folder,
// which records the command, reports the sync and shows "Syncing…".
bool MailApp::press_list_refresh(const host::InputEvent& event) {
    const auto* pointer = std::get_if<host::PointerEvent>(&event);
    if (!pointer || pointer->kind != host::PointerEvent::Kind::Down ||
        pointer->button != Qt::LeftButton || shell_->drawer_open())
        return false;
    if (shell_->point_query(pointer->position) != list_) return false;
    const HitRegion* region = list_->hit(pointer->position);
    if (!region || region->target != HitTarget::Refresh) return false;
    refresh_current_folder();
    state_->redraw = true;
    return true;
}

void MailApp::draw(host::Canvas& canvas, const host::Theme& theme) {
    canvas.fill_rect(bounds_, theme.window);
    shell_->draw_with_presence(canvas, theme);
    if (state_->accounts.empty()) {
        canvas.fill_rect(bounds_, theme.window);
        welcome_->draw(canvas, theme);
    }
    compose_.draw(canvas, theme);
    if (setup_open()) draw_setup_sheet(canvas, theme);
    draw_removal_confirmation(canvas, theme);
    draw_context_menu(canvas, theme);
    draw_purge_confirmation(canvas, theme);
    draw_undo_toast(canvas, theme);
    draw_status(canvas, theme);
    shortcut_reference_.draw(canvas, theme);
    tooltip_.paint(canvas, theme, bounds_, text_scale_);
    for (Pane* pane : {sidebar_, list_, reader_})
        pane->frame_done();
}

void MailApp::draw_status(host::Canvas& canvas, const host::Theme& theme) {
    if (!state_->status_text) return;
    QRectF area = bounds_;
    if (const UndoableChange* undo = undo_toast_.change()) {
        // The toast already says it, with its Undo button.
        if (undo->said_status == state_->status_text) return;
        // Anything else stands above the toast rather than over it.
        if (const auto toast = undo_toast_.geometry())
            area.setBottom(toast->panel.top() - 8 + 24 * std::clamp<qreal>(text_scale_, 0.75, 3));
    }
    host::toast::paint_transient(canvas, theme, area, *state_->status_text,
                                 status_tone(*state_->status_text), text_scale_);
}

}  // namespace mail
