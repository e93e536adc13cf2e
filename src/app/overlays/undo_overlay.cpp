// The window's share of undo: taking the moves an input made, offering them
// in the toast, and moving them back when asked. The moving itself is
// views/undo, the same document-first path every move takes.
#include "app/mail_app.h"
#include "app/status_tone.h"
#include "views/undo.h"

namespace mail {

void MailApp::offer_undo(const ChangeStart& start, host::Clock::time_point now) {
    if (state_->moves.empty()) return;
    const std::vector<MovedMessage> moved = effective_moves(state_->moves);
    state_->moves.clear();
    if (moved.empty()) return;
    UndoableChange change{moved, undo_summary(moved), start.open, std::nullopt};
    // What the status line said about this change the toast says again, with
    // its button; the line steps aside for it unless it reports a problem.
    if (state_->status_text && state_->status_text != start.status &&
        status_tone(*state_->status_text) != host::toast::Tone::Error)
        change.said_status = state_->status_text;
    undo_toast_.offer(std::move(change), now);
    needs_layout_ = true;
    state_->redraw = true;
}

bool MailApp::undo_last_change(Document& doc) {
    // A change an outside caller made since the last update is the last one.
    offer_undo(change_start(), host::Clock::now());
    std::optional<UndoableChange> change = undo_toast_.take();
    if (!change) return false;
    const UndoResult result = undo_moves(*state_, doc, change->moved);
    // The message that was open comes back into the reader when it returned
    // to the folder in view; otherwise the open message stays.
    if (result.restored > 0 && change->was_open) {
        const MailMessage* open = state_->lookup(*change->was_open);
        if (open && state_->in_view(*open)) {
            state_->reader_message = open->id;
            if (state_->preview_marker != state_->reader_message) state_->preview_marker.reset();
        }
    }
    if (!result.status.isEmpty()) state_->status_text = result.status;
    drain_requests(doc);
    needs_layout_ = true;
    state_->redraw = true;
    return true;
}

bool MailApp::press_undo_toast(const host::InputEvent& event) {
    const auto* pointer = std::get_if<host::PointerEvent>(&event);
    if (!pointer || pointer->kind != host::PointerEvent::Kind::Down || !undo_toast_.open() ||
        !undo_toast_.panel_contains(pointer->position))
        return false;
    // A press on the toast is the toast's, never the list's behind it.
    if (pointer->button == Qt::LeftButton && undo_toast_.button_contains(pointer->position) &&
        document_)
        undo_last_change(*document_);
    return true;
}

void MailApp::draw_undo_toast(host::Canvas& canvas, const host::Theme& theme) {
    // The reader drew its chip in this frame; the toast keeps it pressable.
    std::vector<QRectF> keep_clear;
    if (const std::optional<QRectF> chip = reader_->remote_images_chip())
        if (const QRectF shown = *chip & reader_->bounds(); !shown.isEmpty())
            keep_clear.push_back(shown);
    undo_toast_.keep_clear_of(std::move(keep_clear));
    undo_toast_.paint(canvas, theme, state_->pointer);
}

}  // namespace mail
