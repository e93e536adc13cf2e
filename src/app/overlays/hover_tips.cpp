// Tooltips of the window's icon buttons: the panes and the compose panel say
// what the control under the pointer does (its name and shortcut); the window
// keeps the hover timer and draws the label over everything else.
#include "app/mail_app.h"

namespace mail {

std::optional<QString> MailApp::tooltip_at(const QPointF& point) {
    // A modal surface has its own labels on its buttons; nothing behind it explains itself.
    if (shortcut_reference_.is_open() || admission_.purge_confirmation || setup_.removal_asked ||
        admission_.context_menu || setup_open() || state_->accounts.empty())
        return std::nullopt;
    if (undo_toast_.button_contains(point)) return QString(kUndoTooltip);
    if (undo_toast_.panel_contains(point)) return std::nullopt;
    if (compose_.is_open() && compose_.bounds().contains(point)) return compose_.tooltip(point);
    host::Widget* under = shell_->point_query(point);
    for (Pane* pane : {sidebar_, list_, reader_})
        if (under == pane) return pane->control_tooltip(point);
    return std::nullopt;
}

void MailApp::track_tooltip(const host::InputEvent& event) {
    const bool was_showing = tooltip_.showing();
    const auto* pointer = std::get_if<host::PointerEvent>(&event);
    if (pointer)
        undo_toast_.pointer_at(pointer->kind == host::PointerEvent::Kind::Leave
                                   ? std::nullopt
                                   : std::optional(pointer->position));
    if (!pointer) {
        // Typing means the person knows what they are doing.
        if (!std::holds_alternative<host::FocusEvent>(event)) tooltip_.dismiss();
    } else if (pointer->kind == host::PointerEvent::Kind::Move) {
        tooltip_.hover(tooltip_at(pointer->position), pointer->position, host::Clock::now());
    } else if (pointer->kind == host::PointerEvent::Kind::Leave) {
        tooltip_.hover(std::nullopt, pointer->position, host::Clock::now());
    } else {
        tooltip_.dismiss();
    }
    if (was_showing != tooltip_.showing()) state_->redraw = true;
}

void MailApp::show_rested_tooltip() {
    if (!rested_pointer_) return;
    const QPointF point = *std::exchange(rested_pointer_, std::nullopt);
    state_->pointer = point;
    const host::Clock::time_point now = host::Clock::now();
    tooltip_.hover(tooltip_at(point), point, now - host::HoverTooltip::kDelay);
    (void)tooltip_.tick(now);
}

void MailApp::tick_overlays(host::Clock::time_point now) {
    if (undo_toast_.expire(now)) {
        needs_layout_ = true;
        state_->redraw = true;
    }
    if (tooltip_.tick(now)) state_->redraw = true;
}

}  // namespace mail
