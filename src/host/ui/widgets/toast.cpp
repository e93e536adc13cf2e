/*
 * Draws a transient status message as a pill in one call and keeps no state between calls, so the
 * caller repaints it each frame it should stay up. The drawing overload sizes the pill from the
 * measured text, paints the layers back to front and returns the rectangle used. The integer
 * overload first maps its index to a tone and then takes the same path.
 */
#include "host/ui/widgets/toast.h"

#include <algorithm>

#include "host/ui/text.h"

namespace host::toast {

namespace {

struct ToneLook {
    QString icon;
    QColor accent;
};

ToneLook look_of(const Theme& theme, Tone tone) {
    switch (tone) {
        case Tone::Activity:
            return {"refresh", theme.accent};
        case Tone::Warning:
            return {"warning", theme.warning};
        case Tone::Error:
            return {"alert", theme.danger};
        case Tone::Plain:
            break;
    }
    return {"info", theme.text_muted};
}

}  // namespace

// Index 1 and any index outside the enum, such as -1 or 7, give Plain, so a bad value still draws.
Tone tone_from_index(int index) {
    switch (index) {
        case 0:
            return Tone::Activity;
        case 2:
            return Tone::Warning;
        case 3:
            return Tone::Error;
        default:
            return Tone::Plain;
    }
}

QRectF paint_transient(Canvas& canvas, const Theme& theme, const QRectF& area, const QString& text,
                       Tone tone, qreal text_scale) {
    // Blank text or an area under 40 either way draws nothing and returns a null rectangle.
    if (text.trimmed().isEmpty() || area.width() < 40 || area.height() < 40) return {};
    const qreal s = std::clamp<qreal>(text_scale > 0 ? text_scale : theme.type.scale, 0.75, 3);
    Typography type = theme.type;
    // The sizes below already carry s, so the copied type's scale goes back to 1 to avoid applying
    // it twice.
    type.scale = 1;
    const TextRenderer renderer(type);
    const qreal size = 13 * s;
    const qreal height = std::max<qreal>(40, renderer.line_height(size) + 20 * s);
    const qreal icon = 16 * s;
    const qreal pad = 16 * s;
    const qreal max_width = std::min<qreal>(area.width() - 32, 560 * s);
    // What is left after both pads, the icon and its gap: at s = 1 in an area 400 wide, max_width
    // is 368 and the text gets 368 - 32 - 16 - 10 = 310.
    const qreal text_room = max_width - pad * 2 - icon - 10 * s;
    const QString shown = renderer.elide_to_width_weighted(text, size, QFont::Medium, text_room);
    // Measured on the shortened text, so a short message gets a narrow pill: text 100 wide at s =
    // 1 makes it 158.
    const qreal width = std::min(
        max_width, renderer.measure(shown, size, QFont::Medium).width() + pad * 2 + icon + 10 * s);
    const QRectF pill(area.center().x() - width / 2, area.bottom() - 24 * s - height, width,
                      height);
    const ToneLook look = look_of(theme, tone);
    canvas.shadow(pill, height / 2, QColor(0, 0, 0, 150), 14);
    canvas.fill_rounded_rect(pill, height / 2, theme.surface_raised);
    // A tint of the tone's colour, with the border in it, tells the kind at a glance.
    QColor wash = look.accent;
    wash.setAlphaF(0.10);
    canvas.fill_rounded_rect(pill, height / 2, wash);
    QColor edge = look.accent;
    edge.setAlphaF(tone == Tone::Plain ? 0.25 : 0.55);
    canvas.stroke_rounded_rect(pill, height / 2, edge, 1);
    canvas.icon(QRectF(pill.left() + pad, pill.center().y() - icon / 2, icon, icon), look.icon,
                look.accent);
    const qreal line = renderer.line_height(size, QFont::Medium);
    renderer.draw(canvas, QPointF(pill.left() + pad + icon + 10 * s, pill.center().y() - line / 2),
                  shown, size, QFont::Medium, theme.text);
    return pill;
}

QRectF paint_transient(Canvas& canvas, const Theme& theme, const QRectF& area, const QString& text,
                       int tone, qreal text_scale) {
    return paint_transient(canvas, theme, area, text, tone_from_index(tone), text_scale);
}

}  // namespace host::toast
