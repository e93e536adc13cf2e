#pragma once

// The message context menu: where it sits, what its keys do and how it looks.
// The window owns the open menu (AdmissionState::context_menu); these are the
// pieces that need no window, so they can be checked on their own.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

#include "app/admission.h"
#include "host/ui/canvas.h"
#include "host/ui/theme.h"
#include "host/ui/widget.h"

namespace mail {

inline constexpr const char* kContextMenuTitle = "Message actions";
inline constexpr const char* kContextMenuHint =
    "Use Up and Down Arrow to choose an action, Enter to activate, or Escape to close.";

struct ContextMenuGeometry {
    QRectF panel;
    std::vector<QRectF> items;  // one band per item, top to bottom
    qreal scale = 1;            // the clamped text scale the sizes were made with
};

// The menu for `item_count` items anchored at a point of the window `root`:
// moved left and up to end 8 px inside the right and bottom edges, then kept
// 4 px inside the left and top edges, which wins when the menu does not fit.
ContextMenuGeometry context_menu_geometry(const QPointF& anchor, std::size_t item_count,
                                          qreal text_scale, const QRectF& root);

// What a key does to an open menu.
struct ContextMenuKeyAnswer {
    enum class Kind { Nothing, Highlight, Run, Close };
    Kind kind = Kind::Nothing;
    std::size_t index = 0;  // the item to highlight or run
};
ContextMenuKeyAnswer context_menu_key(const ContextMenuState& menu, const host::KeyEvent& key);
// How many items a menu card of this look shows at most inside root (at
// least one).
std::size_t context_menu_rows_fitting(qreal text_scale, const QRectF& root);
// Where a key moves a menu's highlight from row `at` of n: Down and Tab to the
// next row, Up and Backtab to the one before (both wrap), Home and End to
// either end. None for other keys, or with no rows.
std::optional<std::size_t> menu_row_after(int key, std::size_t at, std::size_t n);

// The card both menus share: its shadow, raised fill, border and title.
void paint_menu_card(host::Canvas& canvas, const host::Theme& theme,
                     const ContextMenuGeometry& geometry, const QString& title);

// Panel, title, hint and one row per item (icon, label, shortcut), the
// highlighted one on a rounded fill. `read` and `starred` are the message's flags.
void paint_context_menu(host::Canvas& canvas, const host::Theme& theme,
                        const ContextMenuGeometry& geometry, const ContextMenuState& menu,
                        bool read, bool starred);

}  // namespace mail
