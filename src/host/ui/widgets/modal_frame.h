#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "host/ui/canvas.h"
#include "host/ui/theme.h"

namespace host {

// A dialog card over a dimmed window: fitted into the window, with a title,
// a subtitle and a close button.
class ModalFrame {
  public:
    struct Layout {
        QRectF window;
        QRectF panel;    // the card
        QRectF header;   // title and subtitle band
        QRectF content;  // below the header, inset
        QRectF close_button;
        // A primary press here dismisses the modal: outside the card or on
        // its close button.
        bool dismisses(const QPointF& point) const;
    };

    // The card asked for `wanted`, shrunk to stay 16 px inside the window and centred.
    static Layout layout(const QRectF& window, const QSizeF& wanted, qreal text_scale = 1);
    // Backdrop, shadow, card, title, subtitle and close button.
    static void draw(Canvas& canvas, const Theme& theme, const Layout& layout, const QString& title,
                     const QString& subtitle, bool close_hovered = false, qreal text_scale = 1);
};

}  // namespace host
