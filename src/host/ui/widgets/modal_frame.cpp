/*
 * Computes the rectangles of a centred modal panel and draws the dimmed backdrop, the panel, its
 * titles and the close icon, leaving the content area to the caller. Nothing is stored: the caller
 * passes the result of layout to draw and asks its dismisses about clicks. Both functions clamp
 * the text scale alike and must be given the same one, or the titles would not fit the rectangles.
 */
#include "host/ui/widgets/modal_frame.h"

#include <algorithm>

#include "host/ui/text.h"

namespace host {

bool ModalFrame::Layout::dismisses(const QPointF& point) const {
    return !panel.contains(point) || close_button.contains(point);
}

ModalFrame::Layout ModalFrame::layout(const QRectF& window, const QSizeF& wanted,
                                      qreal text_scale) {
    const qreal s = std::clamp<qreal>(text_scale, 0.5, 4);
    Layout out;
    out.window = window;
    // Keeps 16 pixels free at each side and never goes negative. A window of 800 by 600 and a
    // wanted size of 900 by 400 give a panel of 768 by 400 at (16, 100).
    const qreal width = std::max<qreal>(0, std::min(wanted.width(), window.width() - 32));
    const qreal height = std::max<qreal>(0, std::min(wanted.height(), window.height() - 32));
    out.panel =
        QRectF(window.center().x() - width / 2, window.center().y() - height / 2, width, height);
    // A panel lower than the header gives it all its height, which leaves the content with a
    // height of 0.
    const qreal header = std::min(64 * s, height);
    out.header = QRectF(out.panel.left(), out.panel.top(), width, header);
    out.content =
        QRectF(out.panel.left() + 20 * s, out.panel.top() + header,
               std::max<qreal>(0, width - 40 * s), std::max<qreal>(0, height - header - 16 * s));
    const qreal button = 30 * s;
    out.close_button =
        QRectF(out.panel.right() - 14 * s - button, out.panel.top() + 14 * s, button, button);
    return out;
}

void ModalFrame::draw(Canvas& canvas, const Theme& theme, const Layout& layout,
                      const QString& title, const QString& subtitle, bool close_hovered,
                      qreal text_scale) {
    const qreal s = std::clamp<qreal>(text_scale, 0.5, 4);
    canvas.fill_rect(layout.window, QColor(0, 0, 0, 140));
    const qreal radius = theme.radius + 6;
    canvas.shadow(layout.panel, radius, QColor(0, 0, 0, 170), 24);
    canvas.fill_rounded_rect(layout.panel, radius, theme.surface_raised);
    canvas.stroke_rounded_rect(layout.panel, radius, theme.border, 1);
    Typography type = theme.type;
    // The sizes below already include s, so the typography must not scale them again.
    type.scale = 1;
    const TextRenderer text(type);
    // Titles stop 8 * s before the close button. In a panel 768 wide at scale 1 that leaves 768 -
    // 44 - 20 - 8 = 696.
    const qreal room = layout.close_button.left() - layout.content.left() - 8 * s;
    const qreal title_size = 17 * s;
    const qreal top = layout.panel.top() + 14 * s;
    text.draw(canvas, QPointF(layout.content.left(), top),
              text.elide_to_width_weighted(title, title_size, QFont::DemiBold, room), title_size,
              QFont::DemiBold, theme.text);
    if (!subtitle.isEmpty())
        text.draw(canvas,
                  QPointF(layout.content.left(),
                          top + text.line_height(title_size, QFont::DemiBold) + 2 * s),
                  text.elide_to_width_weighted(subtitle, 12 * s, QFont::Normal, room), 12 * s,
                  QFont::Normal, theme.text_muted);
    if (close_hovered) canvas.fill_rounded_rect(layout.close_button, 8 * s, theme.hover);
    const QRectF icon = layout.close_button.adjusted(7 * s, 7 * s, -7 * s, -7 * s);
    canvas.icon(icon, "close", close_hovered ? theme.text : theme.text_muted);
}

}  // namespace host
