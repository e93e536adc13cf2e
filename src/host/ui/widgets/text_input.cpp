/*
 * Edits a string held in text_, with caret_ and anchor_ as offsets into it and the selection
 * between the two. Typed, pasted, committed and erased text goes through replace_selection(),
 * which cleans line breaks, keeps to the length limit and records undo. touched() then restarts
 * the blink, scrolls to the caret and informs the input method. Text still being composed stays in
 * preedit_ and is added just for display, so display offsets and text offsets differ while it
 * exists. Drawing, hit testing and caret movement by line share one cached layout from
 * layout_for().
 */
#include "host/ui/widgets/text_input.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "host/ui/access/access_role.h"

namespace host {

namespace {

using namespace std::chrono_literals;
// Half of a blink: the caret is on for this long, then off for as long.
constexpr auto kBlink = 530ms;
// After this long without input the caret stops blinking and stays on, so an
// idle window does not wake twice a second forever.
constexpr auto kBlinkFor = 12s;
// Each undo step holds a copy of the whole text, so the depth is limited and the oldest step is
// dropped first.
constexpr std::size_t kUndoDepth = 200;
// Wide enough that a single line doesn't wrap in practice; it scrolls sideways instead.
constexpr qreal kSingleLineWidth = 1e6;
const QChar kBullet(0x2022);

TextInput* g_focused = nullptr;  // UI thread only

// Tells typed text from keys that carry none or carry a control character, such as Backspace.
bool is_printable(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

// The underscore counts as part of a word, so foo_bar is crossed in one step.
bool is_word_char(QChar c) {
    return c.isLetterOrNumber() || c == '_';
}

}  // namespace

TextInput::TextInput(Mode mode, QString placeholder)
    : mode_(mode), placeholder_(std::move(placeholder)) {}

// g_focused doesn't own the input, so it must be cleared here or focused_input() would return a
// dangling pointer.
TextInput::~TextInput() {
    if (g_focused == this) g_focused = nullptr;
}

std::unique_ptr<TextInput> TextInput::local(QString placeholder) {
    return std::make_unique<TextInput>(Mode::SingleLine, std::move(placeholder));
}

std::unique_ptr<TextInput> TextInput::multi_line(QString placeholder) {
    return std::make_unique<TextInput>(Mode::MultiLine, std::move(placeholder));
}

TextInput* TextInput::focused_input() {
    return g_focused;
}

// Call it after text_, caret_, anchor_ and preedit_ have their new values: the scrolling and the
// input method both read them. Restarting the blink makes the caret solid right after each action.
void TextInput::touched() {
    dirty_ = true;
    blink_start_ = Clock::now();
    keep_caret_visible();
    notify_input_method();
}

// Without a QGuiApplication there is no input method to tell, and an input without focus must not
// speak for the focused one.
void TextInput::notify_input_method() const {
    if (g_focused == this && qGuiApp) QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

// Replaces the content from code: the caret goes to the end and the history is dropped, so undo
// can't bring back the earlier content. changed_ is left as it was, so this call isn't reported by
// take_changed(). In a single line "a\r\nb" becomes "a b". Setting the same text again with the
// caret already at the end does nothing and keeps the history.
void TextInput::set_text(const QString& text) {
    QString clean = text;
    if (mode_ == Mode::SingleLine) clean.replace(QChar('\n'), QChar(' ')).remove(QChar('\r'));
    clean.truncate(max_length_);
    if (clean == text_ && caret_ == anchor_ && caret_ == text_.size()) return;
    text_ = clean;
    caret_ = anchor_ = int(text_.size());
    preedit_.clear();
    undo_.clear();
    redo_.clear();
    last_edit_typing_ = false;
    touched();
}

void TextInput::set_focused(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    if (focused) {
        g_focused = this;
    } else {
        // Another input may have taken the focus already; its claim must not be erased.
        if (g_focused == this) g_focused = nullptr;
        anchor_ = caret_;
        selecting_ = false;
        // Ends the composition on the input method's side as well. focused_ is already false, so
        // handle_text() ignores anything sent in reply.
        if (!preedit_.isEmpty() && qGuiApp) QGuiApplication::inputMethod()->reset();
        preedit_.clear();
    }
    last_edit_typing_ = false;
    touched();
    // touched() informs the input method only for the focused input, so losing focus needs this
    // direct call to switch it off.
    if (qGuiApp) QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImQueryAll);
}

// An out-of-range position is clamped. Extending leaves the anchor where it is, so the selection
// grows or shrinks from that fixed end.
void TextInput::set_caret(int position, bool extend_selection) {
    caret_ = std::clamp(position, 0, int(text_.size()));
    if (!extend_selection) anchor_ = caret_;
    touched();
}

// The caret may lie on either side of the anchor; callers get the two in ascending order, equal
// when nothing is selected.
std::pair<int, int> TextInput::selection() const {
    return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
}

QString TextInput::selected_text() const {
    const auto [start, end] = selection();
    return text_.mid(start, end - start);
}

void TextInput::select_all() {
    anchor_ = 0;
    caret_ = int(text_.size());
    publish_primary();
    touched();
}

// Reads and clears the flag, so one or more edits since the last call are reported once.
bool TextInput::take_changed() {
    return std::exchange(changed_, false);
}

// Must run before the edit, since it saves the state to return to. With merge set, a letter typed
// after another adds no step, so a run of typing is undone at once. Skipping redo_.clear() on that
// path is fine: undo and redo reset last_edit_typing_, so the first letter after them does add a
// step and clears redo_.
void TextInput::push_undo(bool merge) {
    if (merge && last_edit_typing_ && !undo_.empty()) return;
    undo_.push_back({text_, caret_, anchor_});
    if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
    redo_.clear();
}

// Moves one step between the two stacks: the current state goes onto the other one first, which is
// what lets undo and redo reverse each other. An empty stack changes nothing.
void TextInput::step_history(std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
    if (from.empty()) return;
    to.push_back({text_, caret_, anchor_});
    // Copied, because a reference to the last element would dangle after pop_back().
    const Snapshot s = from.back();
    from.pop_back();
    text_ = s.text;
    caret_ = s.caret;
    anchor_ = s.anchor;
    last_edit_typing_ = false;
    changed_ = true;
    touched();
}

void TextInput::undo() {
    step_history(undo_, redo_);
}

void TextInput::redo() {
    step_history(redo_, undo_);
}

// Replaces the selection, or inserts at the caret when there is none. "\r\n" is converted before
// single characters; otherwise it would turn into two spaces or two line breaks.
void TextInput::replace_selection(const QString& input, bool merge_undo) {
    QString text = input;
    if (mode_ == Mode::SingleLine) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(QChar('\n'), QChar(' ')).replace(QChar('\r'), QChar(' '));
    } else {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QChar('\r'), QChar('\n'));
    }
    const auto [start, end] = selection();
    // The selected part will go, so its length counts as free. With a limit of 10, a text of 8 and
    // 3 selected, there is room for 5; longer input is cut to fit. With no room, non-empty input
    // is refused and the text stays as it is.
    const qsizetype room = max_length_ - (text_.size() - (end - start));
    if (room <= 0 && !text.isEmpty()) return;
    text.truncate(std::max<qsizetype>(0, room));
    // Nothing to insert and nothing to remove: return before an empty undo step is recorded.
    if (text.isEmpty() && start == end) return;
    push_undo(merge_undo);
    text_.replace(start, end - start, text);
    caret_ = anchor_ = start + int(text.size());
    last_edit_typing_ = merge_undo;
    changed_ = true;
    touched();
}

