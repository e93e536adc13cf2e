#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

class QTextDocument;
class QTextLayout;

namespace host {

// Where views draw. Views never touch a QPainter or a window: the window runner
// hands them a PainterCanvas, tests hand them a RecordingCanvas, and a frame can
// be rendered into an image with no display at all.
class Canvas {
  public:
    virtual ~Canvas() = default;

    virtual void fill_rect(const QRectF& rect, const QColor& color) = 0;
    virtual void fill_rounded_rect(const QRectF& rect, qreal radius, const QColor& color) = 0;
    virtual void stroke_rounded_rect(const QRectF& rect, qreal radius, const QColor& color,
                                     qreal width) = 0;
    virtual void fill_circle(const QPointF& centre, qreal radius, const QColor& color) = 0;
    virtual void line(const QPointF& from, const QPointF& to, const QColor& color, qreal width) = 0;
    // One line of text whose top-left corner is at `origin`.
    virtual void text(const QPointF& origin, const QString& text, const QFont& font,
                      const QColor& color) = 0;
    // A laid-out paragraph (RichTextLayout), its origin at `origin`.
    virtual void text_layout(const QPointF& origin, const QTextLayout& layout,
                             const QColor& color) = 0;
    virtual void image(const QRectF& target, const QImage& image) = 0;
    // An icon from the built-in set, tinted.
    virtual void icon(const QRectF& target, const QString& name, const QColor& color) = 0;
    // A soft shadow around a rounded rectangle, fading out over `blur` pixels.
    virtual void shadow(const QRectF& rect, qreal radius, const QColor& color, qreal blur) = 0;
    // The part `visible` (document coordinates) of a laid-out rich document,
    // drawn with that part's top-left corner at `origin`; `text` and `link` are
    // the colours of text without a colour of its own and of links.
    virtual void document(const QPointF& origin, const QTextDocument& document,
                          const QRectF& visible, const QColor& text, const QColor& link) = 0;

    // Clipping and offsets nest; every push has its pop.
    virtual void push_clip(const QRectF& rect, qreal radius = 0) = 0;
    virtual void pop_clip() = 0;
    virtual void push_offset(const QPointF& offset) = 0;
    virtual void pop_offset() = 0;
    virtual void push_opacity(qreal opacity) = 0;
    virtual void pop_opacity() = 0;
};

// Draws onto a QPainter (a window, an image).
class PainterCanvas : public Canvas {
  public:
    explicit PainterCanvas(QPainter& painter);

    void fill_rect(const QRectF& rect, const QColor& color) override;
    void fill_rounded_rect(const QRectF& rect, qreal radius, const QColor& color) override;
    void stroke_rounded_rect(const QRectF& rect, qreal radius, const QColor& color,
                             qreal width) override;
    void fill_circle(const QPointF& centre, qreal radius, const QColor& color) override;
    void line(const QPointF& from, const QPointF& to, const QColor& color, qreal width) override;
    void text(const QPointF& origin, const QString& text, const QFont& font,
              const QColor& color) override;
    void text_layout(const QPointF& origin, const QTextLayout& layout,
                     const QColor& color) override;
    void image(const QRectF& target, const QImage& image) override;
    void icon(const QRectF& target, const QString& name, const QColor& color) override;
    void shadow(const QRectF& rect, qreal radius, const QColor& color, qreal blur) override;
    void document(const QPointF& origin, const QTextDocument& document, const QRectF& visible,
                  const QColor& text, const QColor& link) override;
    void push_clip(const QRectF& rect, qreal radius) override;
    void pop_clip() override;
    void push_offset(const QPointF& offset) override;
    void pop_offset() override;
    void push_opacity(qreal opacity) override;
    void pop_opacity() override;

  private:
    QPainter& painter_;
};

// Remembers what was drawn, in order, with positions in canvas coordinates, so
// tests can ask what a view shows without comparing pixels.
class RecordingCanvas : public Canvas {
  public:
    enum class Kind {
        Rect,
        RoundedRect,
        Stroke,
        Circle,
        Line,
        Text,
        Image,
        Icon,
        Shadow,
        Document
    };
    struct Op {
        Kind kind;
        QRectF rect;  // the area drawn (for text: its top-left origin and no size)
        QColor color;
        QString text;  // text drawn, icon name, or a document's plain text
    };

    void fill_rect(const QRectF& rect, const QColor& color) override;
    void fill_rounded_rect(const QRectF& rect, qreal radius, const QColor& color) override;
    void stroke_rounded_rect(const QRectF& rect, qreal radius, const QColor& color,
                             qreal width) override;
    void fill_circle(const QPointF& centre, qreal radius, const QColor& color) override;
    void line(const QPointF& from, const QPointF& to, const QColor& color, qreal width) override;
    void text(const QPointF& origin, const QString& text, const QFont& font,
              const QColor& color) override;
    void text_layout(const QPointF& origin, const QTextLayout& layout,
                     const QColor& color) override;
    void image(const QRectF& target, const QImage& image) override;
    void icon(const QRectF& target, const QString& name, const QColor& color) override;
    void shadow(const QRectF& rect, qreal radius, const QColor& color, qreal blur) override;
    void document(const QPointF& origin, const QTextDocument& document, const QRectF& visible,
                  const QColor& text, const QColor& link) override;
    void push_clip(const QRectF& rect, qreal radius) override;
    void pop_clip() override;
    void push_offset(const QPointF& offset) override;
    void pop_offset() override;
    void push_opacity(qreal) override {}
    void pop_opacity() override {}

    const std::vector<Op>& ops() const { return ops_; }
    // Every text drawn, in order.
    QStringList texts() const;
    bool has_text(const QString& text) const { return texts().contains(text); }
    // Clip depth at the end; anything but 0 means a view forgot a pop.
    int open_clips() const { return int(clips_.size()); }

  private:
    void add(Kind kind, QRectF rect, const QColor& color, const QString& text = {});

    std::vector<Op> ops_;
    std::vector<QPointF> offsets_;
    std::vector<QRectF> clips_;
};

}  // namespace host
