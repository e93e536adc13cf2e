/*
 * Computes where the message context menu sits, turns keys into answers and paints the result,
 * working only from the values passed in. The geometry step clamps the text scale and fixes the
 * panel and one band per item; painting reads those same rectangles, so a caller that hit-tests
 * with them agrees with what is drawn. Key handling changes nothing itself: it returns an answer
 * that the caller applies to the menu. The card painting and the wrapping row arithmetic are kept
 * apart from the item list, so a menu with other rows can use them too.
 */
#include "app/overlays/context_menu.h"

#include <algorithm>

#include "host/ui/text.h"

namespace mail {

namespace {

// Sizes at text scale 1; the menu follows the text scale within these bounds
// so it neither shrinks into illegibility nor outgrows a small window.
constexpr qreal kMinScale = 0.75;
constexpr qreal kMaxScale = 2;
constexpr qreal kWidth = 248;
constexpr qreal kHeader = 48;  // title and hint above the first item
constexpr qreal kItemHeight = 36;
constexpr qreal kFooter = 6;  // below the last item
constexpr qreal kItemInset = 6;
// How far inside the window's edges the menu stays.
constexpr qreal kFarEdgeMargin = 8;
// Both edge margins stay in window units, while the sizes above are multiplied by the clamped
// scale.
constexpr qreal kNearEdgeMargin = 4;

// Only the star depends on the message's state. The switch has no default label, so the return
// after it serves values outside the enumerators.
QString icon_of(ContextAction action, bool starred) {
    switch (action) {
        case ContextAction::Reply:
        case ContextAction::ReplyAll:
            return "reply";
        case ContextAction::Forward:
            return "send";
        case ContextAction::ToggleRead:
            return "mail";
        case ContextAction::ToggleStar:
            return starred ? "star-filled" : "star";
        case ContextAction::Archive:
            return "archive";
        case ContextAction::Delete:
            return "trash";
        case ContextAction::MoveToInbox:
            return "inbox";
        case ContextAction::MarkJunk:
            return "junk";
        case ContextAction::MoveTo:
            return "folder";
    }
    return "mail";
}

// The item that carries the action, if the menu has one.
std::optional<std::size_t> item_with(const ContextMenuState& menu, ContextAction action) {
    const auto at = std::find(menu.items.begin(), menu.items.end(), action);
    if (at == menu.items.end()) return std::nullopt;
    return std::size_t(at - menu.items.begin());
}

// The letter shortcuts of the menu: the keys the list shows beside its items.
std::optional<ContextAction> letter_action(const host::KeyEvent& key) {
    // Compared by key code because these keys are not identified by printable text; the letters
    // below use the lower-cased text, so Shift or Caps Lock makes no difference.
    if (key.key == Qt::Key_Backspace || key.key == Qt::Key_Delete) return ContextAction::Delete;
    const QString text = key.text.toLower();
    if (text == "r") return ContextAction::Reply;
    if (text == "u") return ContextAction::ToggleRead;
    if (text == "s") return ContextAction::ToggleStar;
    if (text == "e") return ContextAction::Archive;
    return std::nullopt;
}

}  // namespace

// Example at scale 1 with three items: the card is 248 by 48 + 6 + 3 * 36 = 162. In an 800 by 600
// window at the origin, an anchor of (700, 500) is pulled back to (544, 430), and the second
// item's band starts at (550, 514) and is 236 wide.
ContextMenuGeometry context_menu_geometry(const QPointF& anchor, std::size_t item_count,
                                          qreal text_scale, const QRectF& root) {
    const qreal s = std::clamp(text_scale, kMinScale, kMaxScale);
    const qreal width = kWidth * s;
    const qreal height = (kHeader + kFooter + kItemHeight * qreal(item_count)) * s;
    qreal left = std::min(anchor.x(), root.right() - kFarEdgeMargin - width);
    qreal top = std::min(anchor.y(), root.bottom() - kFarEdgeMargin - height);
    // The near edges are applied after the far ones, so in a window too small for the card its top
    // left corner stays visible and the overflow goes right and down.
    left = std::max(left, root.left() + kNearEdgeMargin);
    top = std::max(top, root.top() + kNearEdgeMargin);
    ContextMenuGeometry out;
    out.scale = s;
    out.panel = QRectF(left, top, width, height);
    for (std::size_t i = 0; i < item_count; ++i)
        out.items.emplace_back(left + kItemInset * s, top + (kHeader + kItemHeight * qreal(i)) * s,
                               width - 2 * kItemInset * s, kItemHeight * s);
    return out;
}

// The order of the checks matters: key releases are dropped first, Escape is answered before the
// empty test so that a menu without items can still be closed, and movement comes before the keys
// that run something.
ContextMenuKeyAnswer context_menu_key(const ContextMenuState& menu, const host::KeyEvent& key) {
    using Kind = ContextMenuKeyAnswer::Kind;
    if (!key.pressed) return {};
    if (key.key == Qt::Key_Escape) return {Kind::Close, 0};
    const std::size_t n = menu.items.size();
    if (n == 0) return {};
    // A highlight left beyond the end counts as the last item, so the index returned is within the
    // list.
    const std::size_t at = std::min(menu.highlighted, n - 1);
    if (const auto to = menu_row_after(key.key, at, n)) return {Kind::Highlight, *to};
    if (key.key == Qt::Key_Return || key.key == Qt::Key_Enter || key.text == " ")
        return {Kind::Run, at};
    // A shortcut whose action is not among this menu's items gives no answer, and the menu stays
    // as it is.
    if (const auto action = letter_action(key))
        if (const auto index = item_with(menu, *action)) return {Kind::Run, *index};
    return {};
}

// Inverts the height formula of the geometry: at scale 1 a 600 high window leaves (600 - 12) - 54
// = 534, or 14 whole rows; at scale 2 it leaves 588 / 2 - 54 = 240, or 6.
std::size_t context_menu_rows_fitting(qreal text_scale, const QRectF& root) {
    const qreal s = std::clamp(text_scale, kMinScale, kMaxScale);
    const qreal room = (root.height() - kFarEdgeMargin - kNearEdgeMargin) / s - kHeader - kFooter;
    // The lower bound is applied before the conversion, because a very low window makes the room
    // negative and a negative value cannot be converted to an unsigned count.
    return std::size_t(std::max<qreal>(1, room / kItemHeight));
}

std::optional<std::size_t> menu_row_after(int key, std::size_t at, std::size_t n) {
    // Guards the remainders below against division by zero and End against wrapping below zero.
    if (n == 0) return std::nullopt;
    switch (key) {
        case Qt::Key_Down:
        case Qt::Key_Tab:
            return (at + 1) % n;
        case Qt::Key_Up:
        case Qt::Key_Backtab:
            // Adding n before subtracting keeps the unsigned sum from wrapping below zero: row 0
            // of 5 gives (0 + 5 - 1) % 5 = 4.
            return (at + n - 1) % n;
        case Qt::Key_Home:
            return 0;
        case Qt::Key_End:
            return n - 1;
        default:
            return std::nullopt;
    }
}

void paint_menu_card(host::Canvas& canvas, const host::Theme& theme,
                     const ContextMenuGeometry& geometry, const QString& title) {
    const qreal s = geometry.scale;
    const QRectF& panel = geometry.panel;
    const qreal radius = theme.radius + 4;
    // Painted back to front: the shadow first, then the fill that covers its middle, then the
    // border on top.
    canvas.shadow(panel, radius, QColor(0, 0, 0, 160), 18);
    canvas.fill_rounded_rect(panel, radius, theme.surface_raised);
    canvas.stroke_rounded_rect(panel, radius, theme.border, 1);
    host::Typography type = theme.type;
    type.scale = 1;  // sizes below carry the clamped scale themselves
    const host::TextRenderer text(type);
    text.draw(canvas, QPointF(panel.left() + 14 * s, panel.top() + 9 * s),
              text.elide_to_width_weighted(title, 13 * s, QFont::DemiBold, panel.width() - 28 * s),
              13 * s, QFont::DemiBold, theme.text);
}

void paint_context_menu(host::Canvas& canvas, const host::Theme& theme,
                        const ContextMenuGeometry& geometry, const ContextMenuState& menu,
                        bool read, bool starred) {
    const qreal s = geometry.scale;
    const QRectF& panel = geometry.panel;
    paint_menu_card(canvas, theme, geometry, kContextMenuTitle);
    host::Typography type = theme.type;
    type.scale = 1;
    const host::TextRenderer text(type);
    const qreal left = panel.left() + 14 * s;
    const qreal room = panel.width() - 28 * s;
    text.draw(canvas, QPointF(left, panel.top() + 27 * s),
              text.elide_to_width_weighted(kContextMenuHint, 10.5 * s, QFont::Normal, room),
              10.5 * s, QFont::Normal, theme.text_faint);

    // Stops at the shorter of the two lists, so a geometry made for another item count cannot
    // index past either one.
    for (std::size_t i = 0; i < geometry.items.size() && i < menu.items.size(); ++i) {
        const QRectF& band = geometry.items[i];
        const ContextAction action = menu.items[i];
        // The fill goes down before the icon and text of its row, which would otherwise be
        // covered.
        if (i == menu.highlighted) canvas.fill_rounded_rect(band, 6, theme.selected);
        const bool destructive = action == ContextAction::Delete;
        const QColor ink = destructive ? theme.danger : theme.text;
        const qreal icon = 16 * s;
        canvas.icon(QRectF(band.left() + 10 * s, band.center().y() - icon / 2, icon, icon),
                    icon_of(action, starred), destructive ? theme.danger : theme.text_muted);
        const QString shortcut = context_shortcut(action);
        // The label's right limit starts at the band's inset and moves left for whatever sits at
        // that end. With a 236 wide band at scale 1 the label has 190 to itself, or 170 beside a
        // chevron.
        qreal label_right = band.right() - 10 * s;
        if (action == ContextAction::MoveTo) {
            // Opens a list of its own, as a submenu does.
            const qreal chevron = 12 * s;
            canvas.icon(QRectF(band.right() - 10 * s - chevron, band.center().y() - chevron / 2,
                               chevron, chevron),
                        "chevron-right", theme.text_muted);
            label_right -= chevron + 8 * s;
        }
        if (!shortcut.isEmpty()) {
            const qreal size = 11 * s;
            const QSizeF measured = text.measure(shortcut, size, QFont::Medium);
            // The chip is sized from the measured shortcut, with 6 of padding at each side and 2
            // above and below, so longer shortcuts leave less room for the label.
            const QRectF chip(band.right() - 10 * s - measured.width() - 12 * s,
                              band.center().y() - measured.height() / 2 - 2 * s,
                              measured.width() + 12 * s, measured.height() + 4 * s);
            canvas.fill_rounded_rect(chip, 5 * s, theme.hover);
            text.draw(canvas, QPointF(chip.left() + 6 * s, chip.top() + 2 * s), shortcut, size,
                      QFont::Medium, theme.text_muted);
            label_right = chip.left() - 8 * s;
        }
        const qreal label_left = band.left() + 36 * s;
        const qreal size = 12.5 * s;
        const QString label = text.elide_to_width_weighted(
            context_label(action, read, starred), size, QFont::Normal, label_right - label_left);
        text.draw(canvas, QPointF(label_left, band.center().y() - text.line_height(size) / 2),
                  label, size, QFont::Normal, ink);
    }
}

}  // namespace mail
