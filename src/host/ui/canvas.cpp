/*
 * Carries out the drawing calls of the views in two ways: one canvas paints through a QPainter,
 * the other appends each call to a list that can be queried. In the painting half, pen, brush and
 * font are set anew by the calls that need them, while clips, offsets and opacity live on the
 * painter's own save/restore stack, so pushes must be popped in reverse order. Plain single-line
 * text goes through a per-thread cache of shaped strings before it reaches the painter. The
 * recording half keeps its own offset and clip stacks and shifts each recorded rectangle into
 * canvas coordinates.
 */
#include "host/ui/canvas.h"

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QPainterPath>
#include <QStaticText>
#include <QTextDocument>
#include <QTextLayout>

#include "host/ui/icons.h"

namespace host {

PainterCanvas::PainterCanvas(QPainter& painter) : painter_(painter) {
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.setRenderHint(QPainter::TextAntialiasing);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform);
}

void PainterCanvas::fill_rect(const QRectF& rect, const QColor& color) {
    painter_.fillRect(rect, color);
}

void PainterCanvas::fill_rounded_rect(const QRectF& rect, qreal radius, const QColor& color) {
    // Without this the outline would be drawn with whatever pen the previous call left behind.
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(color);
    painter_.drawRoundedRect(rect, radius, radius);
}

void PainterCanvas::stroke_rounded_rect(const QRectF& rect, qreal radius, const QColor& color,
                                        qreal width) {
    painter_.setPen(QPen(color, width));
    painter_.setBrush(Qt::NoBrush);
    // Half a pen inside, so a 1 px border lands on whole pixels.
    const qreal inset = width / 2;
    // With a 2 px pen, a rect from 0 to 10 is traced from 1 to 9, so the stroke covers 0 to 10 and
    // never leaves `rect`.
    painter_.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
}

void PainterCanvas::fill_circle(const QPointF& centre, qreal radius, const QColor& color) {
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(color);
    painter_.drawEllipse(centre, radius, radius);
}

void PainterCanvas::line(const QPointF& from, const QPointF& to, const QColor& color, qreal width) {
    // A flat cap ends the line exactly at its end points; Qt's default square cap would add half
    // the width at both ends.
    painter_.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    painter_.drawLine(from, to);
}

namespace {

// A single line shaped once: the list, the sidebar and the toolbars draw the
// same strings every frame, and shaping them again was most of a frame.
// Bounded by starting afresh when full; each thread keeps its own.
struct ShapedKey {
    // Colour is not part of the key: it comes from the pen at drawing time, so one shape serves
    // all colours.
    QString text;
    QFont font;
    bool operator==(const ShapedKey& other) const {
        return text == other.text && font == other.font;
    }
};

// Must hash only fields that operator== compares, or equal keys could miss each other.
size_t qHash(const ShapedKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font);
}

constexpr qsizetype kKeptShapes = 2048;
constexpr qsizetype kLongestShaped = 256;

// Returns null when the caller has to draw the text itself. The pointer leads into the cache, so
// use it before the next call on this thread, which may clear or rehash the table.
const QStaticText* shaped(const QString& text, const QFont& font) {
    // Line breaks and long runs are drawn as they come.
    if (text.size() > kLongestShaped || text.contains('\n') || text.contains('\t')) return nullptr;
    thread_local QHash<ShapedKey, QStaticText> kept;
    const ShapedKey key{text, font};
    if (auto it = kept.constFind(key); it != kept.constEnd()) return &*it;
    if (kept.size() >= kKeptShapes) kept.clear();
    QStaticText prepared(text);
    // The default format guesses, and would render a string that looks like markup as rich text.
    prepared.setTextFormat(Qt::PlainText);
    prepared.setPerformanceHint(QStaticText::AggressiveCaching);
    // Shaped for this font; text() sets the same one on the painter, otherwise Qt would lay the
    // text out again when drawing.
    prepared.prepare(QTransform(), font);
    return &*kept.insert(key, prepared);
}

}  // namespace

void PainterCanvas::text(const QPointF& origin, const QString& text, const QFont& font,
                         const QColor& color) {
    painter_.setFont(font);
    painter_.setPen(color);
    if (const QStaticText* prepared = shaped(text, font)) {
        painter_.drawStaticText(origin, *prepared);  // placed by its top-left corner
        return;
    }
    const QFontMetricsF metrics(font);
    // drawText places the baseline, so the ascent is added: origin y 10 with ascent 12 puts the
    // baseline at 22.
    painter_.drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), text);
}

void PainterCanvas::text_layout(const QPointF& origin, const QTextLayout& layout,
                                const QColor& color) {
    painter_.setPen(color);
    layout.draw(&painter_, origin);
}

void PainterCanvas::image(const QRectF& target, const QImage& image) {
    painter_.drawImage(target, image);
}

void PainterCanvas::icon(const QRectF& target, const QString& name, const QColor& color) {
    // Rendered at the target's rounded logical size and the device's pixel ratio, to stay sharp on
    // scaled displays. A null result draws nothing.
    const QImage tinted =
        icons::render(name, target.size().toSize(), color,
                      painter_.device() ? painter_.device()->devicePixelRatioF() : 1.0);
    if (!tinted.isNull()) painter_.drawImage(target, tinted);
}