void TextInput::insert(const QString& text) {
    replace_selection(text);
}

// Selects the range and replaces it with nothing, so undo brings the text back with that part
// selected. Equal ends, as with Backspace at the start of the text, do nothing.
void TextInput::erase(int from, int to) {
    from = std::clamp(from, 0, int(text_.size()));
    to = std::clamp(to, 0, int(text_.size()));
    if (from == to) return;
    anchor_ = std::min(from, to);
    caret_ = std::max(from, to);
    replace_selection({});
}

// An obscured input gives out no text, and with nothing selected the clipboard keeps what it had.
void TextInput::copy() const {
    if (obscured_ || !has_selection() || !qGuiApp) return;
    QGuiApplication::clipboard()->setText(selected_text(), QClipboard::Clipboard);
}

// Fills the primary selection, which a middle click pastes on platforms that have one. Elsewhere
// nothing happens, and the normal clipboard is untouched.
void TextInput::publish_primary() const {
    if (obscured_ || !has_selection() || !qGuiApp) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) clipboard->setText(selected_text(), QClipboard::Selection);
}

// An empty clipboard leaves the selection in place instead of deleting it.
void TextInput::paste(bool primary) {
    if (!qGuiApp) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (primary && !clipboard->supportsSelection()) return;
    const QString text = clipboard->text(primary ? QClipboard::Selection : QClipboard::Clipboard);
    if (!text.isEmpty()) replace_selection(text);
}

