#pragma once

// The keyboard shortcut reference: a modal card listing every shortcut of the
// window, opened with "?" and closed with Escape, "?" or a press outside it.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "host/ui/canvas.h"
#include "host/ui/theme.h"
#include "host/ui/widget.h"
#include "host/ui/widgets/modal_frame.h"

namespace mail {

struct ShortcutRow {
    const char* action;
    const char* keys;
};

// The rows the reference shows, in order; the same keys the window answers.
const std::array<ShortcutRow, 14>& shortcut_rows();

inline constexpr const char* kShortcutAccessibleName = "Mail keyboard shortcuts";
inline constexpr const char* kShortcutAccessibleDescription =
    "Shortcut reference. Open marks the selected message read; Preview keeps its unread state.";

class ShortcutReference {
  public:
    struct Layout {
        host::ModalFrame::Layout frame;
        bool two_columns = false;
        QString title;
        QString subtitle;
        std::vector<QRectF> rows;  // unscrolled, in window coordinates
        qreal content_height = 0;
        qreal scroll_range = 0;
    };

    bool is_open() const { return open_; }
    void open();
    void close();
    // The window the card is fitted into; a change drops the cached layout.
    void set_bounds(const QRectF& window, qreal text_scale);
    // None while closed or before the window's size is known.
    const Layout* layout() const;
    std::optional<QRectF> panel() const;
    qreal scroll() const { return scroll_; }

    // While open every event is the reference's: Escape or "?" closes it, the
    // wheel scrolls its rows, a press outside the card or on its close button
    // closes it.
    void handle_event(const host::InputEvent& event);
    void draw(host::Canvas& canvas, const host::Theme& theme) const;
    std::optional<host::AccessNode> accessibility() const;

    bool needs_refresh() const { return dirty_; }
    void refresh_done() { dirty_ = false; }

  private:
    void clamp_scroll();

    bool open_ = false;
    QRectF window_;
    qreal text_scale_ = 1;
    qreal scroll_ = 0;
    bool close_hovered_ = false;
    bool dirty_ = false;
    mutable std::optional<Layout> cached_;
};

}  // namespace mail
