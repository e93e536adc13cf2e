#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <vector>

#include "host/ui/canvas.h"
#include "host/ui/theme.h"

namespace host {

// Single-line text: measuring, drawing and shortening to a width, in the
// theme's typography.
class TextRenderer {
  public:
    explicit TextRenderer(Typography type = {}) : type_(std::move(type)) {}

    QFont font(qreal size, QFont::Weight weight = QFont::Normal) const {
        return type_.font(size, weight);
    }
    QSizeF measure(const QString& text, qreal size, QFont::Weight weight = QFont::Normal) const;
    qreal line_height(qreal size, QFont::Weight weight = QFont::Normal) const;
    // Draws with the top-left corner at origin; returns the width used.
    qreal draw(Canvas& canvas, const QPointF& origin, const QString& text, qreal size,
               QFont::Weight weight, const QColor& color) const;
    // The text shortened with "…" so it fits the width; empty when nothing fits.
    QString elide_to_width_weighted(const QString& text, qreal size, QFont::Weight weight,
                                    qreal width) const;

  private:
    Typography type_;
};

// A wrapped paragraph on QTextLayout: shaping, hit testing, selection and caret.
class RichTextLayout {
  public:
    RichTextLayout(const QString& text, const QFont& font, qreal width,
                   const QList<QTextLayout::FormatRange>& formats = {});

    const QTextLayout& layout() const { return *layout_; }
    QSizeF size() const { return size_; }
    int line_count() const { return layout_->lineCount(); }
    // The text position nearest to a point in layout coordinates.
    int hit(const QPointF& point) const;
    // The caret's rectangle before the given position.
    QRectF caret_rect(int position) const;
    // Rectangles covering the characters from start (inclusive) to end (exclusive).
    std::vector<QRectF> selection_rects(int start, int end) const;
    void draw(Canvas& canvas, const QPointF& origin, const QColor& color) const;

  private:
    std::unique_ptr<QTextLayout> layout_;
    QSizeF size_;
};

}  // namespace host