// Skips separators first, then the word before them. In "foo bar" it goes from 7 to 4 and from 4
// to 0.
int TextInput::word_left(int position) const {
    int i = position;
    while (i > 0 && !is_word_char(text_[i - 1]))
        --i;
    while (i > 0 && is_word_char(text_[i - 1]))
        --i;
    return i;
}

// The mirror of word_left(): in "foo bar" it goes from 0 to 3, then over the space to 7.
int TextInput::word_right(int position) const {
    const int n = int(text_.size());
    int i = position;
    while (i < n && !is_word_char(text_[i]))
        ++i;
    while (i < n && is_word_char(text_[i]))
        ++i;
    return i;
}

// Steps over a whole visible character, so a letter with combining marks or a joined emoji isn't
// split. At either end of the text the finder returns -1 and the position stays.
static int grapheme_step(const QString& text, int position, bool forward) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    return next < 0 ? position : int(next);
}

// Counts lines as displayed, so a wrapped paragraph has several. The horizontal place is kept by
// x, not by character count. Going above the first line leads to the start of the text, below the
// last to its end.
int TextInput::line_move(int position, int lines) const {
    const QTextLayout& layout = layout_for(type_).layout();
    const QTextLine line = layout.lineForTextPosition(position);
    if (!line.isValid()) return position;
    const int target = line.lineNumber() + lines;
    if (target < 0) return 0;
    if (target >= layout.lineCount()) return int(text_.size());
    const qreal x = line.cursorToX(position);
    return layout.lineAt(target).xToCursor(x);
}

// True means the key is used up, even when there was nothing to copy, undo or paste.
bool TextInput::handle_shortcut(const KeyEvent& key) {
    const bool ctrl = key.modifiers & Qt::ControlModifier;
    const bool shift = key.modifiers & Qt::ShiftModifier;
    if (ctrl && key.key == Qt::Key_A) {
        select_all();
    } else if ((ctrl && key.key == Qt::Key_C) || (ctrl && key.key == Qt::Key_Insert)) {
        copy();
    } else if ((ctrl && key.key == Qt::Key_X) || (shift && key.key == Qt::Key_Delete)) {
        // Without this check an obscured input would delete the selection although copy() had put
        // nothing on the clipboard.
        if (obscured_ || !has_selection()) return true;
        copy();
        replace_selection({});
    } else if ((ctrl && key.key == Qt::Key_V) || (shift && key.key == Qt::Key_Insert)) {
        // Tested before plain Ctrl+Z, which would also match Ctrl+Shift+Z and undo instead of
        // redo.
        paste(false);
    } else if (ctrl && ((shift && key.key == Qt::Key_Z) || key.key == Qt::Key_Y)) {
        redo();
    } else if (ctrl && key.key == Qt::Key_Z) {
        undo();
    } else {
        return false;
    }
    return true;
}

