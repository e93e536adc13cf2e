#pragma once

// The context menu's second card, "Move to": the folders of the message's
// account, roles first and then its server folders by path. A long list
// scrolls and narrows as the person types, so the card always fits the
// window. Like context_menu.h, these pieces need no window.

#include <QPointF>
#include <QRectF>
#include <cstddef>

#include "app/admission.h"
#include "app/overlays/context_menu.h"
#include "host/ui/canvas.h"
#include "host/ui/theme.h"
#include "host/ui/widget.h"

namespace mail {

inline constexpr const char* kMoveMenuTitle = "Move to";
// The card's own line, and the longer description assistive technology reads.
inline constexpr const char* kMoveMenuHint = "Type to filter · Escape to go back";
inline constexpr const char* kMoveMenuDescription =
    "Type to filter, Up and Down Arrow to choose, Enter to move, Escape to go back.";
// The most folder rows the card shows at once; the rest scroll.
inline constexpr std::size_t kMoveMenuRows = 9;

// The rows the card has room for: the shown folders up to kMoveMenuRows, fewer
// in a short window, and one (the "no folder matches" line) when none is shown.
std::size_t move_menu_rows(const FolderChoice& choice, qreal text_scale, const QRectF& root);
// The card at the menu's anchor, one band per row on screen.
ContextMenuGeometry move_menu_geometry(const QPointF& anchor, const FolderChoice& choice,
                                       qreal text_scale, const QRectF& root);

// What a key does to the card; the choice itself follows the keys that move
// the highlight, scroll or change the filter.
struct MoveMenuKeyAnswer {
    enum class Kind { Nothing, Changed, Run, Back, Close };
    Kind kind = Kind::Nothing;
};
MoveMenuKeyAnswer move_menu_key(FolderChoice& choice, const host::KeyEvent& key, std::size_t rows);
// Moves the rows on screen by `steps` (positive: further down the list).
void scroll_move_menu(FolderChoice& choice, int steps, std::size_t rows);
// The folder (a position in choice.all) at a position of choice.shown(), if any.
std::optional<std::size_t> move_menu_folder(const FolderChoice& choice, std::size_t position);
// Keeps the card's rows within the list and the highlight on the card, after
// the window or the list changed size.
void fit_move_menu(FolderChoice& choice, std::size_t rows);
// Highlights a position of choice.shown() and scrolls it onto the card.
void highlight_move_menu(FolderChoice& choice, std::size_t position, std::size_t rows);

void paint_move_menu(host::Canvas& canvas, const host::Theme& theme,
                     const ContextMenuGeometry& geometry, const FolderChoice& choice);

}  // namespace mail