void PainterCanvas::shadow(const QRectF& rect, qreal radius, const QColor& color, qreal blur) {
    // Concentric outlines with falling opacity: a cheap blur that needs no
    // offscreen buffer and stays crisp at any device pixel ratio.
    const int steps = qBound(1, int(blur / 2), 12);
    painter_.save();
    painter_.setBrush(Qt::NoBrush);
    // From the outermost, faintest ring inwards. With blur 8 there are 4 steps: i = 4 grows by 8
    // with fade 0.25, i = 1 grows by 2 with fade 1.
    for (int i = steps; i >= 1; --i) {
        const qreal grow = blur * i / steps;
        QColor ring = color;
        const qreal fade = 1.0 - qreal(i - 1) / steps;
        ring.setAlphaF(color.alphaF() * fade * fade / steps * 2.2);
        // Rings lie blur / steps apart; the extra half pixel makes neighbours overlap, leaving no
        // gaps.
        painter_.setPen(QPen(ring, blur / steps + 0.5));
        // Shifted down by a third of the growth, as if lit from above: a growth of 6 reaches 4
        // above the rect and 8 below it.
        const QRectF r = rect.adjusted(-grow, -grow + grow / 3, grow, grow + grow / 3);
        painter_.drawRoundedRect(r, radius + grow, radius + grow);
    }
    painter_.restore();
}

void PainterCanvas::document(const QPointF& origin, const QTextDocument& document,
                             const QRectF& visible, const QColor& text, const QColor& link) {
    painter_.save();
    // Brings the visible part's corner to `origin`: for visible y 100 and origin y 30, everything
    // moves up by 70.
    painter_.translate(origin - visible.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = visible;
    context.palette.setColor(QPalette::Text, text);
    context.palette.setColor(QPalette::Link, link);
    // Set after the translation, because `visible` is in document coordinates. The context's clip
    // lets the layout skip what is outside; this one cuts off what is partly inside.
    painter_.setClipRect(visible, Qt::IntersectClip);
    document.documentLayout()->draw(&painter_, context);
    painter_.restore();
}

void PainterCanvas::push_clip(const QRectF& rect, qreal radius) {
    painter_.save();
    if (radius > 0) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        // Intersecting keeps a nested clip from drawing outside the one around it.
        painter_.setClipPath(path, Qt::IntersectClip);
    } else {
        painter_.setClipRect(rect, Qt::IntersectClip);
    }
}

void PainterCanvas::pop_clip() {
    painter_.restore();
}

void PainterCanvas::push_offset(const QPointF& offset) {
    painter_.save();
    painter_.translate(offset);
}

void PainterCanvas::pop_offset() {
    painter_.restore();
}

void PainterCanvas::push_opacity(qreal opacity) {
    painter_.save();
    // setOpacity replaces the value, so it is multiplied here: 0.5 within 0.5 gives 0.25.
    painter_.setOpacity(painter_.opacity() * opacity);
}

void PainterCanvas::pop_opacity() {
    painter_.restore();
}

// --- recording ---

void RecordingCanvas::add(Kind kind, QRectF rect, const QColor& color, const QString& text) {
    // Nested offsets add up: under (0, 50) and (10, 0), a rect at (5, 5) is recorded at (15, 55).
    for (const QPointF& offset : offsets_)
        rect.translate(offset);
    ops_.push_back({kind, rect, color, text});
}

void RecordingCanvas::fill_rect(const QRectF& rect, const QColor& color) {
    add(Kind::Rect, rect, color);
}

void RecordingCanvas::fill_rounded_rect(const QRectF& rect, qreal, const QColor& color) {
    add(Kind::RoundedRect, rect, color);
}

void RecordingCanvas::stroke_rounded_rect(const QRectF& rect, qreal, const QColor& color, qreal) {
    add(Kind::Stroke, rect, color);
}

void RecordingCanvas::fill_circle(const QPointF& centre, qreal radius, const QColor& color) {
    add(Kind::Circle, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
        color);
}

void RecordingCanvas::line(const QPointF& from, const QPointF& to, const QColor& color, qreal) {
    // The end points become opposite corners, so a line running left or up yields a negative width
    // or height.
    add(Kind::Line, QRectF(from, to), color);
}

void RecordingCanvas::text(const QPointF& origin, const QString& text, const QFont&,
                           const QColor& color) {
    add(Kind::Text, QRectF(origin, QSizeF()), color, text);
}

void RecordingCanvas::text_layout(const QPointF& origin, const QTextLayout& layout,
                                  const QColor& color) {
    // Recorded as the same kind as text(), so texts() finds laid-out paragraphs too.
    add(Kind::Text, QRectF(origin, QSizeF()), color, layout.text());
}

void RecordingCanvas::image(const QRectF& target, const QImage&) {
    add(Kind::Image, target, QColor());
}

void RecordingCanvas::icon(const QRectF& target, const QString& name, const QColor& color) {
    add(Kind::Icon, target, color, name);
}

void RecordingCanvas::shadow(const QRectF& rect, qreal, const QColor& color, qreal) {
    add(Kind::Shadow, rect, color);
}

void RecordingCanvas::document(const QPointF& origin, const QTextDocument& document,
                               const QRectF& visible, const QColor& text, const QColor&) {
    // Holds the whole document's text, even if only a part is visible.
    add(Kind::Document, QRectF(origin, visible.size()), text, document.toPlainText());
}

void RecordingCanvas::push_clip(const QRectF& rect, qreal) {
    // Only tracks depth: operations outside the clip are still recorded.
    clips_.push_back(rect);
}
void RecordingCanvas::pop_clip() {
    // A surplus pop is ignored, so open_clips() does not reveal it.
    if (!clips_.empty()) clips_.pop_back();
}
void RecordingCanvas::push_offset(const QPointF& offset) {
    offsets_.push_back(offset);
}
void RecordingCanvas::pop_offset() {
    if (!offsets_.empty()) offsets_.pop_back();
}

QStringList RecordingCanvas::texts() const {
    // Icon names and document texts are left out, although they share the `text` field.
    QStringList out;
    for (const Op& op : ops_)
        if (op.kind == Kind::Text) out << op.text;
    return out;
}

}  // namespace host