// Each case works out a target, and the shared end moves the caret there, with Shift extending the
// selection. False leaves the key to the caller; a single line does so for the vertical keys.
bool TextInput::handle_navigation(const KeyEvent& key) {
    const bool ctrl = key.modifiers & Qt::ControlModifier;
    const bool shift = key.modifiers & Qt::ShiftModifier;
    const bool multi = mode_ == Mode::MultiLine;
    const auto [start, end] = selection();
    int to = caret_;
    switch (key.key) {
        case Qt::Key_Left:
            // Without Shift an existing selection collapses to its near edge, rather than moving
            // one step from the caret.
            if (has_selection() && !shift)
                to = start;
            else
                to = ctrl ? word_left(caret_) : grapheme_step(text_, caret_, false);
            break;
        case Qt::Key_Right:
            if (has_selection() && !shift)
                to = end;
            else
                to = ctrl ? word_right(caret_) : grapheme_step(text_, caret_, true);
            break;
        case Qt::Key_Home:
            // Goes to the start of the displayed line; with Ctrl, or in a single line, to the
            // start of the text.
            if (multi && !ctrl) {
                const QTextLine line = layout_for(type_).layout().lineForTextPosition(caret_);
                to = line.isValid() ? line.textStart() : 0;
            } else {
                to = 0;
            }
            break;
        case Qt::Key_End:
            if (multi && !ctrl) {
                const QTextLine line = layout_for(type_).layout().lineForTextPosition(caret_);
                to = line.isValid() ? line.textStart() + line.textLength() : int(text_.size());
                // A wrapped line ends before its trailing space, not after it.
                if (line.isValid() && to > line.textStart() && to < text_.size() &&
                    text_[to - 1].isSpace())
                    --to;
                if (to > 0 && to <= text_.size() && to == line.textStart() + line.textLength() &&
                    to > 0 && text_[to - 1] == '\n')
                    --to;
            } else {
                to = int(text_.size());
            }
            break;
        case Qt::Key_Up:
            if (!multi) return false;
            to = line_move(caret_, -1);
            break;
        case Qt::Key_Down:
            if (!multi) return false;
            to = line_move(caret_, 1);
            break;
        case Qt::Key_PageUp:
            if (!multi) return false;
            // A page is the height of the text area divided by 18, and at least one line: an area
            // 180 high moves ten lines.
            to = line_move(caret_, -std::max(1, int(text_area().height() / 18)));
            break;
        case Qt::Key_PageDown:
            if (!multi) return false;
            to = line_move(caret_, std::max(1, int(text_area().height() / 18)));
            break;
        default:
            return false;
    }
    // Moving the caret ends a run of typing, so letters typed afterwards form their own undo step.
    last_edit_typing_ = false;
    set_caret(to, shift);
    if (shift) publish_primary();
    return true;
}

EventResult TextInput::handle_key(const KeyEvent& key) {
    if (!focused_ || !key.pressed) return EventResult::Ignored;
    if (!preedit_.isEmpty()) return EventResult::Handled;  // the input method owns the keys
    // Shortcuts come first because Shift+Delete means cut and must not reach the plain Delete case
    // below.
    if (handle_shortcut(key) || handle_navigation(key)) return EventResult::Handled;
    const bool ctrl = key.modifiers & Qt::ControlModifier;
    switch (key.key) {
        case Qt::Key_Backspace:
            // A selection is removed as a whole. Otherwise the range from the previous character
            // or word to the caret goes, and each press is its own undo step.
            if (has_selection())
                replace_selection({});
            else
                erase(ctrl ? word_left(caret_) : grapheme_step(text_, caret_, false), caret_);
            last_edit_typing_ = false;
            return EventResult::Handled;
        case Qt::Key_Delete:
            if (has_selection())
                replace_selection({});
            else
                erase(caret_, ctrl ? word_right(caret_) : grapheme_step(text_, caret_, true));
            last_edit_typing_ = false;
            return EventResult::Handled;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A single line leaves Enter unhandled, so whatever contains the input can react to
            // it.
            if (mode_ != Mode::MultiLine) return EventResult::Ignored;
            replace_selection(QStringLiteral("\n"));
            return EventResult::Handled;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
            return EventResult::Ignored;
        default:
            break;
    }
    if (ctrl || (key.modifiers & Qt::MetaModifier) || !is_printable(key.text))
        return EventResult::Ignored;
    // A space isn't merged and also ends the run before it. After typing "ab cd", undo removes
    // "cd", then the space, then "ab".
    replace_selection(key.text, key.text != " ");
    return EventResult::Handled;
}

// Takes input method events. The commit is real text and goes in first; the preedit is kept apart
// and shown at the new caret position. An event that ends a composition brings an empty preedit,
// which clears the old one.
EventResult TextInput::handle_text(const TextEvent& event) {
    if (!focused_) return EventResult::Ignored;
    if (!event.commit.isEmpty()) replace_selection(event.commit);
    if (event.preedit != preedit_) {
        preedit_ = event.preedit;
        touched();
    }
    return EventResult::Handled;
}

