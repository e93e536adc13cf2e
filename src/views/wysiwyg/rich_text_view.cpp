// The editor's layout, drawing, pointer, keys, input method and clipboard.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextCharFormat>
#include <algorithm>

#include "engine/decode/html_structure.h"
#include "views/draw.h"
#include "views/wysiwyg/rich_text_editor.h"

namespace mail {

namespace {

constexpr qreal kPadX = 12;
constexpr qreal kPadTop = 10;
constexpr qreal kBlockGap = 6;
constexpr qreal kListIndent = 22;
constexpr qreal kQuoteIndent = 16;
// Narrowest wrap width before the indent comes off. A view 50 wide leaves 26 after padding, so
// text_width raises that to 40, and a bullet then wraps at 40 - 22 = 18.
constexpr qreal kMinWrap = 40;
// One paste brings at most a draft body's worth of text (the draft keeps no
// more), and HTML is cut to four times that before it is parsed, so a 50 MB
// page costs no more than a quarter of a second.
constexpr qsizetype kMaxPasteChars = 262144;
constexpr qsizetype kMaxPasteHtmlChars = 1024 * 1024;

qreal indent_of(BlockType type) {
    switch (type) {
        case BlockType::Bullet:
        case BlockType::Numbered:
            return kListIndent;
        case BlockType::Quote:
            return kQuoteIndent;
        default:
            return 0;
    }
}

}  // namespace

void RichTextEditor::set_bounds(const QRectF& bounds) {
    if (bounds == bounds_) return;
    bounds_ = bounds;
    changed_ = true;
}

void RichTextEditor::set_text_scale(qreal scale) {
    if (scale == scale_) return;
    scale_ = scale;
    laid_width_ = -1;  // every block lays out again
}

void RichTextEditor::set_focused(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    // Text still being composed lives in preedit_ and in the caret block's layout, not in blocks_.
    // Dropping it needs that one layout rebuilt, or the uncommitted letters would stay on screen.
    if (!focused && !preedit_.isEmpty()) {
        preedit_.clear();
        if (caret_.block < layouts_.size()) layouts_[caret_.block].valid = false;
    }
    host::InputMethodClient::set_focused(focused ? this : nullptr);
    changed_ = true;
}

qreal RichTextEditor::text_width(std::size_t index) const {
    return std::max(std::max(bounds_.width() - 24, kMinWrap) - indent_of(blocks_[index].kind.type),
                    1.0);
}

// Turns the block's code points into one UTF-16 string and records in offsets where each character
// starts, plus a last entry for the end. An "a", an emoji outside the BMP and a "b" give 0, 1, 3,
// 4. Drawing uses the table to turn indexes into text offsets, and position_at searches it to go
// back.
void RichTextEditor::layout_block(std::size_t index, const host::Theme& theme) {
    const RichBlock& block = blocks_[index];
    BlockLayout& entry = layouts_[index];
    QString text;
    text.reserve(qsizetype(block.chars.size()));
    entry.offsets.clear();
    entry.offsets.reserve(block.chars.size() + 1);
    QList<QTextLayout::FormatRange> formats;
    const bool composing = focused_ && !preedit_.isEmpty() && index == caret_.block;
    // Runs one step past the last character, so that a caret at the block's end can still show
    // composed text and offsets gets its end entry. An empty block thus has one offset.
    for (std::size_t i = 0; i <= block.chars.size(); ++i) {
        if (composing && i == caret_.index) {
            QTextCharFormat underline;
            underline.setFontUnderline(true);
            formats.append({int(text.size()), int(preedit_.size()), underline});
            text += preedit_;
        }
        entry.offsets.push_back(int(text.size()));
        if (i == block.chars.size()) break;
        const RichChar& c = block.chars[i];
        const int at = int(text.size());
        if (QChar::requiresSurrogates(c.ch)) {
            text += QChar(QChar::highSurrogate(c.ch));
            text += QChar(QChar::lowSurrogate(c.ch));
        } else {
            text += QChar(char16_t(c.ch));
        }
        if (!c.bold && !c.italic && !c.underline && c.link < 0) continue;
        QTextCharFormat format;
        if (c.bold) format.setFontWeight(QFont::Bold);
        if (c.italic) format.setFontItalic(true);
        if (c.underline) format.setFontUnderline(true);
        if (c.link >= 0) format.setForeground(theme.accent);
        // Characters with the same marks share one range.
        if (!formats.isEmpty() && formats.back().start + formats.back().length == at &&
            formats.back().format == format)
            formats.back().length += int(text.size()) - at;
        else
            formats.append({at, int(text.size()) - at, format});
    }
    host::Typography type = theme.type;
    type.scale = scale_;
    const bool heading = block.kind.type == BlockType::Heading;
    const qreal size = !heading ? type.body : block.kind.level == 1 ? type.heading : type.title;
    const QFont font = type.font(size, heading ? QFont::DemiBold : QFont::Normal);
    entry.layout = std::make_unique<host::RichTextLayout>(text, font, text_width(index), formats);
    // An empty block still takes the height of one line, so the caret has room and the blocks
    // below do not close up.
    entry.height = std::max(entry.layout->size().height(), QFontMetricsF(font).height());
    entry.valid = true;
}

// Brings layouts_, tops_ and content_height_ in step with blocks_. Only invalid blocks are laid
// out again unless the width changed, but the tops are summed anew each time, since one taller
// block moves those after it. Heights 20 and 30 give tops 0 and 26 and a content height of 62, the
// last gap included.
void RichTextEditor::ensure_layouts(const host::Theme& theme) {
    if (layouts_.size() != blocks_.size()) layouts_.resize(blocks_.size());
    const qreal width = bounds_.width();
    const bool all = width != laid_width_;
    laid_width_ = width;
    tops_.resize(blocks_.size());
    qreal y = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (all || !layouts_[i].valid) layout_block(i, theme);
        tops_[i] = y;
        y += layouts_[i].height + kBlockGap;
    }
    content_height_ = y;
}

