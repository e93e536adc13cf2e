#pragma once

#include <QString>
#include <optional>

#include "host/ui/layout.h"
#include "host/ui/widget.h"

namespace host {

// A centred placeholder: an icon, a title, an explanation and at most one
// button. Shown where a view has nothing to show yet.
class EmptyState : public Widget {
  public:
    struct Action {
        QString label;
        QString action;  // the action name reported when the button is pressed
    };

    EmptyState(QString icon, QString title, QString text, std::optional<Action> button = {});

    EmptyState& with_test_id(QString id) {
        test_id_ = std::move(id);
        return *this;
    }
    void set_content(QString icon, QString title, QString text);
    void set_text_scale(qreal scale) { scale_ = scale; }
    const QString& title() const { return title_; }
    const QString& text() const { return text_; }

    NodeId build_layout(LayoutTree& tree);
    void apply_layout(const LayoutTree& tree, NodeId node, const QPointF& origin = {});
    using Widget::apply_layout;
    void apply_layout(const QRectF& bounds) override;

    void draw(Canvas& canvas, const Theme& theme) override;
    // A press and release on the button activates it; take_activated() then
    // answers its action once.
    EventResult handle_event(const InputEvent& event) override;
    std::optional<QString> take_activated();
    // The button's rectangle after layout, when there is a button.
    std::optional<QRectF> button_rect() const;

    QString widget_name() const override { return "EmptyState"; }
    Widget* point_query(const QPointF& point) override;
    std::optional<AccessNode> accessibility() override;
    bool perform_action(const QString& action) override;
    bool needs_refresh() const override { return dirty_; }
    void refresh_done() override { dirty_ = false; }

  private:
    qreal content_height() const;

    QString icon_, title_, text_;
    std::optional<Action> button_;
    qreal scale_ = 1;
    QRectF button_rect_;
    bool hovered_ = false;
    bool pressed_ = false;
    std::optional<QString> activated_;
    bool dirty_ = false;
};

}  // namespace host
