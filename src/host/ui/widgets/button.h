#pragma once

#include <QString>

#include "host/ui/widget.h"

namespace host {

enum class ButtonKind { Primary, Secondary, Ghost, Danger };

// What one button looks like in one frame; views that keep their own hit
// regions draw buttons through Button::paint with this.
struct ButtonLook {
    QString label;  // may be empty for an icon-only button
    QString icon;   // built-in icon name, may be empty
    ButtonKind kind = ButtonKind::Secondary;
    bool hovered = false;
    bool pressed = false;
    bool enabled = true;
    bool focused = false;
    qreal text_size = 13;
    qreal radius = 8;
};

// A push button: label and/or icon; activates on a primary release over the
// button that was pressed.
class Button : public Widget {
  public:
    explicit Button(QString label, QString icon = {}, ButtonKind kind = ButtonKind::Secondary);

    Button& with_test_id(QString id) {
        test_id_ = std::move(id);
        return *this;
    }
    void set_label(QString label) { look_.label = std::move(label); }
    void set_icon(QString icon) { look_.icon = std::move(icon); }
    void set_kind(ButtonKind kind) { look_.kind = kind; }
    void set_enabled(bool enabled);
    void set_hovered(bool hovered) { look_.hovered = hovered; }
    void set_text_size(qreal size) { look_.text_size = size; }
    void set_tooltip(QString tooltip) { tooltip_ = std::move(tooltip); }
    const QString& label() const { return look_.label; }
    const QString& tooltip() const { return tooltip_; }
    bool enabled() const { return look_.enabled; }
    bool hovered() const { return look_.hovered; }

    QSizeF measure(const QSizeF& available) override;
    void draw(Canvas& canvas, const Theme& theme) override;
    EventResult handle_event(const InputEvent& event) override;
    // True once after the button was activated.
    bool take_clicked();

    QString widget_name() const override { return "Button"; }
    std::optional<AccessNode> accessibility() override;
    bool perform_action(const QString& action) override;

    // Draws a button into rect.
    static void paint(Canvas& canvas, const Theme& theme, const QRectF& rect,
                      const ButtonLook& look);
    // The natural size of a button with that look.
    static QSizeF natural_size(const Theme& theme, const ButtonLook& look);

  private:
    ButtonLook look_;
    QString tooltip_;
    bool clicked_ = false;
};

}  // namespace host
