/*
 * Times, measures, places and draws a hover label, showing a trailing parenthesised shortcut as a
 * separate chip. hover() records the text, the point and the start time; tick() makes the label
 * visible once kDelay has passed, due() gives that moment, and paint() draws nothing before it.
 * dismiss() hides the label until the hovered text changes or becomes empty. tooltip_rect() and
 * paint() both go through measure() and place(), so the same inputs give the same rectangle with
 * or without drawing.
 */
#include "host/ui/widgets/tooltip.h"

#include <algorithm>

#include "host/ui/text.h"

namespace host {

namespace {

// Sizes at text scale 1.
constexpr qreal kTextSize = 12;
constexpr qreal kKeySize = 11;
constexpr qreal kPadX = 10;
constexpr qreal kPadY = 6;
constexpr qreal kKeyGap = 8;
constexpr qreal kKeyPadX = 5;
// The label keeps clear of the pointer's arrow below it.
constexpr qreal kBelowPointer = 22;
constexpr qreal kAbovePointer = 10;
constexpr qreal kMaxWidth = 360;

qreal clamped(qreal text_scale) {
    return std::clamp<qreal>(text_scale, 0.75, 3);
}

// The type scale is reset to 1 because callers already multiply each size by their own s; keeping
// the theme's scale as well would count it twice.
TextRenderer renderer_for(const Theme& theme) {
    Typography type = theme.type;
    type.scale = 1;
    return TextRenderer(type);
}

struct Metrics {
    TooltipParts parts;
    QString name;  // shortened to fit
    qreal name_width = 0;
    qreal key_width = 0;  // the shortcut's chip, 0 without one
    QSizeF size;
};

Metrics measure(const TextRenderer& r, const QString& text, qreal s) {
    Metrics m;
    m.parts = split_tooltip(text);
    if (!m.parts.shortcut.isEmpty())
        m.key_width =
            r.measure(m.parts.shortcut, kKeySize * s, QFont::Medium).width() + 2 * kKeyPadX * s;
    // Only the name is shortened; the chip keeps its full width. At scale 1 the name gets 360 - 20
    // = 340 px alone, or 302 px beside a 30 px chip and its 8 px gap.
    const qreal room =
        kMaxWidth * s - 2 * kPadX * s - (m.key_width > 0 ? m.key_width + kKeyGap * s : 0);
    m.name = r.elide_to_width_weighted(m.parts.name, kTextSize * s, QFont::Normal, room);
    m.name_width = r.measure(m.name, kTextSize * s, QFont::Normal).width();
    const qreal width =
        m.name_width + 2 * kPadX * s + (m.key_width > 0 ? m.key_width + kKeyGap * s : 0);
    const qreal height = r.line_height(kTextSize * s) + 2 * kPadY * s;
    m.size = QSizeF(width, height);
    return m;
}

QRectF place(const QRectF& area, const QPointF& point, const QSizeF& size, qreal s) {
    qreal x = point.x() - size.width() / 2;
    qreal y = point.y() + kBelowPointer * s;
    // Flips above the pointer when the label would pass the bottom margin. With the bottom at 600,
    // the pointer at 580 and a height of 28 at scale 1, 580 + 22 + 28 = 630 exceeds 596, so y
    // becomes 542.
    if (y + size.height() > area.bottom() - 4) y = point.y() - kAbovePointer * s - size.height();
    // The inner max keeps the upper bound from falling under the lower one, which std::clamp
    // requires; a label too wide for the area sticks to the left margin.
    x = std::clamp(x, area.left() + 4, std::max(area.left() + 4, area.right() - 4 - size.width()));
    y = std::max(y, area.top() + 4);
    return QRectF(QPointF(x, y), size);
}

}  // namespace

TooltipParts split_tooltip(const QString& text) {
    const QString trimmed = text.trimmed();
    const qsizetype open = trimmed.lastIndexOf(" (");
    if (!trimmed.endsWith(')') || open <= 0) return {trimmed, {}};
    // "Save (Ctrl+S)" has 13 characters and open = 4, so the name is "Save" and the shortcut is
    // the 6 characters from index 6, "Ctrl+S".
    return {trimmed.left(open), trimmed.mid(open + 2, trimmed.size() - open - 3)};
}

void HoverTooltip::hover(const std::optional<QString>& text, const QPointF& point,
                         Clock::time_point now) {
    if (!text || text->trimmed().isEmpty()) {
        text_.clear();
        since_.reset();
        showing_ = false;
        dismissed_ = false;
        return;
    }
    // Repeated moves over the same text leave since_ alone, so they neither restart the delay nor
    // bring back a dismissed label.
    if (*text == text_) {
        // The label stays where it first appeared; the pointer may wander on
        // the same control without it following.
        if (!showing_) point_ = point;
        return;
    }
    text_ = *text;
    point_ = point;
    since_ = now;
    showing_ = false;
    dismissed_ = false;
}

void HoverTooltip::dismiss() {
    showing_ = false;
    since_.reset();
    dismissed_ = !text_.isEmpty();
}

// Answers true only on the call that makes the label visible.
bool HoverTooltip::tick(Clock::time_point now) {
    if (showing_ || dismissed_ || !since_ || text_.isEmpty()) return false;
    if (now - *since_ < kDelay) return false;
    showing_ = true;
    return true;
}

std::optional<Clock::time_point> HoverTooltip::due() const {
    if (showing_ || dismissed_ || !since_ || text_.isEmpty()) return std::nullopt;
    return *since_ + kDelay;
}

QRectF tooltip_rect(const Theme& theme, const QRectF& area, const QPointF& point,
                    const QString& text, qreal text_scale) {
    const qreal s = clamped(text_scale);
    return place(area, point, measure(renderer_for(theme), text, s).size, s);
}

QRectF HoverTooltip::paint(Canvas& canvas, const Theme& theme, const QRectF& area,
                           qreal text_scale) const {
    if (!showing_ || text_.isEmpty()) return {};
    const qreal s = clamped(text_scale);
    const TextRenderer r = renderer_for(theme);
    const Metrics m = measure(r, text_, s);
    const QRectF rect = place(area, point_, m.size, s);
    const qreal radius = 6 * s;
    canvas.shadow(rect, radius, QColor(0, 0, 0, 120), 10);
    canvas.fill_rounded_rect(rect, radius, theme.surface_raised);
    QColor edge = theme.border;
    // Strengthens the border, capped at opaque: an alpha of 0.5 becomes 0.8, and 0.7 becomes 1.
    edge.setAlphaF(std::min<qreal>(1, edge.alphaF() * 1.6));
    canvas.stroke_rounded_rect(rect, radius, edge, 1);
    const qreal line = r.line_height(kTextSize * s);
    r.draw(canvas, QPointF(rect.left() + kPadX * s, rect.center().y() - line / 2), m.name,
           kTextSize * s, QFont::Normal, theme.text);
    if (m.key_width > 0) {
        const qreal key_h = r.line_height(kKeySize * s, QFont::Medium) + 4 * s;
        // Anchored to the right padding; the gap after the name comes from the width measure()
        // reserved.
        const QRectF key(rect.right() - kPadX * s - m.key_width, rect.center().y() - key_h / 2,
                         m.key_width, key_h);
        canvas.fill_rounded_rect(key, 4 * s, theme.hover);
        canvas.stroke_rounded_rect(key, 4 * s, theme.border, 1);
        const qreal key_line = r.line_height(kKeySize * s, QFont::Medium);
        r.draw(canvas, QPointF(key.left() + kKeyPadX * s, key.center().y() - key_line / 2),
               m.parts.shortcut, kKeySize * s, QFont::Medium, theme.text_muted);
    }
    return rect;
}

}  // namespace host
