#pragma once

#include <QString>
#include <QStringList>

#include "host/ui/widget.h"

namespace host {

// A labelled on/off switch. A primary press anywhere on it flips it.
class Toggle : public Widget {
  public:
    explicit Toggle(QString label, bool on = false);

    Toggle& with_test_id(QString id) {
        test_id_ = std::move(id);
        return *this;
    }
    bool is_on() const { return on_; }
    void set_on(bool on) { on_ = on; }
    void set_label(QString label) { label_ = std::move(label); }
    void set_hovered(bool hovered) { hovered_ = hovered; }
    // True once after a press changed the state.
    bool take_changed();

    QSizeF measure(const QSizeF& available) override;
    void draw(Canvas& canvas, const Theme& theme) override;
    EventResult handle_event(const InputEvent& event) override;
    QString widget_name() const override { return "Toggle"; }
    std::optional<AccessNode> accessibility() override;
    bool perform_action(const QString& action) override;

    // Draws a switch with its label into rect (the switch at the right).
    static void paint(Canvas& canvas, const Theme& theme, const QRectF& rect, const QString& label,
                      bool on, bool hovered);

  private:
    QString label_;
    bool on_ = false;
    bool hovered_ = false;
    bool changed_ = false;
};

// A segmented choice of one among a few options.
class ToggleGroup : public Widget {
  public:
    ToggleGroup(QStringList options, int selected = 0);

    ToggleGroup& with_test_id(QString id) {
        test_id_ = std::move(id);
        return *this;
    }
    int selected() const { return selected_; }
    void set_selected(int index);
    const QStringList& options() const { return options_; }
    // Where option i is drawn after layout.
    QRectF option_rect(int index) const;
    bool take_changed();

    QSizeF measure(const QSizeF& available) override;
    void draw(Canvas& canvas, const Theme& theme) override;
    EventResult handle_event(const InputEvent& event) override;
    QString widget_name() const override { return "ToggleGroup"; }
    std::optional<AccessNode> accessibility() override;

  private:
    QStringList options_;
    int selected_ = 0;
    int hovered_ = -1;
    bool changed_ = false;
};

}  // namespace host
