// The keyboard shortcut reference and the window's share of it.
#include "app/overlays/shortcut_reference.h"

#include <algorithm>

#include "app/mail_app.h"
#include "host/ui/text.h"

namespace mail {

namespace {

// The card asks for room for two columns of seven rows on a window wide enough
// for them, otherwise for one column of thirteen; ModalFrame fits it to the window.
constexpr qreal kTwoColumnMinWidth = 620;  // times the text scale
constexpr QSizeF kTwoColumnSize{700, 338};
constexpr QSizeF kOneColumnSize{700, 548};
// Two columns of 7 hold exactly the 14 entries of shortcut_rows(). A fifteenth would be placed in
// a third column, so this number must grow with the table.
constexpr std::size_t kRowsPerColumn = 7;
constexpr qreal kTwoColumnRowHeight = 27;
constexpr qreal kOneColumnRowHeight = 43;
constexpr qreal kColumnGap = 28;

constexpr const char* kWideTitle = "Keyboard shortcuts";
constexpr const char* kWideSubtitle =
    "Opening marks mail read. Preview is explicitly read-state neutral.";
constexpr const char* kNarrowTitle = "Shortcuts";
constexpr const char* kNarrowSubtitle =
    "Mail’s shortcuts use the same actions as buttons and menus.";

// Bounds the factor for row heights, gaps and text: a scale of 6 is drawn as 4, and 0.2 as 0.5.
qreal clamped(qreal text_scale) {
    return std::clamp<qreal>(text_scale, 0.5, 4);
}

}  // namespace

// The table is built on first use and lives until the program ends, so references to its rows stay
// valid. Drawing and accessibility pair it with the layout's rows by index, which makes its order
// the order on screen.
const std::array<ShortcutRow, 14>& shortcut_rows() {
    static const std::array<ShortcutRow, 14> rows = {{
        {"Open selected message (marks it read)", "Enter"},
        {"Preview selected message (keeps unread)", "P"},
        {"Browse selected message", "↑ / ↓ or J / K"},
        {"Search mail", "/ or Cmd/Ctrl-F"},
        {"Compose", "C"},
        {"Reply / star / archive", "R / S / E"},
        {"Mark unread / move to Trash", "U / Delete"},
        {"Undo archive, delete or move", "Cmd/Ctrl-Z"},
        {"Message actions / move to a folder", "Shift-F10 / V"},
        {"Select messages / select all", "X / Cmd/Ctrl-A"},
        {"Permanently delete selected Trash", "Shift-Delete"},
        {"Refresh current folder", "F5"},
        {"Quit Mail", "Cmd/Ctrl-Q"},
        {"Close this reference", "Esc"},
    }};
    return rows;
}

void ShortcutReference::open() {
    open_ = true;
    // Each opening starts at the top with no hover left from last time. The cached layout can
    // stay, as it depends only on the window and the text scale.
    scroll_ = 0;
    close_hovered_ = false;
    dirty_ = true;
}

void ShortcutReference::close() {
    // Closing twice is harmless and asks for no second repaint.
    if (!open_) return;
    open_ = false;
    dirty_ = true;
}

void ShortcutReference::set_bounds(const QRectF& window, qreal text_scale) {
    // Runs at every layout pass of the window, so unchanged values must keep the cached layout.
    if (window == window_ && text_scale == text_scale_) return;
    window_ = window;
    text_scale_ = text_scale;
    cached_.reset();
    // Follows the cache reset so that the limit comes from the new size: a larger window can
    // shrink the scroll range and leave the old offset past its end.
    clamp_scroll();
}

// Built on demand and cached. The pointer refers to the cache, so it must not be kept across a
// set_bounds call that changes the size or scale. It is null while the card is closed or the
// window is empty, and callers have to check for that.
const ShortcutReference::Layout* ShortcutReference::layout() const {
    if (!open_ || window_.isEmpty()) return nullptr;
    if (cached_) return &*cached_;
    const qreal s = clamped(text_scale_);
    Layout out;
    // The threshold grows with the text: at scale 1.5 the window must be at least 930 wide for two
    // columns.
    out.two_columns = window_.width() >= kTwoColumnMinWidth * text_scale_;
    out.title = out.two_columns ? kWideTitle : kNarrowTitle;
    out.subtitle = out.two_columns ? kWideSubtitle : kNarrowSubtitle;
    out.frame = host::ModalFrame::layout(window_, out.two_columns ? kTwoColumnSize : kOneColumnSize,
                                         text_scale_);
    const QRectF& content = out.frame.content;
    const std::size_t n = shortcut_rows().size();
    if (out.two_columns) {
        const qreal row = kTwoColumnRowHeight * s;
        // Never negative, even when the content is narrower than the gap. Content 660 wide at
        // scale 1 gives columns of 316, the second starting 344 from the left.
        const qreal width = std::max<qreal>(0, (content.width() - kColumnGap * s) / 2);
        for (std::size_t i = 0; i < n; ++i) {
            // Fills the first column downwards, then the second: entry 9 lands in column 1, at row
            // 2.
            const qreal column = qreal(i / kRowsPerColumn);
            out.rows.emplace_back(content.left() + column * (width + kColumnGap * s),
                                  content.top() + qreal(i % kRowsPerColumn) * row, width, row);
        }
        out.content_height = qreal(kRowsPerColumn) * row;
    } else {
        const qreal row = kOneColumnRowHeight * s;
        for (std::size_t i = 0; i < n; ++i)
            out.rows.emplace_back(content.left(), content.top() + qreal(i) * row, content.width(),
                                  row);
        out.content_height = qreal(n) * row;
    }
    // The hidden height, or 0 when everything fits. Fourteen single-column rows of 43 make 602, so
    // content 400 high scrolls by up to 202.
    out.scroll_range = std::max<qreal>(0, out.content_height - content.height());
    cached_ = std::move(out);
    return &*cached_;
}

std::optional<QRectF> ShortcutReference::panel() const {
    if (const Layout* l = layout()) return l->frame.panel;
    return std::nullopt;
}

void ShortcutReference::clamp_scroll() {
    const Layout* l = layout();
    // Without a layout the range is 0, so resizing while closed also resets the offset.
    const qreal range = l ? l->scroll_range : 0;
    scroll_ = std::clamp<qreal>(scroll_, 0, range);
}

void ShortcutReference::handle_event(const host::InputEvent& event) {
    if (!open_) return;
    if (const auto* key = std::get_if<host::KeyEvent>(&event)) {
        // "?" is matched by its text because the key that produces it differs between keyboard
        // layouts. Other keys and all releases do nothing here.
        if (key->pressed && (key->key == Qt::Key_Escape || key->text == "?")) close();
        return;
    }
    const auto* pointer = std::get_if<host::PointerEvent>(&event);
    const Layout* l = layout();
    if (!pointer || !l) return;
    using Kind = host::PointerEvent::Kind;
    switch (pointer->kind) {
        case Kind::Scroll: {
            const qreal before = scroll_;
            // Positive deltas move the content down, that is back towards the top.
            scroll_ = std::clamp<qreal>(scroll_ - pointer->scroll.y(), 0, l->scroll_range);
            // At either end a further scroll changes nothing and causes no repaint; dirt left from
            // earlier is preserved.
            dirty_ = dirty_ || scroll_ != before;
            break;
        }
        case Kind::Down:
            if (pointer->button == Qt::LeftButton && l->frame.dismisses(pointer->position)) close();
            break;
        case Kind::Move: {
            const bool hovered = l->frame.close_button.contains(pointer->position);
            // Compared before the new value is stored, so moving the pointer repaints only when it
            // enters or leaves the close button.
            dirty_ = dirty_ || hovered != close_hovered_;
            close_hovered_ = hovered;
            break;
        }
        case Kind::Leave:
            // The old hover state has to be read before it is cleared, or the highlight would stay
            // painted after the pointer left.
            dirty_ = dirty_ || close_hovered_;
            close_hovered_ = false;
            break;
        case Kind::Up:
            break;
    }
}

void ShortcutReference::draw(host::Canvas& canvas, const host::Theme& theme) const {
    const Layout* l = layout();
    if (!l) return;
    const qreal s = clamped(text_scale_);
    host::ModalFrame::draw(canvas, theme, l->frame, l->title, l->subtitle, close_hovered_, s);
    host::Typography type = theme.type;
    type.scale = 1;  // sizes below carry the scale themselves
    const host::TextRenderer text(type);
    const qreal action_size = 12.5 * s;
    const qreal keys_size = 11.5 * s;
    // The clip is set before the scroll offset, so it stays on the content area while the rows
    // move beneath it. The two are popped in reverse order.
    canvas.push_clip(l->frame.content);
    canvas.push_offset(QPointF(0, -scroll_));
    for (std::size_t i = 0; i < l->rows.size(); ++i) {
        const QRectF& row = l->rows[i];
        const ShortcutRow& shortcut = shortcut_rows()[i];
        // The key text is measured first, because the chip takes its size from it and the action
        // gets the rest of the row.
        const QSizeF keys = text.measure(shortcut.keys, keys_size, QFont::DemiBold);
        const qreal chip_height = keys.height() + 6 * s;
        // 16 is the padding of 8 on both sides, and the extra height of 6 is 3 above and below;
        // the text offsets used when drawing the keys must match.
        const QRectF chip(row.right() - keys.width() - 16 * s, row.center().y() - chip_height / 2,
                          keys.width() + 16 * s, chip_height);
        // Separators are for the single column only, and none follows the last row.
        if (!l->two_columns && i + 1 < l->rows.size())
            canvas.line(QPointF(row.left(), row.bottom() - 0.5),
                        QPointF(row.right(), row.bottom() - 0.5), theme.border, 1);
        // The action gives way, not the keys: it is elided to end 12 before the chip.
        const QString action = text.elide_to_width_weighted(
            shortcut.action, action_size, QFont::Normal, chip.left() - row.left() - 12 * s);
        text.draw(canvas, QPointF(row.left(), row.center().y() - text.line_height(action_size) / 2),
                  action, action_size, QFont::Normal, theme.text);
        canvas.fill_rounded_rect(chip, 6 * s, theme.hover);
        canvas.stroke_rounded_rect(chip, 6 * s, theme.border, 1);
        text.draw(canvas, QPointF(chip.left() + 8 * s, chip.top() + 3 * s), shortcut.keys,
                  keys_size, QFont::DemiBold, theme.text_muted);
    }
    canvas.pop_offset();
    canvas.pop_clip();
}

std::optional<host::AccessNode> ShortcutReference::accessibility() const {
    const Layout* l = layout();
    if (!open_) return std::nullopt;
    // An open card is reported even when the window is empty and no layout exists; its bounds are
    // then empty and the list takes the wide title.
    host::AccessNode dialog{"dialog",
                            kShortcutAccessibleName,
                            kShortcutAccessibleDescription,
                            l ? l->frame.panel : QRectF(),
                            {}};
    host::AccessNode list{
        "list", l ? l->title : QString(kWideTitle), {}, l ? l->frame.content : QRectF(), {}};
    const int n = int(shortcut_rows().size());
    for (int i = 0; i < n; ++i) {
        const ShortcutRow& row = shortcut_rows()[std::size_t(i)];
        host::AccessNode item{"list item", row.action, {}, {}, {}};
        // Shifted by the scroll offset just as draw() shifts the rows, so the reported bounds
        // match the screen; rows scrolled out of view lie outside the list's bounds.
        if (l) item.bounds = l->rows[std::size_t(i)].translated(0, -scroll_);
        item.value = QString(row.keys);
        // Positions count from 1, so the first entry reads as 1 of 14.
        item.position = host::AccessPosition{i + 1, n};
        list.children.push_back(std::move(item));
    }
    dialog.children.push_back(std::move(list));
    return dialog;
}

// The window's side: opened by "?" (shortcuts.cpp), fitted at every layout.

bool MailApp::shortcut_reference_open() const {
    return shortcut_reference_.is_open();
}

std::optional<host::AccessNode> MailApp::shortcut_reference_accessibility() const {
    return shortcut_reference_.accessibility();
}

void MailApp::open_shortcut_reference() {
    shortcut_reference_.open();
    // Fits the card at once, so that modal_bounds and accessibility get a correct panel even
    // before the next layout pass.
    shortcut_reference_.set_bounds(bounds_, text_scale_);
    needs_layout_ = true;
}

}  // namespace mail
