#include "host/ui/widgets/avatar.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace host {

namespace {

// WCAG relative luminance of an sRGB colour.
qreal luminance(const QColor& colour) {
    auto channel = [](qreal c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

qreal contrast(qreal a, qreal b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace

QColor Avatar::text_colour_on(const QColor& background) {
    const QColor light(0xff, 0xff, 0xff);
    const QColor dark(0x12, 0x14, 0x18);
    const qreal bg = luminance(background);
    return contrast(bg, luminance(light)) >= contrast(bg, luminance(dark)) ? light : dark;
}

void Avatar::draw_at(Canvas& canvas, const Theme& theme, const QRectF& square,
                     const QString& initials, const QColor& colour) {
    const qreal radius = std::min(square.width(), square.height()) / 2;
    if (radius <= 0) return;
    canvas.fill_circle(square.center(), radius, colour);
    const QString label = initials.isEmpty() ? QStringLiteral("?") : initials.left(2);
    // Initials fill a bit under the diameter; two letters a little smaller.
    const qreal size = radius * (label.size() > 1 ? 0.78 : 0.9);
    QFont font = theme.type.font(1, QFont::DemiBold);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(label);
    const qreal width = metrics.horizontalAdvance(label);
    // Centre the letters' ink, not their line box, so caps sit in the middle.
    const QPointF origin(square.center().x() - width / 2,
                         square.center().y() - (ink.top() + ink.height() / 2) - metrics.ascent());
    canvas.text(origin, label, font, text_colour_on(colour));
}

}  // namespace host