EventResult TextInput::handle_pointer(const PointerEvent& p) {
    using Kind = PointerEvent::Kind;
    const bool inside = bounds_.contains(p.position);
    switch (p.kind) {
        case Kind::Down: {
            if (!inside) return EventResult::Ignored;
            // The caret moves to the point first, which drops any selection, so the primary text
            // is inserted there instead of replacing something.
            if (p.button == Qt::MiddleButton) {
                set_focused(true);
                set_caret(position_at(p.position));
                paste(true);
                return EventResult::Handled;
            }
            if (p.button != Qt::LeftButton) return EventResult::Ignored;
            set_focused(true);
            const int at = position_at(p.position);
            if (p.clicks >= 2) {
                // The step of one includes the character under the pointer. In "foo bar" a double
                // click at 4 searches back from 5 and finds 4; from 4 itself it would go on to 0.
                // word_right(4) gives 7, so "bar" is selected.
                anchor_ = word_left(std::min(at + 1, int(text_.size())));
                if (anchor_ > at) anchor_ = at;
                caret_ = word_right(at);
                publish_primary();
                touched();
            } else {
                set_caret(at, p.modifiers & Qt::ShiftModifier);
                selecting_ = true;
            }
            last_edit_typing_ = false;
            return EventResult::Handled;
        }
        case Kind::Move:
            // Moves count only after a press that began in this input. The pointer may then leave
            // the bounds, since position_at() clamps the result to the text.
            if (!selecting_) return EventResult::Ignored;
            set_caret(position_at(p.position), true);
            return EventResult::Handled;
        case Kind::Up:
            if (!selecting_) return EventResult::Ignored;
            selecting_ = false;
            // Published once, when the drag ends, rather than for each move.
            publish_primary();
            return EventResult::Handled;
        case Kind::Scroll: {
            if (!inside || mode_ != Mode::MultiLine) return EventResult::Ignored;
            const qreal content = layout_for(type_).size().height();
            // The furthest the text can scroll: content 500 high in an area of 200 gives 0 to 300.
            // At a limit the event is ignored, so an outer scroller may take it.
            const qreal room = std::max<qreal>(0, content - text_area().height());
            const qreal before = scroll_.y();
            scroll_.setY(std::clamp<qreal>(scroll_.y() - p.scroll.y(), 0, room));
            if (scroll_.y() == before) return EventResult::Ignored;
            // Sets dirty_ without touched(), which would scroll straight back to the caret.
            dirty_ = true;
            return EventResult::Handled;
        }
        case Kind::Leave:
            selecting_ = false;
            return EventResult::Ignored;
    }
    return EventResult::Ignored;
}

EventResult TextInput::handle_event(const InputEvent& event) {
    if (const auto* key = std::get_if<KeyEvent>(&event)) return handle_key(*key);
    if (const auto* text = std::get_if<TextEvent>(&event)) return handle_text(*text);
    if (const auto* pointer = std::get_if<PointerEvent>(&event)) return handle_pointer(*pointer);
    return EventResult::Ignored;
}

// One bullet stands for each QChar of the text, so caret and selection offsets fit the shown
// string too. The preedit goes in at the caret and shifts what follows it by its length.
QString TextInput::display_text() const {
    QString shown = obscured_ ? QString(text_.size(), kBullet) : text_;
    if (!preedit_.isEmpty()) shown.insert(caret_, preedit_);
    return shown;
}

// Rebuilds the layout when something that shapes it has changed, and otherwise returns the cached
// one. The caret is part of the key because the preedit's underline starts there. The reference is
// good until the next rebuild or reset, so don't keep it across a change of text, size or font.
const RichTextLayout& TextInput::layout_for(const Typography& type) const {
    const QString shown = display_text();
    const qreal width = mode_ == Mode::MultiLine ? text_area().width() : kSingleLineWidth;
    const QFont font = type.font(text_size_ * scale_);
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(width).arg(font.key()).arg(preedit_.size()).arg(caret_) +
        shown;
    if (!layout_ || key != layout_key_) {
        QList<QTextLayout::FormatRange> formats;
        if (!preedit_.isEmpty()) {
            QTextLayout::FormatRange range;
            range.start = caret_;
            range.length = int(preedit_.size());
            range.format.setFontUnderline(true);
            formats << range;
        }
        layout_ = std::make_unique<RichTextLayout>(shown, font, width, formats);
        layout_key_ = key;
    }
    return *layout_;
}

