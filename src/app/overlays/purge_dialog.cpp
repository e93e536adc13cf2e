// The permanent-deletion confirmation: opened for an all-Trash bulk selection,
// answered only by the person at the window (its buttons, Enter, Escape, or
// assistive technology acting for them), and drawn over everything but the
// status line.
#include "app/overlays/purge_dialog.h"

#include "app/mail_app.h"
#include "host/core/log.h"
#include "host/ui/text.h"
#include "store/doc.h"

namespace mail {

namespace {

using Outcome = InvocationOutcome;

QString plural(std::size_t n) {
    return n == 1 ? QString() : QString("s");
}

// Dialog geometry, relative to its card (logical pixels).
constexpr qreal kDialogMaxWidth = 420;
constexpr qreal kDialogMaxHeight = 206;
constexpr qreal kDialogMargin = 40;
constexpr qreal kButtonBandTop = 52;     // above the bottom edge
constexpr qreal kButtonBandBottom = 18;  // above the bottom edge

QRectF band(const QRectF& dialog, qreal left_from_right, qreal right_from_right) {
    return QRectF(QPointF(dialog.right() - left_from_right, dialog.bottom() - kButtonBandTop),
                  QPointF(dialog.right() - right_from_right, dialog.bottom() - kButtonBandBottom));
}

}  // namespace

QRectF purge_confirm_button(const QRectF& dialog) {
    return band(dialog, 166, 24);
}

QRectF purge_cancel_button(const QRectF& dialog) {
    return band(dialog, 262, 176);
}

InvocationOutcome MailApp::open_purge_confirmation(std::optional<InvocationId> invocation) {
    if (admission_.purge_confirmation)
        return Outcome::failed("a permanent deletion is already waiting for confirmation");
    std::size_t count = 0;
    bool all_trash = true;
    for (const MessageId& id : state_->bulk_selection) {
        if (const MailMessage* message = state_->mailbox.find(id)) {
            ++count;
            all_trash = all_trash && message->folder == FolderRole::Trash;
        }
    }
    QString refusal;
    if (count == 0)
        refusal = "Select messages before deleting them permanently";
    else if (!all_trash)
        refusal = "Permanent deletion requires an all-Trash selection";
    needs_layout_ = true;
    state_->redraw = true;
    if (!refusal.isEmpty()) {
        state_->status_text = refusal;
        return Outcome::failed(refusal);
    }
    admission_.context_menu.reset();
    admission_.purge_confirmation = PurgeConfirmation{count, std::move(invocation)};
    return Outcome::pending();
}

void MailApp::confirm_purge(Document& doc) {
    if (!admission_.purge_confirmation) return;
    const PurgeConfirmation confirmation = *admission_.purge_confirmation;
    admission_.purge_confirmation.reset();
    // The selection is read again: it may have changed while the dialog was open.
    std::vector<MessageId> ids;
    bool all_trash = true;
    for (const MessageId& id : state_->bulk_selection) {
        if (const MailMessage* message = state_->mailbox.find(id)) {
            ids.push_back(id);
            all_trash = all_trash && message->folder == FolderRole::Trash;
        }
    }
    std::size_t deleted = 0;
    if (!ids.empty() && all_trash) {
        QStringList keys;
        for (const MessageId& id : ids)
            keys << message_key(id);
        // The document decides first; only what it accepted reaches the server.
        // The user acts on what the list shows, so those messages are present.
        for (const QString& key : keys)
            (void)mark_present(doc, key);
        if (state_->dispatch(doc, action::Purge{keys})) {
            for (const MessageId& id : ids) {
                const MailMessage gone = *state_->mailbox.find(id);
                state_->mailbox.remove(id);
                if (state_->can_sync())
                    state_->request(request::Engine{purge_command(state_->active()->config, gone)});
            }
            deleted = ids.size();
        }
    }
    if (deleted > 0) {
        state_->status_text =
            QString("Permanently deleted %1 trashed message%2").arg(deleted).arg(plural(deleted));
        state_->bulk_selection.clear();
        if (state_->reader_message && !state_->mailbox.contains(*state_->reader_message)) {
            const auto listing = folder_listing(state_->mailbox, state_->folder);
            state_->reader_message =
                listing.empty() ? std::nullopt : std::optional(listing.front().representative);
        }
    } else {
        state_->status_text =
            "Nothing was deleted; the selected messages changed before "
            "confirmation";
    }
    if (confirmation.invocation) {
        admission_.outcomes.store(
            *confirmation.invocation,
            deleted > 0 ? Outcome::completed({"mail.mailbox"})
                        : Outcome::failed(*state_->status_text, "mail.purge_not_applied"));
    }
    drain_requests(doc);
    needs_layout_ = true;
    state_->redraw = true;
}

void MailApp::cancel_purge() {
    if (!admission_.purge_confirmation) return;
    if (auto invocation = admission_.purge_confirmation->invocation)
        admission_.outcomes.store(*invocation, Outcome::failed("permanent deletion was cancelled",
                                                               "mail.purge_cancelled"));
    admission_.purge_confirmation.reset();
    needs_layout_ = true;
    state_->redraw = true;
}

QRectF MailApp::purge_dialog_rect() const {
    const qreal width = std::min(bounds_.width() - kDialogMargin, kDialogMaxWidth);
    const qreal height = std::min(bounds_.height() - kDialogMargin, kDialogMaxHeight);
    return QRectF(bounds_.center().x() - width / 2, bounds_.center().y() - height / 2, width,
                  height);
}

void MailApp::draw_purge_confirmation(host::Canvas& canvas, const host::Theme& theme) {
    if (!admission_.purge_confirmation) return;
    const std::size_t n = admission_.purge_confirmation->count;
    const host::TextRenderer text(theme.type);
    QColor scrim(0, 0, 0, 150);
    canvas.fill_rect(bounds_, scrim);
    const QRectF dialog = purge_dialog_rect();
    canvas.shadow(dialog, 14, QColor(0, 0, 0, 120), 24);
    canvas.fill_rounded_rect(dialog, 14, theme.surface_raised);
    canvas.stroke_rounded_rect(dialog, 14, theme.border, 1);
    const qreal left = dialog.left() + 24;
    canvas.icon(QRectF(left, dialog.top() + 22, 22, 22), "trash", theme.danger);
    text.draw(canvas, QPointF(left + 32, dialog.top() + 22), "Delete permanently?",
              theme.type.title, QFont::DemiBold, theme.text);
    const qreal width = dialog.width() - 48;
    const QString what = QString("%1 trashed %2 will be removed from this mailbox.")
                             .arg(n)
                             .arg(n == 1 ? "message" : "messages");
    text.draw(canvas, QPointF(left, dialog.top() + 62),
              text.elide_to_width_weighted(what, theme.type.body, QFont::Normal, width),
              theme.type.body, QFont::Normal, theme.text_muted);
    text.draw(canvas, QPointF(left, dialog.top() + 86),
              text.elide_to_width_weighted("This cannot be undone or recovered from the server.",
                                           theme.type.body, QFont::Normal, width),
              theme.type.body, QFont::Normal, theme.text_muted);
    auto button = [&](const QRectF& rect, const QString& label, const QColor& fill,
                      const QColor& ink) {
        canvas.fill_rounded_rect(rect, 8, fill);
        const QSizeF size = text.measure(label, theme.type.body, QFont::DemiBold);
        text.draw(canvas, rect.center() - QPointF(size.width() / 2, size.height() / 2), label,
                  theme.type.body, QFont::DemiBold, ink);
    };
    button(purge_cancel_button(dialog), "Cancel", theme.hover, theme.text);
    button(purge_confirm_button(dialog), "Delete permanently", theme.danger, theme.accent_text);
}

host::EventResult MailApp::handle_purge_confirmation_event(const host::InputEvent& event) {
    if (const auto* key = std::get_if<host::KeyEvent>(&event)) {
        if (key->pressed && key->key == Qt::Key_Escape) cancel_purge();
        if (key->pressed && (key->key == Qt::Key_Return || key->key == Qt::Key_Enter) && document_)
            confirm_purge(*document_);
    } else if (const auto* pointer = std::get_if<host::PointerEvent>(&event)) {
        if (pointer->kind == host::PointerEvent::Kind::Down && pointer->button == Qt::LeftButton) {
            const QRectF dialog = purge_dialog_rect();
            if (purge_confirm_button(dialog).contains(pointer->position) && document_)
                confirm_purge(*document_);
            else if (purge_cancel_button(dialog).contains(pointer->position) ||
                     !dialog.contains(pointer->position))
                cancel_purge();
        }
    }
    needs_layout_ = true;
    return host::EventResult::Handled;
}

}  // namespace mail
