/*
 * Runs the folder picker of the "Move to" card as free functions over a caller-owned FolderChoice,
 * whose filter, highlight and first visible row are the shared state. shown() turns the filter
 * into positions in `all`, and `highlighted` and `first` count within that narrowed list, not
 * within `all`. Key, scroll and fit calls take the number of rows on screen, which move_menu_rows
 * derives from the list, the text scale and the window. Painting reads the same state with a
 * ContextMenuGeometry and changes neither the highlight nor the scroll position.
 */
#include "app/overlays/move_menu.h"

#include <algorithm>

#include "host/ui/text.h"
#include "views/panes/pane.h"

namespace mail {

namespace {

// Keeps the highlighted row on the card.
void follow_highlight(FolderChoice& choice, std::size_t rows) {
    // With 9 rows and `first` at 0, highlighting position 12 sets `first` to 4, so positions 4 to
    // 12 are visible. Without the test for zero rows, `first` would land one past the highlight.
    if (choice.highlighted < choice.first) choice.first = choice.highlighted;
    if (rows > 0 && choice.highlighted >= choice.first + rows)
        choice.first = choice.highlighted + 1 - rows;
}

// A new filter gives a new list, so old positions would point at unrelated folders; both go back
// to the top.
void filter_changed(FolderChoice& choice) {
    choice.highlighted = 0;
    choice.first = 0;
}

}  // namespace

const std::vector<std::size_t>& FolderChoice::shown() const {
    // The cache is keyed on the filter text alone, so a change to `all` under the same filter is
    // not noticed here. The returned reference is to the cached vector, whose contents are
    // replaced by the next call after the filter changes.
    if (shown_for == filter) return shown_positions;
    shown_for = filter;
    shown_positions.clear();
    // Outer spaces don't count for matching: "work " lists the same folders as "work", though it
    // is computed afresh because the raw text differs.
    const QString wanted = filter.trimmed();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (wanted.isEmpty() || all[i].label().contains(wanted, Qt::CaseInsensitive))
            shown_positions.push_back(i);
    return shown_positions;
}

std::size_t move_menu_rows(const FolderChoice& choice, qreal text_scale, const QRectF& root) {
    const std::size_t shown = std::max<std::size_t>(1, choice.shown().size());
    return std::min({shown, kMoveMenuRows, context_menu_rows_fitting(text_scale, root)});
}

ContextMenuGeometry move_menu_geometry(const QPointF& anchor, const FolderChoice& choice,
                                       qreal text_scale, const QRectF& root) {
    // The bands come from move_menu_rows, so a caller passing that count for the same scale and
    // window to the key and scroll functions works with the rows that are drawn.
    return context_menu_geometry(anchor, move_menu_rows(choice, text_scale, root), text_scale,
                                 root);
}

void scroll_move_menu(FolderChoice& choice, int steps, std::size_t rows) {
    const std::size_t n = choice.shown().size();
    // The largest `first` that still fills the card: 20 folders on 9 rows give 11, and a list that
    // fits gives 0, which turns scrolling into a no-op.
    const std::size_t last_first = n > rows ? n - rows : 0;
    // Signed arithmetic, because a negative step from the top would wrap around in std::size_t.
    // From `first` 5, a step of 10 asks for 15 and is held at 11.
    const auto wanted = std::int64_t(choice.first) + steps;
    choice.first = std::size_t(std::clamp<std::int64_t>(wanted, 0, std::int64_t(last_first)));
    // The highlight is dragged along with the rows: with `first` at 11 and 9 rows it is kept
    // within 11 to 19.
    choice.highlighted =
        std::clamp(choice.highlighted, choice.first, choice.first + (rows > 0 ? rows - 1 : 0));
}

std::optional<std::size_t> move_menu_folder(const FolderChoice& choice, std::size_t position) {
    const std::vector<std::size_t>& shown = choice.shown();
    // Covers both an empty list and a stale position past its end, so callers can pass the
    // highlight unchecked.
    if (position >= shown.size()) return std::nullopt;
    return shown[position];
}

void fit_move_menu(FolderChoice& choice, std::size_t rows) {
    const std::size_t n = choice.shown().size();
    // Handled apart because n - 1 below would wrap around on an empty list.
    if (n == 0) {
        choice.highlighted = choice.first = 0;
        return;
    }
    // The highlight is brought into the list before `first` follows it. If 20 folders shrink to 5
    // on a 9-row card, highlight 12 becomes 4 and `first` 8 becomes 0.
    choice.highlighted = std::min(choice.highlighted, n - 1);
    choice.first = std::min(choice.first, n > rows ? n - rows : 0);
    follow_highlight(choice, rows);
}

void highlight_move_menu(FolderChoice& choice, std::size_t position, std::size_t rows) {
    // The position is stored unchecked; the caller must pass one that exists in shown().
    choice.highlighted = position;
    follow_highlight(choice, rows);
}

MoveMenuKeyAnswer move_menu_key(FolderChoice& choice, const host::KeyEvent& key, std::size_t rows) {
    using Kind = MoveMenuKeyAnswer::Kind;
    // Key releases are ignored, so one keystroke acts once.
    if (!key.pressed) return {};
    const std::size_t n = choice.shown().size();
    // A highlight left beyond a shortened list is read as the last row. It is written back only by
    // the branches that move or run it.
    const std::size_t at = n == 0 ? 0 : std::min(choice.highlighted, n - 1);
    auto highlight = [&](std::size_t index) {
        highlight_move_menu(choice, index, rows);
        return MoveMenuKeyAnswer{Kind::Changed};
    };
    // Row navigation is tried first; a key it answers never reaches the switch or the filter text.
    if (const auto to = menu_row_after(key.key, at, n)) return highlight(*to);
    switch (key.key) {
        // Left goes back even with a filter typed, while Escape then needs two presses: one to
        // clear the filter, one to leave.
        case Qt::Key_Escape:
        case Qt::Key_Left:
            // Back to the actions; the filter goes first when there is one.
            if (key.key == Qt::Key_Escape && !choice.filter.isEmpty()) {
                choice.filter.clear();
                filter_changed(choice);
                return {Kind::Changed};
            }
            return {Kind::Back};
        case Qt::Key_PageDown:
            return n == 0 ? MoveMenuKeyAnswer{} : highlight(std::min(n - 1, at + rows));
        case Qt::Key_PageUp:
            // The comparison comes before the subtraction to avoid wrapping below zero: with 9
            // rows, position 5 goes to 0 and position 14 to 5.
            return n == 0 ? MoveMenuKeyAnswer{} : highlight(at > rows ? at - rows : 0);
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (n == 0) return {};
            // Stores the bounded position, so on Run the highlight names an existing row.
            choice.highlighted = at;
            return {Kind::Run};
        case Qt::Key_Backspace:
            if (choice.filter.isEmpty()) return {Kind::Back};
            choice.filter.chop(1);
            filter_changed(choice);
            return {Kind::Changed};
        default:
            break;
    }
    // A space runs the highlighted folder, unless it goes into the filter.
    if (key.text == " " && choice.filter.isEmpty()) {
        if (n == 0) return {};
        choice.highlighted = at;
        return {Kind::Run};
    }
    // Ctrl and Alt combinations are kept out of the filter, as are keys whose text begins with a
    // control character.
    const bool typed = !key.text.isEmpty() && key.text.at(0).isPrint() &&
                       !(key.modifiers & (Qt::ControlModifier | Qt::AltModifier));
    if (!typed || choice.filter.size() >= 64) return {};
    choice.filter += key.text;
    filter_changed(choice);
    return {Kind::Changed};
}

void paint_move_menu(host::Canvas& canvas, const host::Theme& theme,
                     const ContextMenuGeometry& geometry, const FolderChoice& choice) {
    const qreal s = geometry.scale;
    const QRectF& panel = geometry.panel;
    paint_menu_card(canvas, theme, geometry, kMoveMenuTitle);
    host::Typography type = theme.type;
    // The sizes below are already multiplied by the geometry's scale; leaving the theme's own
    // scale in would apply scaling twice.
    type.scale = 1;
    const host::TextRenderer text(type);
    const qreal left = panel.left() + 14 * s;
    const qreal room = panel.width() - 28 * s;
    // The filter, once typed, takes the hint's place.
    const bool filtering = !choice.filter.isEmpty();
    const QString hint = filtering ? QString("Filter: %1").arg(choice.filter) : kMoveMenuHint;
    text.draw(canvas, QPointF(left, panel.top() + 27 * s),
              text.elide_to_width_weighted(hint, 10.5 * s, QFont::Normal, room), 10.5 * s,
              filtering ? QFont::Medium : QFont::Normal,
              filtering ? theme.text_muted : theme.text_faint);

    const std::vector<std::size_t>& shown = choice.shown();
    const qreal size = 12.5 * s;
    if (shown.empty() && !geometry.items.empty()) {
        const QRectF& band = geometry.items.front();
        text.draw(canvas,
                  QPointF(band.left() + 10 * s, band.center().y() - text.line_height(size) / 2),
                  text.elide_to_width_weighted("No folder matches", size, QFont::Normal,
                                               band.width() - 20 * s),
                  size, QFont::Normal, theme.text_faint);
        return;
    }
    const bool scrolls = shown.size() > geometry.items.size();
    for (std::size_t row = 0; row < geometry.items.size(); ++row) {
        // There can be more bands than folders left to show, so the end of the list is checked for
        // each band.
        if (choice.first + row >= shown.size()) break;
        // Two steps of lookup: the row gives a position in the narrowed list, and that gives the
        // index in `all`.
        const MoveDestination& folder = choice.all[shown[choice.first + row]];
        QRectF band = geometry.items[row];
        if (scrolls) band.setRight(band.right() - 8 * s);  // room for the scroll bar
        if (choice.first + row == choice.highlighted)
            canvas.fill_rounded_rect(band, 6, theme.selected);
        const qreal icon = 16 * s;
        canvas.icon(QRectF(band.left() + 10 * s, band.center().y() - icon / 2, icon, icon),
                    folder_icon(folder.role), theme.text_muted);
        // 36 is the icon's inset of 10, its width of 16 and a gap of 10.
        const qreal label_left = band.left() + 36 * s;
        const qreal width = band.right() - 10 * s - label_left;
        const qreal y = band.center().y() - text.line_height(size) / 2;
        // A server folder's parents in a quieter ink before its own name.
        const QString own = folder.role == FolderRole::Other && !folder.path.isEmpty()
                                ? folder.path.back()
                                : folder.label();
        const QString parents = folder.role == FolderRole::Other && folder.path.size() > 1
                                    ? folder.path.mid(0, folder.path.size() - 1).join(" / ") + " / "
                                    : QString();
        qreal x = label_left;
        if (!parents.isEmpty()) {
            // The folder's own name keeps its room; the parents give way.
            const qreal own_width = text.measure(own, size, QFont::Normal).width();
            // Parents get what the own name leaves, but at least 30% of the width. With 200
            // available and a name of 170 they may take 60, and the name is then elided to the
            // remainder.
            const QString shown_parents = text.elide_to_width_weighted(
                parents, size, QFont::Normal, std::max(width * 0.3, width - own_width));
            text.draw(canvas, QPointF(x, y), shown_parents, size, QFont::Normal, theme.text_muted);
            x += text.measure(shown_parents, size, QFont::Normal).width();
        }
        text.draw(canvas, QPointF(x, y),
                  text.elide_to_width_weighted(own, size, QFont::Normal, label_left + width - x),
                  size, QFont::Normal, theme.text);
    }
    if (!scrolls) return;
    // Where the card's rows sit in the whole list.
    const QRectF track(panel.right() - 10 * s, geometry.items.front().top() + 2 * s, 4 * s,
                       geometry.items.back().bottom() - geometry.items.front().top() - 4 * s);
    // The thumb's share of the track is the visible share of the list. For 18 folders on 9 bands
    // and a track of 270 it is 135 long; at the last `first`, 9, its offset is 135, so it ends
    // exactly at the track's bottom.
    const qreal part = track.height() * qreal(geometry.items.size()) / qreal(shown.size());
    const qreal offset = (track.height() - part) * qreal(choice.first) /
                         qreal(std::max<std::size_t>(1, shown.size() - geometry.items.size()));
    canvas.fill_rounded_rect(QRectF(track.left(), track.top() + offset, track.width(), part), 2 * s,
                             theme.border);
}

}  // namespace mail
