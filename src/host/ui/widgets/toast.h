#pragma once

#include <QRectF>
#include <QString>

#include "host/ui/canvas.h"
#include "host/ui/theme.h"

namespace host::toast {

// How a transient message is toned: 0 activity, 1 plain, 2 warning, 3 error.
enum class Tone { Activity = 0, Plain = 1, Warning = 2, Error = 3 };

Tone tone_from_index(int index);

// A short status message drawn as a floating pill centred near the bottom of
// `area`, with an icon by tone; long texts are shortened to fit. Returns where
// it was drawn. Sizes follow the text scale (0 = the theme's own).
QRectF paint_transient(Canvas& canvas, const Theme& theme, const QRectF& area, const QString& text,
                       Tone tone, qreal text_scale = 0);
QRectF paint_transient(Canvas& canvas, const Theme& theme, const QRectF& area, const QString& text,
                       int tone, qreal text_scale = 0);

}  // namespace host::toast
