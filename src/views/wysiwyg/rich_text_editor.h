#pragma once

// The compose panel's rich-text editor: a caret and a selection over a
// RichDocument's blocks, marks, block kinds and links, undo and redo, the
// clipboard (HTML and plain text) and input methods, laid out and drawn
// through the host's RichTextLayout and canvas.

#include <QRectF>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "host/ui/input_method.h"
#include "host/ui/text.h"
#include "host/ui/theme.h"
#include "host/ui/widget.h"
#include "views/wysiwyg/rich_document.h"

namespace mail {

class RichTextEditor : public host::InputMethodClient {
  public:
    using Marks = std::array<bool, 3>;  // bold, italic, underline

    RichTextEditor();
    ~RichTextEditor() override;
    RichTextEditor(const RichTextEditor&) = delete;
    RichTextEditor& operator=(const RichTextEditor&) = delete;

    // Editing.
    void insert_char(char32_t ch);
    void insert_text(const QString& text);  // characters without control codes
    bool delete_selection();
    void move_caret(int direction, bool extend);
    void select_all();
    void toggle_mark(int mark);
    void set_block_kind(BlockKind kind);
    void insert_link(const QString& url);
    void split_block();  // Enter
    void backspace();
    void delete_forward();
    void undo();
    void redo();
    void copy() const;
    void cut();
    void paste();
    // Pasting: HTML from another program becomes our blocks, marks and web
    // links (scripts, styles and images dropped, nothing fetched); plain text
    // keeps its lines.
    void paste_html(const QString& html);
    void paste_text(const QString& text);

    // State.
    Marks active_marks() const;
    BlockKind current_kind() const;
    bool has_text() const;
    bool has_selection() const { return anchor_ && *anchor_ != caret_; }
    TextPosition caret() const { return caret_; }
    std::optional<TextPosition> anchor() const { return anchor_; }
    void set_caret(TextPosition position, bool extend = false);
    const std::vector<RichBlock>& blocks() const { return blocks_; }
    const Marks& pending_marks() const { return pending_; }
    const QString& preedit() const { return preedit_; }

    void set_plain_text(const QString& text);
    QString to_html() const { return mail::to_html(blocks_); }
    QString to_plain_text() const { return mail::to_plain_text(blocks_); }

    // Input and focus.
    bool focused() const { return focused_; }
    void set_focused(bool focused);
    bool handle_key(const host::KeyEvent& key);
    bool handle_text(const host::TextEvent& text);
    // Inside the bounds: focus and place the caret (extend keeps the anchor).
    bool pointer_pressed(const QPointF& point, bool extend);
    void pointer_dragged(const QPointF& point);
    void scroll_by(qreal dy);

    // Layout and drawing.
    const QRectF& bounds() const { return bounds_; }
    void set_bounds(const QRectF& bounds);
    void set_text_scale(qreal scale);
    void draw(host::Canvas& canvas, const host::Theme& theme);
    // Set by every change; the compose view reads and clears it.
    bool changed() const { return changed_; }
    bool take_changed() { return std::exchange(changed_, false); }

    QVariant input_method_query(Qt::InputMethodQuery query) const override;

  private:
    struct Snapshot {
        std::vector<RichBlock> blocks;
        TextPosition caret;
        std::optional<TextPosition> anchor;
    };
    struct BlockLayout {
        std::unique_ptr<host::RichTextLayout> layout;
        std::vector<int> offsets;  // UTF-16 offset of each character, and the end
        qreal height = 0;
        bool valid = false;
    };

    std::pair<TextPosition, TextPosition> selection() const;
    void begin_edit(bool typing = false);
    bool erase_selection();  // no undo step of its own
    void touched(std::size_t from_block, bool structure_changed = false);
    void insert_blocks(std::vector<RichBlock> fragment);
    std::vector<RichBlock> selected_blocks() const;
    TextPosition end_position() const;
    void ensure_layouts(const host::Theme& theme);
    void layout_block(std::size_t index, const host::Theme& theme);
    qreal text_width(std::size_t index) const;
    std::optional<TextPosition> position_at(const QPointF& point) const;
    QRectF caret_rect() const;
    void keep_caret_visible();
    void draw_block(host::Canvas& canvas, const host::Theme& theme, std::size_t index, qreal top,
                    int number) const;

    std::vector<RichBlock> blocks_;
    TextPosition caret_;
    std::optional<TextPosition> anchor_;
    Marks pending_{false, false, false};
    QString preedit_;
    QRectF bounds_;
    bool focused_ = false;
    bool changed_ = true;
    qreal scale_ = 1;
    qreal scroll_ = 0;
    bool follow_caret_ = false;
    std::vector<Snapshot> undo_, redo_;
    bool last_edit_typing_ = false;

    // Layout cache, one entry per block; positions are prefix sums of heights.
    mutable std::vector<BlockLayout> layouts_;
    std::vector<qreal> tops_;
    qreal laid_width_ = -1;
    qreal content_height_ = 0;
    host::Typography type_;
};

}  // namespace mail
