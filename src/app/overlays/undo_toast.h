#pragma once

// The toast that offers to undo the last archive, delete, move or junk: what
// happened, in a few words, and an Undo button. It shows for a few seconds and
// never takes the focus; a second change replaces it. Ctrl+Z, the button, and
// its semantic target "mail.toast:undo" (assistive technology, the session
// bus) all undo the same change.

#include <QRectF>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

#include "host/ui/canvas.h"
#include "host/ui/theme.h"
#include "host/ui/widget.h"
#include "views/state.h"

namespace mail {

inline constexpr const char* kUndoTarget = "mail.toast:undo";
inline constexpr const char* kUndoTooltip = "Undo (Ctrl+Z)";

// One change that can be undone.
struct UndoableChange {
    std::vector<MovedMessage> moved;
    QString text;                        // "Archived 3 messages"
    std::optional<MessageId> was_open;   // the message open before the change
    std::optional<QString> said_status;  // the status line's own words for it
};

struct UndoToastGeometry {
    QRectF panel;
    QRectF button;
};

class UndoToast {
  public:
    // Long enough to see what happened and reach the button, short enough
    // not to stand over the list.
    static constexpr std::chrono::milliseconds kLifetime{6000};
    // How long it stays once the pointer leaves it.
    static constexpr std::chrono::milliseconds kAfterHover{2000};

    // Replaces whatever the toast offered.
    void offer(UndoableChange change, host::Clock::time_point now);
    // Closes the toast and hands over its change.
    std::optional<UndoableChange> take();
    // Closes the toast once its time is up; true when it closed. While the
    // pointer rests on it, it waits: someone reaching for Undo gets there.
    bool expire(host::Clock::time_point now);
    // Where the pointer is; none once it left the window.
    void pointer_at(std::optional<QPointF> point) { pointer_ = point; }
    bool open() const { return change_.has_value(); }
    const UndoableChange* change() const { return change_ ? &*change_ : nullptr; }
    std::optional<host::Clock::time_point> deadline() const { return deadline_; }

    // Where it sits in the window: centred near the bottom of `window`.
    void set_bounds(const QRectF& window, qreal text_scale);
    // What the toast must never cover (the reader's remote content chip): it
    // moves to the left of such a part, or above it where there is no room.
    void keep_clear_of(std::vector<QRectF> rects);
    std::optional<UndoToastGeometry> geometry() const;
    bool button_contains(const QPointF& point) const;
    bool panel_contains(const QPointF& point) const;

    void paint(host::Canvas& canvas, const host::Theme& theme, const QPointF& pointer) const;
    std::optional<host::AccessNode> accessibility() const;

    // The toast's look changed (opened, closed) since the last frame.
    bool dirty() const { return dirty_; }
    void clear_dirty() { dirty_ = false; }

  private:
    std::optional<UndoableChange> change_;
    std::optional<host::Clock::time_point> deadline_;
    std::optional<QPointF> pointer_;
    QRectF window_;
    std::vector<QRectF> keep_clear_;
    qreal text_scale_ = 1;
    bool dirty_ = false;
};

// The icon that says where the messages went.
QString undo_icon(const std::vector<MovedMessage>& moved);

}  // namespace mail