QRectF RichTextEditor::caret_rect() const {
    if (caret_.block >= layouts_.size() || !layouts_[caret_.block].valid) return {};
    const BlockLayout& entry = layouts_[caret_.block];
    const int offset =
        entry.offsets[std::min(caret_.index, entry.offsets.size() - 1)] + int(preedit_.size());
    const QRectF rect = entry.layout->caret_rect(offset);
    const QPointF origin(bounds_.left() + kPadX + indent_of(blocks_[caret_.block].kind.type),
                         bounds_.top() + kPadTop + tops_[caret_.block] - scroll_);
    return rect.translated(origin);
}

void RichTextEditor::keep_caret_visible() {
    // The padding counts above and below: content 500 high in a view of 300 scrolls by at most 500
    // + 20 - 300 = 220. The floor of 0 also keeps the clamp's range valid when the text is short.
    const qreal max_scroll = std::max(0.0, content_height_ + 2 * kPadTop - bounds_.height());
    // The request is used up by one draw. Were the flag left set, scrolling away from the caret
    // with scroll_by would be undone at the next draw.
    if (follow_caret_) {
        const QRectF caret = caret_rect();
        // A caret of zero width is not a valid QRectF, so its height alone is accepted as a sign
        // that there is a caret to follow.
        if (caret.isValid() || caret.height() > 0) {
            if (caret.top() < bounds_.top() + kPadTop)
                scroll_ -= bounds_.top() + kPadTop - caret.top();
            if (caret.bottom() > bounds_.bottom() - kPadTop)
                scroll_ += caret.bottom() - (bounds_.bottom() - kPadTop);
        }
        follow_caret_ = false;
    }
    scroll_ = std::clamp(scroll_, 0.0, max_scroll);
}

// Only the lower limit is applied here. The upper one depends on content_height_, which is fresh
// only after layout, so keep_caret_visible applies it in the next draw.
void RichTextEditor::scroll_by(qreal dy) {
    scroll_ = std::max(0.0, scroll_ + dy);
    changed_ = true;
}