// The frame's padding grows with the scale. A single line gets no vertical padding, because
// text_origin() centres it.
QRectF TextInput::text_area() const {
    const qreal pad_x = framed_ ? 10 * scale_ : 0;
    const qreal pad_y = framed_ && mode_ == Mode::MultiLine ? 8 * scale_ : 0;
    return bounds_.adjusted(pad_x, pad_y, -pad_x, -pad_y);
}

QPointF TextInput::text_origin() const {
    const QRectF area = text_area();
    if (mode_ == Mode::MultiLine) return {area.left() - scroll_.x(), area.top() - scroll_.y()};
    const qreal line = QFontMetricsF(layout_for(type_).layout().font()).height();
    return {area.left() - scroll_.x(), area.center().y() - line / 2};
}

int TextInput::position_at(const QPointF& point) const {
    int at = layout_for(type_).hit(point - text_origin());
    // Converts a display offset to a text offset. With the caret at 3 and a preedit of 2, a hit at
    // 6 means 4, and a hit inside the preedit, at 4, means the caret.
    if (!preedit_.isEmpty() && at > caret_) at = std::max(caret_, at - int(preedit_.size()));
    return std::clamp(at, 0, int(text_.size()));
}

// Scrolls as little as needed to show the caret, which sits after the preedit. Before a layout
// there is no area to scroll in.
void TextInput::keep_caret_visible() {
    if (bounds_.isEmpty()) return;
    const QRectF area = text_area();
    const QRectF caret = layout_for(type_).caret_rect(caret_ + int(preedit_.size()));
    if (mode_ == Mode::SingleLine) {
        const qreal content = layout_for(type_).size().width();
        // The 2 px leave room for the caret itself. In an area of 200, a caret at 350 sets the
        // scroll to 350 - 200 + 2 = 152.
        if (caret.left() - scroll_.x() > area.width() - 2)
            scroll_.setX(caret.left() - area.width() + 2);
        if (caret.left() < scroll_.x())
            scroll_.setX(std::max<qreal>(0, caret.left() - area.width() / 3));
        // Never leave empty room at the end while text is scrolled away.
        scroll_.setX(
            std::clamp<qreal>(scroll_.x(), 0, std::max<qreal>(0, content + 2 - area.width())));
    } else {
        // The bottom is handled before the top, so a line taller than the area shows its upper
        // part.
        if (caret.bottom() - scroll_.y() > area.height())
            scroll_.setY(caret.bottom() - area.height());
        if (caret.top() < scroll_.y()) scroll_.setY(caret.top());
        scroll_.setY(std::max<qreal>(0, scroll_.y()));
    }
}

void TextInput::sync(UpdateContext&) {}

QSizeF TextInput::measure(const QSizeF& available) {
    const qreal line = QFontMetricsF(type_.font(text_size_ * scale_)).height();
    if (mode_ == Mode::SingleLine)
        return {available.width(), std::max(32 * scale_, line + 14 * scale_)};
    return available;
}

// Unchanged bounds return early, so a repeated layout doesn't scroll a text the user has moved
// away from the caret.
void TextInput::apply_layout(const QRectF& bounds) {
    if (bounds == bounds_) return;
    bounds_ = bounds;
    keep_caret_visible();
    dirty_ = true;
}

