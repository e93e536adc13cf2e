#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

#include "host/ui/text.h"
#include "host/ui/widget.h"

namespace host {

// An editable text field drawn on our canvas (so overlays stack over it like
// anything else): single or multi-line, caret and selection by keyboard and
// pointer, clipboard (including the primary selection), undo, and input
// methods through the window's Qt input-method bridge.
class TextInput : public Widget {
  public:
    enum class Mode { SingleLine, MultiLine };

    explicit TextInput(Mode mode = Mode::SingleLine, QString placeholder = {});
    ~TextInput() override;
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    // A single-line input with the placeholder.
    static std::unique_ptr<TextInput> local(QString placeholder = {});
    static std::unique_ptr<TextInput> multi_line(QString placeholder = {});

    TextInput& with_test_id(QString id) {
        test_id_ = std::move(id);
        return *this;
    }

    // Text.
    const QString& text() const { return text_; }
    // Replaces the text, caret at its end, no selection; not an undo step.
    void set_text(const QString& text);
    void clear() { set_text({}); }
    // Inserts at the caret, replacing the selection.
    void insert(const QString& text);
    const QString& placeholder() const { return placeholder_; }
    void set_placeholder(QString placeholder) { placeholder_ = std::move(placeholder); }
    Mode mode() const { return mode_; }
    // Password fields draw bullets and refuse to copy.
    void set_obscured(bool obscured) { obscured_ = obscured; }
    void set_max_length(int length) { max_length_ = length; }
    void set_text_size(qreal size) { text_size_ = size; }
    // Sizes follow the theme's text scale unless one is set here.
    void set_text_scale(qreal scale) {
        scale_ = scale;
        follow_theme_scale_ = false;
    }
    // Without a frame only the text, caret and selection are drawn: the owner
    // draws the box.
    void set_framed(bool framed) { framed_ = framed; }

    // Focus. Losing focus drops the selection and any composition.
    bool is_focused() const { return focused_; }
    void set_focused(bool focused);

    // Caret and selection, in UTF-16 positions.
    int caret() const { return caret_; }
    void set_caret(int position, bool extend_selection = false);
    bool has_selection() const { return anchor_ != caret_; }
    std::pair<int, int> selection() const;  // start, end
    QString selected_text() const;
    void select_all();
    const QString& preedit() const { return preedit_; }

    // True once after the text changed through input (not through set_text).
    bool take_changed();

    void sync(UpdateContext& context) override;
    QSizeF measure(const QSizeF& available) override;
    void apply_layout(const QRectF& bounds) override;
    void draw(Canvas& canvas, const Theme& theme) override;
    // Consumes the keys it edits with; Tab, Escape and (single-line) Enter are
    // left to the owner.
    EventResult handle_event(const InputEvent& event) override;
    QString widget_name() const override { return "TextInput"; }
    std::optional<AccessNode> accessibility() override;
    bool perform_action(const QString& action) override;
    bool needs_idle_sync() const override { return false; }
    std::optional<Clock::time_point> next_wake() const override;
    bool needs_refresh() const override { return dirty_; }
    void refresh_done() override { dirty_ = false; }
    // The owner drew a frame; the caret blink continues from here.
    void frame_done() {}

    // What the platform's input method asks about the focused field
    // (cursor rectangle in window coordinates, surrounding text, ...).
    QVariant input_method_query(Qt::InputMethodQuery query) const;
    // The focused input, for the window's input-method bridge; null when none.
    static TextInput* focused_input();

  private:
    struct Snapshot {
        QString text;
        int caret = 0;
        int anchor = 0;
    };

    EventResult handle_key(const KeyEvent& key);
    EventResult handle_pointer(const PointerEvent& pointer);
    EventResult handle_text(const TextEvent& text);
    bool handle_shortcut(const KeyEvent& key);
    bool handle_navigation(const KeyEvent& key);
    void replace_selection(const QString& text, bool merge_undo = false);
    void erase(int from, int to);
    void push_undo(bool merge);
    void undo();
    void redo();
    // Restores the newest snapshot of `from`, saving the current state on `to`.
    void step_history(std::vector<Snapshot>& from, std::vector<Snapshot>& to);
    void copy() const;
    void paste(bool primary);
    void publish_primary() const;
    int word_left(int position) const;
    int word_right(int position) const;
    int line_move(int position, int lines) const;
    QString display_text() const;
    const RichTextLayout& layout_for(const Typography& type) const;
    QRectF text_area() const;
    QPointF text_origin() const;
    int position_at(const QPointF& point) const;
    void keep_caret_visible();
    void touched();
    void notify_input_method() const;

    Mode mode_;
    QString placeholder_;
    QString text_;
    QString preedit_;
    int caret_ = 0;
    int anchor_ = 0;
    bool focused_ = false;
    bool obscured_ = false;
    bool framed_ = true;
    int max_length_ = 1 << 20;
    qreal text_size_ = 13.5;
    qreal scale_ = 1;
    bool follow_theme_scale_ = true;
    QPointF scroll_;  // how far the text is scrolled inside the field
    bool selecting_ = false;
    bool changed_ = false;
    bool dirty_ = true;
    std::vector<Snapshot> undo_, redo_;
    bool last_edit_typing_ = false;
    Clock::time_point blink_start_ = Clock::now();
    mutable std::unique_ptr<RichTextLayout> layout_;
    mutable QString layout_key_;
    Typography type_;
};

}  // namespace host