// Paints in layers: list marker or quote bar, then selection, then text, so the highlight lies
// under the letters. Expects a current layout.
void RichTextEditor::draw_block(host::Canvas& canvas, const host::Theme& theme, std::size_t index,
                                qreal top, int number) const {
    const RichBlock& block = blocks_[index];
    const BlockLayout& entry = layouts_[index];
    const qreal left = bounds_.left() + kPadX;
    const qreal indent = indent_of(block.kind.type);
    const QPointF origin(left + indent, top);
    const qreal line_h =
        entry.layout->line_count() > 0 ? entry.layout->layout().lineAt(0).height() : entry.height;
    host::Typography type = theme.type;
    type.scale = scale_;
    const QFont gutter = type.font(type.body);
    if (block.kind.type == BlockType::Bullet) {
        canvas.text({left + 4, top}, QString(QChar(0x2022)), gutter, theme.text_muted);
    } else if (block.kind.type == BlockType::Numbered) {
        canvas.text({left, top}, QString::number(number) + ".", gutter, theme.text_muted);
    } else if (block.kind.type == BlockType::Quote) {
        canvas.fill_rect(QRectF(left, top, 3, std::max(entry.height, line_h)),
                         with_alpha(theme.accent, 0.6));
    }
    const auto [start, end] = selection();
    if (has_selection() && index >= start.block && index <= end.block) {
        const std::size_t from = index == start.block ? start.index : 0;
        const std::size_t to = index == end.block ? end.index : block.chars.size();
        auto rects = entry.layout->selection_rects(entry.offsets[from], entry.offsets[to]);
        // A selection running on past the block's end shows a sliver there.
        if (index < end.block) {
            const QRectF tail = entry.layout->caret_rect(entry.offsets.back());
            rects.emplace_back(tail.left(), tail.top(), 6, tail.height());
        }
        for (const QRectF& r : rects)
            canvas.fill_rect(r.translated(origin), with_alpha(theme.accent, 0.28));
    }
    const QColor colour = block.kind.type == BlockType::Quote ? theme.text_muted : theme.text;
    entry.layout->draw(canvas, origin, colour);
}

// The order matters: layout settles the heights, following the caret settles scroll_, and only
// then can origin_y and the first block be worked out.
void RichTextEditor::draw(host::Canvas& canvas, const host::Theme& theme) {
    ensure_layouts(theme);
    keep_caret_visible();
    canvas.push_clip(bounds_);
    host::Typography type = theme.type;
    type.scale = scale_;
    if (!has_text() && preedit_.isEmpty())
        canvas.text({bounds_.left() + kPadX, bounds_.top() + kPadTop},
                    QString::fromUtf8("Write your message…"), type.font(type.body),
                    theme.text_faint);
    const qreal origin_y = bounds_.top() + kPadTop - scroll_;
    // The first block that reaches into view, found by its top.
    auto first = std::upper_bound(tops_.begin(), tops_.end(), scroll_ - kPadTop);
    // With tops 0, 26, 62 and scroll_ 40 the search is for 30 and finds 62; one step back gives
    // block 1, which covers that height. At the very top the search value is negative and block 0
    // is used.
    std::size_t index = first == tops_.begin() ? 0 : std::size_t(first - tops_.begin()) - 1;
    int number = 0;  // numbers restart after every block that is not numbered
    // Counts the numbered blocks directly above the view, which are not drawn. After three of them
    // the first one in view must start at 4.
    for (std::size_t k = index; k > 0 && blocks_[k - 1].kind.type == BlockType::Numbered; --k)
        ++number;
    for (; index < blocks_.size(); ++index) {
        const qreal top = origin_y + tops_[index];
        if (top > bounds_.bottom()) break;
        number = blocks_[index].kind.type == BlockType::Numbered ? number + 1 : 0;
        draw_block(canvas, theme, index, top, number);
    }
    if (focused_) canvas.fill_rect(caret_rect(), theme.text);
    canvas.pop_clip();
}

