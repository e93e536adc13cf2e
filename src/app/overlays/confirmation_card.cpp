/*
 * Places, paints and interprets a two-button confirmation dialog without keeping any state. The
 * dialog rectangle comes from the window, and both buttons are measured from that rectangle's
 * bottom right corner. Painting, hit testing and the accessibility node call the same button
 * functions, so what is seen, pressed and announced stays in one place. A caller should pass the
 * answer and accessibility functions the rectangle that confirmation_rect gives for the window it
 * painted.
 */
#include "app/overlays/confirmation_card.h"

#include <algorithm>

#include "host/ui/access/access_role.h"
#include "host/ui/text.h"

namespace mail {

namespace {

// Card geometry, relative to the card (logical pixels).
constexpr qreal kDialogMaxWidth = 420;
constexpr qreal kDialogMaxHeight = 206;
// Taken off the window's size as a whole, so a card that has to shrink keeps 20 pixels free on
// each side.
constexpr qreal kDialogMargin = 40;
constexpr qreal kButtonBandTop = 52;     // above the bottom edge
constexpr qreal kButtonBandBottom = 18;  // above the bottom edge

// A button's rectangle from the distances of its left and right edges to the card's right edge.
// The vertical band is shared: from 52 to 18 above the bottom, so both buttons are 34 high.
QRectF band(const QRectF& dialog, qreal left_from_right, qreal right_from_right) {
    return QRectF(QPointF(dialog.right() - left_from_right, dialog.bottom() - kButtonBandTop),
                  QPointF(dialog.right() - right_from_right, dialog.bottom() - kButtonBandBottom));
}

}  // namespace

// An 800 by 600 window gives the full 420 by 206 card at (190, 197). In a window 300 wide the card
// narrows to 260.
QRectF confirmation_rect(const QRectF& window) {
    const qreal width = std::min(window.width() - kDialogMargin, kDialogMaxWidth);
    const qreal height = std::min(window.height() - kDialogMargin, kDialogMaxHeight);
    return QRectF(window.center().x() - width / 2, window.center().y() - height / 2, width, height);
}

// From 166 to 24 off the right edge, 142 wide.
QRectF confirmation_confirm_button(const QRectF& dialog) {
    return band(dialog, 166, 24);
}

// Ends at 176, which leaves a gap of 10 before the danger button starts at 166. Changing one
// button's offsets means checking the other's.
QRectF confirmation_cancel_button(const QRectF& dialog) {
    return band(dialog, 262, 176);
}

void draw_confirmation_card(host::Canvas& canvas, const host::Theme& theme, const QRectF& window,
                            const ConfirmationCard& card) {
    const host::TextRenderer text(theme.type);
    // The dimming comes first, so it darkens what was already drawn but not the card.
    canvas.fill_rect(window, QColor(0, 0, 0, 150));
    const QRectF dialog = confirmation_rect(window);
    canvas.shadow(dialog, 14, QColor(0, 0, 0, 120), 24);
    canvas.fill_rounded_rect(dialog, 14, theme.surface_raised);
    canvas.stroke_rounded_rect(dialog, 14, theme.border, 1);
    const qreal left = dialog.left() + 24;
    canvas.icon(QRectF(left, dialog.top() + 22, 22, 22), "trash", theme.danger);
    text.draw(canvas, QPointF(left + 32, dialog.top() + 22), card.title, theme.type.title,
              QFont::DemiBold, theme.text);
    // Inset by 24 on both sides. Both lines are cut to this width with an ellipsis, since they are
    // not wrapped.
    const qreal width = dialog.width() - 48;
    text.draw(canvas, QPointF(left, dialog.top() + 62),
              text.elide_to_width_weighted(card.what, theme.type.body, QFont::Normal, width),
              theme.type.body, QFont::Normal, theme.text_muted);
    text.draw(canvas, QPointF(left, dialog.top() + 86),
              text.elide_to_width_weighted(card.warning, theme.type.body, QFont::Normal, width),
              theme.type.body, QFont::Normal, theme.text_muted);
    auto button = [&](const QRectF& rect, const QString& label, const QColor& fill,
                      const QColor& ink) {
        canvas.fill_rounded_rect(rect, 8, fill);
        const QSizeF size = text.measure(label, theme.type.body, QFont::DemiBold);
        text.draw(canvas, rect.center() - QPointF(size.width() / 2, size.height() / 2), label,
                  theme.type.body, QFont::DemiBold, ink);
    };
    button(confirmation_cancel_button(dialog), "Cancel", theme.hover, theme.text);
    button(confirmation_confirm_button(dialog), card.confirm, theme.danger, theme.accent_text);
}

// None means the question stays open, so the caller has to keep the card up until a value arrives.
std::optional<bool> confirmation_answer(const host::InputEvent& event, const QRectF& dialog) {
    if (const auto* key = std::get_if<host::KeyEvent>(&event)) {
        // Only the press counts; releasing a key that was held when the card opened does not
        // answer it.
        if (!key->pressed) return std::nullopt;
        if (key->key == Qt::Key_Escape) return false;
        if (key->key == Qt::Key_Return || key->key == Qt::Key_Enter) return true;
    } else if (const auto* pointer = std::get_if<host::PointerEvent>(&event)) {
        if (pointer->kind != host::PointerEvent::Kind::Down || pointer->button != Qt::LeftButton)
            return std::nullopt;
        if (confirmation_confirm_button(dialog).contains(pointer->position)) return true;
        // A press on the card's own surface, beside the buttons, matches neither test and falls
        // through to none.
        if (confirmation_cancel_button(dialog).contains(pointer->position) ||
            !dialog.contains(pointer->position))
            return false;
    }
    return std::nullopt;
}

// The children follow the visual order, Cancel before the danger button. The target strings are
// passed through as given, so the caller decides what activating each one does.
host::AccessNode confirmation_access_node(const ConfirmationCard& card, const QString& description,
                                          const QRectF& dialog, const QString& cancel_target,
                                          const QString& confirm_target) {
    namespace role = host::access_role;
    host::AccessNode node{role::kDialog, card.title, description, dialog, {}};
    node.children.push_back(
        {role::kButton, "Cancel", {}, confirmation_cancel_button(dialog), {}, cancel_target});
    node.children.push_back(
        {role::kButton, card.confirm, {}, confirmation_confirm_button(dialog), {}, confirm_target});
    return node;
}

}  // namespace mail
