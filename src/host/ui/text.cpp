/*
 * Measures, draws and shortens single lines, and lays out wrapped paragraphs. Single-line widths
 * and shortened forms come from per-thread caches, filled on a miss and keyed by the font built
 * from the theme's typography. A paragraph is broken into lines once, in the constructor; hit
 * testing, caret, selection and drawing then only read those lines, in coordinates that start at
 * the layout's top left.
 */
#include "host/ui/text.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextLine>

namespace host {

namespace {

// Every frame draws and measures the same short strings (names, dates,
// labels), and shaping them is most of a frame's cost: their widths and
// shortened forms are kept per text, font and width. The UI thread draws;
// each thread keeps its own, bounded by starting afresh when full.
struct TextKey {
    QString text;
    QFont font;
    // Stays 0 for plain advances, which have no width limit. Advances and shortened texts live in
    // separate hashes, so their keys cannot clash.
    qreal width = 0;
    bool operator==(const TextKey& other) const {
        return width == other.width && text == other.text && font == other.font;
    }
};

// Must use the same fields as operator==, so that equal keys hash alike.
size_t qHash(const TextKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font, key.width);
}

constexpr qsizetype kKeptTexts = 4096;

// Calls make only on a miss. The result is returned by value because a later insert or clear would
// invalidate a reference into the hash.
template <class Value, class Make>
Value remembered(QHash<TextKey, Value>& kept, TextKey key, Make make) {
    if (auto it = kept.constFind(key); it != kept.constEnd()) return *it;
    if (kept.size() >= kKeptTexts) kept.clear();
    const Value value = make();
    kept.insert(std::move(key), value);
    return value;
}

qreal advance(const QFont& font, const QString& text) {
    thread_local QHash<TextKey, qreal> kept;
    return remembered(kept, TextKey{text, font, 0},
                      [&] { return QFontMetricsF(font).horizontalAdvance(text); });
}

}  // namespace

QSizeF TextRenderer::measure(const QString& text, qreal size, QFont::Weight weight) const {
    const QFont f = font(size, weight);
    return {advance(f, text), QFontMetricsF(f).height()};
}

qreal TextRenderer::line_height(qreal size, QFont::Weight weight) const {
    return QFontMetricsF(font(size, weight)).height();
}

qreal TextRenderer::draw(Canvas& canvas, const QPointF& origin, const QString& text, qreal size,
                         QFont::Weight weight, const QColor& color) const {
    const QFont f = font(size, weight);
    canvas.text(origin, text, f, color);
    return advance(f, text);
}

QString TextRenderer::elide_to_width_weighted(const QString& text, qreal size, QFont::Weight weight,
                                              qreal width) const {
    if (width <= 1) return {};
    const QFont f = font(size, weight);
    thread_local QHash<TextKey, QString> kept;
    return remembered(kept, TextKey{text, f, width}, [&] {
        const QFontMetricsF metrics(f);
        // Line breaks become spaces, so the result stays on one line.
        QString single = text;
        single.replace('\n', ' ');
        const QString elided = metrics.elidedText(single, Qt::ElideRight, width);
        // The ellipsis alone can be wider than the space; an empty string is returned then, so
        // that nothing spills over.
        return elided == QString(QChar(0x2026)) && metrics.horizontalAdvance(elided) > width
                   ? QString()
                   : elided;
    });
}

RichTextLayout::RichTextLayout(const QString& text, const QFont& font, qreal width,
                               const QList<QTextLayout::FormatRange>& formats)
    : layout_(std::make_unique<QTextLayout>(text, font)) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    layout_->setFormats(formats);
    layout_->setCacheEnabled(true);
    // Lines can only be created between beginLayout and endLayout, and each needs its width before
    // the next is created, since that width decides where the next one starts.
    layout_->beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLineWidth(qMax<qreal>(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout_->endLayout();
    // The reported width is that of the widest line, not the width allowed: text 80 wide in a
    // layout of 300 reports 80.
    size_ = {widest, y};
}

int RichTextLayout::hit(const QPointF& point) const {
    const int count = layout_->lineCount();
    if (count == 0) return 0;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout_->lineAt(i);
        if (point.y() < line.rect().bottom() || i == count - 1)
            return line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
    }
    return layout_->text().size();
}

QRectF RichTextLayout::caret_rect(int position) const {
    const QTextLine line = layout_->lineForTextPosition(position);
    // With no line for the position, the caret stands at the origin, one font line high.
    if (!line.isValid()) {
        const qreal height = QFontMetricsF(layout_->font()).height();
        return {0, 0, 1, height};
    }
    return {line.cursorToX(position), line.y(), 1, line.height()};
}

// Clips the range to each line in turn, giving one rectangle per line touched. If lines cover 0 to
// 10 and 10 to 25, a selection from 5 to 15 becomes 5 to 10 and 10 to 15.
std::vector<QRectF> RichTextLayout::selection_rects(int start, int end) const {
    std::vector<QRectF> rects;
    if (end <= start) return rects;
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        const int from = qMax(start, line.textStart());
        const int to = qMin(end, line.textStart() + line.textLength());
        if (from >= to) continue;
        const qreal x1 = line.cursorToX(from);
        const qreal x2 = line.cursorToX(to);
        // In right-to-left text the end can lie left of the start, hence the minimum and the
        // absolute width.
        rects.emplace_back(qMin(x1, x2), line.y(), qAbs(x2 - x1), line.height());
    }
    return rects;
}

void RichTextLayout::draw(Canvas& canvas, const QPointF& origin, const QColor& color) const {
    canvas.text_layout(origin, *layout_, color);
}

}  // namespace host
