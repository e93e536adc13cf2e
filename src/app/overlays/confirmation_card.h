#pragma once

// The card the window asks an irreversible question on (deleting messages
// for good, removing an account): two lines of what will happen, Cancel and
// a danger button, drawn centred over everything but the status line and
// answered only by the person at the window.

#include <QRectF>
#include <QString>
#include <optional>

#include "host/ui/canvas.h"
#include "host/ui/theme.h"
#include "host/ui/widget.h"

namespace mail {

struct ConfirmationCard {
    QString title;    // the question, e.g. "Delete permanently?"
    QString what;     // what the answer does
    QString warning;  // why it deserves a second look
    QString confirm;  // the danger button's label
};

// The card inside the window, and its buttons inside the card: where they
// are drawn, pressed and reported to assistive technology.
QRectF confirmation_rect(const QRectF& window);
QRectF confirmation_confirm_button(const QRectF& dialog);
QRectF confirmation_cancel_button(const QRectF& dialog);

void draw_confirmation_card(host::Canvas& canvas, const host::Theme& theme, const QRectF& window,
                            const ConfirmationCard& card);

// The answer an input event gives: true for Enter or the danger button, false
// for Escape, Cancel or a press outside the card, none for anything else.
std::optional<bool> confirmation_answer(const host::InputEvent& event, const QRectF& dialog);

// The dialog node: described by `description`, with Cancel and the danger
// button carrying the two targets.
host::AccessNode confirmation_access_node(const ConfirmationCard& card, const QString& description,
                                          const QRectF& dialog, const QString& cancel_target,
                                          const QString& confirm_target);

}  // namespace mail
