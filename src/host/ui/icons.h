#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace host::icons {

// The built-in icon set: single-colour SVGs drawn in black and tinted on use.
bool exists(const QString& name);
// The icon at the size (in device-independent pixels) and colour; a null image
// for an unknown name. Renders are cached per name, size, colour and scale.
QImage render(const QString& name, QSize size, const QColor& color, qreal device_pixel_ratio);

}  // namespace host::icons
