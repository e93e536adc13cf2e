/*
 * Draws named SVG icons from the compiled-in Qt resources as tinted images. Both entry points
 * first make sure the resources are registered, then build the same resource path; rendering looks
 * in its cache before it parses the SVG.
 */
#include "host/ui/icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

// Kept outside the namespaces because Q_INIT_RESOURCE declares a function that has to resolve at
// global scope.
static void init_icon_resources() {
    Q_INIT_RESOURCE(icons);
}

namespace host::icons {

namespace {

QString path_of(const QString& name) {
    return ":/host/icons/" + name + ".svg";
}

void ensure_resources() {
    static const bool ready = (init_icon_resources(), true);
    (void)ready;
}

}  // namespace

bool exists(const QString& name) {
    ensure_resources();
    return QFile::exists(path_of(name));
}

QImage render(const QString& name, QSize size, const QColor& color, qreal device_pixel_ratio) {
    ensure_resources();
    static QHash<QString, QImage> cache;  // UI thread only
    const QString key = QString("%1|%2x%3|%4|%5")
                            .arg(name)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(color.rgba())
                            .arg(device_pixel_ratio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    QSvgRenderer svg(path_of(name));
    // Failures are not cached, so an unknown name is tried again on each call.
    if (!svg.isValid() || size.isEmpty()) return {};
    // At a ratio of 2 a 16x16 icon gets 32x32 pixels, while painting below still uses 16x16 units.
    QImage image(size * device_pixel_ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(device_pixel_ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // Keep the shape's coverage, replace its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), color);
    painter.end();
    // Emptying the whole cache bounds it at 513 images without tracking their age.
    if (cache.size() > 512) cache.clear();
    cache.insert(key, image);
    return image;
}

}  // namespace host::icons