// Also the place where the theme's font and scale reach the input: they are stored in type_ and
// scale_, and measuring and hit testing use these values afterwards.
void TextInput::draw(Canvas& canvas, const Theme& theme) {
    if (bounds_.isEmpty()) return;
    Typography type = theme.type;
    type.scale = 1;  // sizes here already carry the input's own scale
    if (follow_theme_scale_ && theme.type.scale != scale_) {
        scale_ = theme.type.scale;
        layout_.reset();
        keep_caret_visible();
    }
    if (type.family != type_.family || type.fallback != type_.fallback) {
        type_ = type;
        layout_.reset();
        keep_caret_visible();
    }
    const qreal radius = 8 * scale_;
    if (framed_) {
        canvas.fill_rounded_rect(bounds_, radius, theme.window);
        canvas.stroke_rounded_rect(bounds_, radius, focused_ ? theme.focus_ring : theme.border,
                                   focused_ ? 1.5 : 1);
    }
    const QRectF area = text_area();
    // The clip leaves room for a caret at the very edge.
    canvas.push_clip(area.adjusted(-2, -1, 2, 1));
    // Taken after the updates above, since they reset the layout and would leave an earlier
    // reference dangling.
    const RichTextLayout& layout = layout_for(type_);
    const QPointF origin = text_origin();
    if (text_.isEmpty() && preedit_.isEmpty() && !placeholder_.isEmpty()) {
        canvas.text(origin, placeholder_, layout.layout().font(), theme.text_faint);
    }
    // Painted before the text, so the letters stay readable on top of the fill.
    if (has_selection()) {
        const auto [start, end] = selection();
        QColor fill = focused_ ? theme.selected : theme.hover;
        for (const QRectF& r : layout.selection_rects(start, end))
            canvas.fill_rect(r.translated(origin), fill);
    }
    layout.draw(canvas, origin, theme.text);
    if (focused_) {
        const auto since = Clock::now() - blink_start_;
        // Whole blinks are counted by integer division: 600 ms is blink 1, off; 1100 ms is blink
        // 2, on.
        const bool on = since > kBlinkFor || (since / kBlink) % 2 == 0;
        if (on) {
            const QRectF caret =
                layout.caret_rect(caret_ + int(preedit_.size())).translated(origin);
            // Rounded to a whole pixel, so the caret's left edge stays sharp while the text
            // scrolls by fractions.
            canvas.fill_rect(QRectF(std::round(caret.left()), caret.top(),
                                    1.5 * std::max<qreal>(1, scale_ * 0.8), caret.height()),
                             theme.text);
        }
    }
    canvas.pop_clip();
}

// Asks to be woken at the next change of the caret: 600 ms after the last input, that is at 2 ×
// 530 = 1060 ms. The last wake comes at 12190 ms, past the limit, when draw() shows the caret
// steadily.
std::optional<Clock::time_point> TextInput::next_wake() const {
    if (!focused_) return std::nullopt;
    const auto since = Clock::now() - blink_start_;
    if (since > kBlinkFor) return std::nullopt;
    return blink_start_ + (since / kBlink + 1) * kBlink;
}

std::optional<AccessNode> TextInput::accessibility() {
    AccessNode node{access_role::kTextInput, placeholder_, {}, bounds_, {}};
    // A password's text never leaves the input, not even to assistive technology.
    if (!obscured_) node.value = text_;
    node.states.focused = focused_;
    return node;
}

// Both names give focus; an unknown action returns false and changes nothing.
bool TextInput::perform_action(const QString& action) {
    if (action == "focus" || action == "activate") {
        set_focused(true);
        return true;
    }
    return false;
}

// Answers the input method from the committed text. Cursor, anchor and surrounding text all leave
// out the preedit, so their offsets agree with each other.
QVariant TextInput::input_method_query(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return focused_;
        case Qt::ImCursorRectangle: {
            const QRectF caret = layout_for(type_).caret_rect(caret_).translated(text_origin());
            // A caret rectangle with no visible area, such as one of zero width, is returned one
            // unit wide, so candidate windows still get a position.
            return caret.intersected(bounds_.adjusted(-2, -2, 2, 2)).isEmpty()
                       ? QRectF(caret.topLeft(), QSizeF(1, caret.height()))
                       : caret;
        }
        case Qt::ImFont:
            return layout_for(type_).layout().font();
        case Qt::ImCursorPosition:
            return caret_;
        case Qt::ImAnchorPosition:
            return anchor_;
        case Qt::ImSurroundingText:
            // Hides obscured text from the input method, here and in the current selection; the
            // hints below ask it not to predict or keep what is typed.
            return obscured_ ? QString() : text_;
        case Qt::ImCurrentSelection:
            return obscured_ ? QString() : selected_text();
        case Qt::ImMaximumTextLength:
            return max_length_;
        case Qt::ImHints: {
            Qt::InputMethodHints hints = Qt::ImhNone;
            if (obscured_)
                hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
            if (mode_ == Mode::MultiLine) hints |= Qt::ImhMultiLine;
            return int(hints);
        }
        default:
            return {};
    }
}

}  // namespace host
