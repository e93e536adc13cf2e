#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include "host/ui/canvas.h"
#include "host/ui/theme.h"

namespace host {

// A person's round initials badge.
class Avatar {
  public:
    // Draws a circle filling the square in the colour with the initials
    // centred on it, in white or near-black, whichever reads better.
    static void draw_at(Canvas& canvas, const Theme& theme, const QRectF& square,
                        const QString& initials, const QColor& colour);
    // The colour for text drawn on the background: the one with more contrast.
    static QColor text_colour_on(const QColor& background);
};

}  // namespace host
