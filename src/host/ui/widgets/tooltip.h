#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <chrono>
#include <optional>

#include "host/ui/canvas.h"
#include "host/ui/theme.h"
#include "host/ui/widget.h"

namespace host {

// The label a control shows once the pointer has rested on it for a moment:
// its action's name, and its shortcut when it has one. The owner tells it what
// the control under the pointer offers on every pointer movement, dismisses it
// on a press or a key, and asks on each update whether it is due; drawing goes
// through the canvas like everything else, so it renders offscreen too.
class HoverTooltip {
  public:
    // Long enough that passing over a toolbar shows nothing, short enough
    // that resting on an icon to find out what it does is answered.
    static constexpr std::chrono::milliseconds kDelay{650};

    // The pointer is at `point` over a control that offers `text` (none: over
    // nothing that explains itself). The same text keeps its timer, so a
    // pointer that wobbles on one button still gets its label.
    void hover(const std::optional<QString>& text, const QPointF& point, Clock::time_point now);
    // A press, a key or the pointer leaving: hidden, and not offered again
    // until the pointer reaches another control.
    void dismiss();
    // Shows the label once its delay has passed; true when that changed
    // what is drawn.
    bool tick(Clock::time_point now);

    bool showing() const { return showing_; }
    const QString& text() const { return text_; }
    // When the label becomes due; none while it shows or nothing waits.
    std::optional<Clock::time_point> due() const;

    // Draws the label near where the pointer rests, kept inside `area`;
    // returns where. Nothing while it does not show.
    QRectF paint(Canvas& canvas, const Theme& theme, const QRectF& area, qreal text_scale) const;

  private:
    QString text_;
    QPointF point_;
    std::optional<Clock::time_point> since_;
    bool showing_ = false;
    bool dismissed_ = false;
};

// "Reply (R)" is the name "Reply" and the shortcut "R"; a text without a
// trailing parenthesis has no shortcut.
struct TooltipParts {
    QString name;
    QString shortcut;
};
TooltipParts split_tooltip(const QString& text);

// Where a label for `text` is drawn when the pointer rests at `point`:
// below it, or above when there is no room below, inside `area`.
QRectF tooltip_rect(const Theme& theme, const QRectF& area, const QPointF& point,
                    const QString& text, qreal text_scale);

}  // namespace host