// Finds the block, asks its layout for a text offset and maps that back to a character index. It
// relies on the geometry of the last layout pass.
std::optional<TextPosition> RichTextEditor::position_at(const QPointF& point) const {
    if (tops_.size() != blocks_.size() || layouts_.size() != blocks_.size()) return std::nullopt;
    const qreal y = point.y() - (bounds_.top() + kPadTop - scroll_);
    // The vertically nearest block; the first of equally near ones wins.
    std::size_t best = 0;
    qreal best_distance = -1;
    auto after = std::upper_bound(tops_.begin(), tops_.end(), y);
    const std::size_t guess = after == tops_.begin() ? 0 : std::size_t(after - tops_.begin()) - 1;
    // The guess is the last block whose top is at or above the point. Its neighbours are checked
    // because a point in a gap may be nearer to the next block: with blocks at 0 to 20 and 26 to
    // 56, y = 24 is 4 from the first and 2 from the second, so the second wins.
    for (std::size_t i = guess > 0 ? guess - 1 : 0; i < std::min(blocks_.size(), guess + 2); ++i) {
        if (!layouts_[i].valid) continue;
        const qreal top = tops_[i];
        const qreal bottom = top + layouts_[i].height;
        const qreal distance = y < top ? top - y : y > bottom ? y - bottom : 0;
        if (best_distance < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    if (best_distance < 0) return std::nullopt;
    const BlockLayout& entry = layouts_[best];
    const QPointF local(point.x() - (bounds_.left() + kPadX + indent_of(blocks_[best].kind.type)),
                        y - tops_[best]);
    const int offset = entry.layout->hit(local);
    // Takes the last character starting at or before the offset, so a hit inside a surrogate pair
    // lands on its start: offsets 0, 1, 3, 4 and hit 2 give index 1.
    const auto at = std::upper_bound(entry.offsets.begin(), entry.offsets.end(), offset);
    const std::size_t index =
        at == entry.offsets.begin() ? 0 : std::size_t(at - entry.offsets.begin()) - 1;
    return TextPosition{best, std::min(index, blocks_[best].chars.size())};
}

bool RichTextEditor::pointer_pressed(const QPointF& point, bool extend) {
    if (!bounds_.contains(point)) return false;
    set_focused(true);
    if (auto position = position_at(point)) set_caret(*position, extend);
    pending_ = {false, false, false};
    // Cleared after set_caret so that the next draw does not scroll to the caret: the pressed spot
    // is already under the pointer and the text should not jump away.
    follow_caret_ = false;
    return true;
}

// There is no check against bounds_, so a drag that leaves the view keeps extending the selection
// to the nearest block.
void RichTextEditor::pointer_dragged(const QPointF& point) {
    if (auto position = position_at(point)) set_caret(*position, true);
}

// Returns true for a key it used up. Every branch under Control returns, so such a combination
// never falls through to be typed as text.
bool RichTextEditor::handle_key(const host::KeyEvent& key) {
    if (!focused_ || !key.pressed) return false;
    const bool command = key.modifiers & Qt::ControlModifier;
    const bool shift = key.modifiers & Qt::ShiftModifier;
    if (command) {
        switch (key.key) {
            case Qt::Key_B:
                toggle_mark(0);
                return true;
            case Qt::Key_I:
                toggle_mark(1);
                return true;
            case Qt::Key_U:
                toggle_mark(2);
                return true;
            case Qt::Key_A:
                select_all();
                return true;
            case Qt::Key_Z:
                shift ? redo() : undo();
                return true;
            case Qt::Key_Y:
                redo();
                return true;
            case Qt::Key_C:
                copy();
                return true;
            case Qt::Key_X:
                cut();
                return true;
            case Qt::Key_V:
                paste();
                return true;
            case Qt::Key_Home:
                set_caret({0, 0}, shift);
                return true;
            case Qt::Key_End:
                set_caret(end_position(), shift);
                return true;
            default:
                return false;
        }
    }
    switch (key.key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            split_block();
            return true;
        case Qt::Key_Space:
            insert_char(U' ');
            return true;
        case Qt::Key_Left:
            move_caret(-1, shift);
            return true;
        case Qt::Key_Right:
            move_caret(1, shift);
            return true;
        case Qt::Key_Home:
            // Home and End go to the ends of the whole block, not of the wrapped line on screen.
            set_caret({caret_.block, 0}, shift);
            return true;
        case Qt::Key_End:
            set_caret({caret_.block, blocks_[caret_.block].chars.size()}, shift);
            return true;
        case Qt::Key_Backspace:
            backspace();
            return true;
        case Qt::Key_Delete:
            delete_forward();
            return true;
        default:
            break;
    }
    if (key.text.isEmpty()) return false;
    // Keys such as Escape and Tab can bring a control character as their text. They are reported
    // as unused, not inserted.
    for (char32_t c : key.text.toUcs4())
        if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return false;
    insert_text(key.text);
    return true;
}

bool RichTextEditor::handle_text(const host::TextEvent& text) {
    if (!focused_) return false;
    if (!text.commit.isEmpty()) {
        // The commit replaces the composition, so preedit_ is emptied first; otherwise the same
        // letters could show twice. One event may carry both a commit and a new composition.
        preedit_.clear();
        insert_text(text.commit);
    }
    if (text.preedit != preedit_) {
        preedit_ = text.preedit;
        if (caret_.block < layouts_.size()) layouts_[caret_.block].valid = false;
        changed_ = true;
    }
    return true;
}

void RichTextEditor::copy() const {
    if (!has_selection() || !qGuiApp) return;
    const auto fragment = selected_blocks();
    // Both forms are offered, so that a plain-text target can still paste. The clipboard takes
    // ownership in setMimeData, so data must not be deleted here.
    auto* data = new QMimeData;
    data->setText(mail::to_plain_text(fragment));
    data->setHtml(mail::to_html(fragment));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void RichTextEditor::cut() {
    if (!has_selection()) return;
    copy();
    delete_selection();
}

void RichTextEditor::paste() {
    if (!qGuiApp) return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) return;
    if (data->hasHtml())
        paste_html(data->html());
    else if (data->hasText())
        paste_text(data->text());
}

void RichTextEditor::paste_html(const QString& html) {
    std::vector<RichBlock> fragment;
    for (const HtmlBlock& in : html_blocks(html.left(kMaxPasteHtmlChars), kMaxPasteChars)) {
        RichBlock block;
        switch (in.kind) {
            case HtmlBlock::Kind::Heading:
                block.kind = BlockKind::heading(std::uint8_t(std::clamp(in.level, 1, 3)));
                break;
            case HtmlBlock::Kind::Bullet:
                block.kind = BlockKind::of(BlockType::Bullet);
                break;
            case HtmlBlock::Kind::Numbered:
                block.kind = BlockKind::of(BlockType::Numbered);
                break;
            case HtmlBlock::Kind::Quote:
                block.kind = BlockKind::of(BlockType::Quote);
                break;
            default:
                break;
        }
        for (const HtmlRun& run : in.runs) {
            // Each block keeps its own table of addresses, and its characters hold an index into
            // it, -1 for no link. Two runs with the same address share one entry. Linked text is
            // always underlined.
            int link = -1;
            if (!run.href.isEmpty()) {
                auto found = std::find(block.links.begin(), block.links.end(), run.href);
                // insert can move the list's storage, so found has to be taken from its result
                // before the index is computed.
                if (found == block.links.end()) found = block.links.insert(found, run.href);
                link = int(found - block.links.begin());
            }
            for (char32_t ch : run.text.toUcs4())
                block.chars.push_back({ch, run.bold, run.italic, run.underline || link >= 0, link});
        }
        fragment.push_back(std::move(block));
    }
    if (fragment.empty()) return;
    begin_edit();
    insert_blocks(std::move(fragment));
    last_edit_typing_ = false;
}

void RichTextEditor::paste_text(const QString& input) {
    QString text = input.left(kMaxPasteChars);
    // Pairs go first. If lone carriage returns were turned first, "a\r\nb" would end up with an
    // empty line between the two letters.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
    // Tabs become spaces here because the filter below would drop them and join the words on both
    // sides.
    text.replace('\t', ' ');
    QString clean;
    clean.reserve(text.size());
    // Drops the C0 and C1 control characters except the line break. Surrogate halves lie above
    // these ranges and pass.
    for (QChar c : text)
        if (c == '\n' || !(c.unicode() <= 0x1f || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)))
            clean += c;
    if (clean.isEmpty()) return;
    begin_edit();
    insert_blocks(blocks_from_lines(clean));
    last_edit_typing_ = false;
}

QVariant RichTextEditor::input_method_query(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return focused_;
        case Qt::ImCursorRectangle:
            return caret_rect();
        case Qt::ImCursorPosition:
            return int(caret_.index);
        case Qt::ImAnchorPosition:
            // The surrounding text covers only the caret's block, so an anchor elsewhere has no
            // position in it. Giving the caret's index then reports no selection.
            return int(anchor_ && anchor_->block == caret_.block ? anchor_->index : caret_.index);
        case Qt::ImSurroundingText:
            return blocks_[caret_.block].text();
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        default:
            return {};
    }
}

}  // namespace mail
