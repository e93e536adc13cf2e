/*
 * Drives a TextInput with the key, input-method and pointer events a window would deliver, then
 * checks the text, caret, selection and drawing that result. Most tests start from focused(),
 * because an input without focus ignores typed keys. The clipboard belongs to the whole process,
 * so each test that reads it first puts a known text there. The last test asks a window the
 * questions Qt asks on behalf of an input method, and the window answers for whichever input holds
 * the focus.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "host/ui/widgets/text_input.h"
#include "host/ui/window.h"

namespace {

using host::KeyEvent;
using host::TextInput;

// The text stays empty unless given, so these events stand for commands such as arrows and
// Backspace, not for characters.
KeyEvent key(int code, Qt::KeyboardModifiers modifiers = {}, QString text = {}) {
    return KeyEvent{true, code, std::move(text), modifiers};
}

// Key code 0 is no command key, so the input can act on this event only through its text, which
// may hold several characters.
KeyEvent typed(const QString& text) {
    return KeyEvent{true, 0, text, {}};
}

// The rectangle starts at (10, 10) and not at the origin, so a mix-up of widget and window
// coordinates shows in the cursor checks. Multi-line inputs get 120 of height to hold several
// lines.
std::unique_ptr<TextInput> focused(TextInput::Mode mode = TextInput::Mode::SingleLine) {
    auto input = std::make_unique<TextInput>(mode, "Search");
    input->apply_layout(QRectF(10, 10, 300, mode == TextInput::Mode::SingleLine ? 32 : 120));
    input->set_focused(true);
    return input;
}

TEST(TextInput, EditingKeys) {
    // The keys run in order after set_text(), which leaves the caret at the end of start: one
    // Backspace on "abc" gives "ab" with the caret at 2.
    struct Case {
        const char* start;
        std::vector<KeyEvent> keys;
        const char* text;
        int caret;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // In "hello big world", Ctrl+Left moves the caret from 15 to 10 and then to 6. Ctrl+Delete
    // there removes "big" but not the space after it, so two spaces remain and the caret stays at
    // 6. The emoji takes two UTF-16 units in a QString, and one Backspace has to remove both.
    const std::vector<Case> cases = {
        {"", {typed("a"), typed("b"), typed("c")}, "abc", 3},
        {"abc", {key(Qt::Key_Backspace)}, "ab", 2},
        {"abc", {key(Qt::Key_Home), key(Qt::Key_Delete)}, "bc", 0},
        {"abc", {key(Qt::Key_Left), key(Qt::Key_Left), typed("X")}, "aXbc", 2},
        {"hello big world", {key(Qt::Key_Backspace, ctrl)}, "hello big ", 10},
        {"hello big world",
         {key(Qt::Key_Left, ctrl), key(Qt::Key_Left, ctrl), key(Qt::Key_Delete, ctrl)},
         "hello  world",
         6},
        {"abc", {key(Qt::Key_Left, shift), key(Qt::Key_Left, shift), typed("Z")}, "aZ", 2},
        {"abc", {key(Qt::Key_A, ctrl), typed("new")}, "new", 3},
        {"abc", {key(Qt::Key_A, ctrl), key(Qt::Key_Backspace)}, "", 0},
        {"abc", {key(Qt::Key_Left, shift), key(Qt::Key_Left)}, "abc", 2},   // collapses to start
        {"a\xF0\x9F\x98\x80", {key(Qt::Key_Backspace)}, "a", 1},            // a whole emoji
        {"abc", {typed("d"), typed("e"), key(Qt::Key_Z, ctrl)}, "abc", 3},  // typing undoes as one
        {"abc", {typed("d"), key(Qt::Key_Z, ctrl), key(Qt::Key_Z, ctrl | shift)}, "abcd", 4},
        {"abc", {key(Qt::Key_Home), key(Qt::Key_End, shift), key(Qt::Key_Delete)}, "", 0},
    };
    for (const Case& c : cases) {
        // A fresh input for each case keeps the undo history and selection of one case out of the
        // next.
        auto input = focused();
        input->set_text(QString::fromUtf8(c.start));
        for (const KeyEvent& k : c.keys)
            input->handle_event(k);
        EXPECT_EQ(input->text(), QString::fromUtf8(c.text)) << c.start;
        EXPECT_EQ(input->caret(), c.caret) << c.start;
    }
}

TEST(TextInput, LeavesNavigationKeysToTheOwner) {
    // Return, Up and Down are ignored here because the input is single-line; in multi-line mode
    // Return is handled and the arrows move the caret.
    for (int code : {Qt::Key_Tab, Qt::Key_Escape, Qt::Key_Return, Qt::Key_Up, Qt::Key_Down}) {
        auto input = focused();
        EXPECT_EQ(input->handle_event(key(code)), host::EventResult::Ignored) << code;
    }
    // Without focus even a plain character is refused, and the text stays empty.
    auto unfocused = std::make_unique<TextInput>();
    EXPECT_EQ(unfocused->handle_event(typed("a")), host::EventResult::Ignored);
    EXPECT_EQ(unfocused->text(), "");
}

TEST(TextInput, MultiLineTakesEnterAndMovesBetweenLines) {
    auto input = focused(TextInput::Mode::MultiLine);
    input->handle_event(typed("one"));
    EXPECT_EQ(input->handle_event(key(Qt::Key_Return)), host::EventResult::Handled);
    input->handle_event(typed("two"));
    EXPECT_EQ(input->text(), "one\ntwo");
    // The line break sits at index 3, so carets 0 to 3 are on the first line and 4 to 7 on the
    // second. The checks are ranges because the column reached depends on the font's letter
    // widths.
    input->handle_event(key(Qt::Key_Up));
    EXPECT_LE(input->caret(), 3);
    input->handle_event(key(Qt::Key_Down));
    EXPECT_GE(input->caret(), 4);
}

TEST(TextInput, SingleLineFlattensPastedLines) {
    auto input = focused();
    // A "\r\n" pair counts as one break and becomes one space, not two.
    input->insert("first\r\nsecond\nthird");
    EXPECT_EQ(input->text(), "first second third");
}

TEST(TextInput, ClipboardCopyCutPaste) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto input = focused();
    input->set_text("copy me");
    input->handle_event(key(Qt::Key_A, Qt::ControlModifier));
    input->handle_event(key(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(clipboard->text(), "copy me");
    // The cut reuses the selection made for the copy, so copying must leave it in place.
    input->handle_event(key(Qt::Key_X, Qt::ControlModifier));
    EXPECT_EQ(input->text(), "");
    input->handle_event(key(Qt::Key_V, Qt::ControlModifier));
    input->handle_event(key(Qt::Key_V, Qt::ControlModifier));
    EXPECT_EQ(input->text(), "copy mecopy me");
    // Reading the flag clears it: the first call reports all the edits so far, and the second
    // finds nothing new.
    EXPECT_TRUE(input->take_changed());
    EXPECT_FALSE(input->take_changed());
}

TEST(TextInput, PasswordsAreNeverCopiedNorExposed) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text is placed first, so that a copy which should not happen would show as a change.
    clipboard->setText("before");
    auto input = focused();
    input->set_obscured(true);
    input->set_text("secret");
    input->select_all();
    input->handle_event(key(Qt::Key_C, Qt::ControlModifier));
    // A refused cut must also keep the text; otherwise the password would be deleted with no copy
    // to paste back.
    input->handle_event(key(Qt::Key_X, Qt::ControlModifier));
    EXPECT_EQ(clipboard->text(), "before");
    EXPECT_EQ(input->text(), "secret");
    // The clipboard is not the only way out: input methods, accessibility clients and the drawn
    // text must not receive the password either.
    EXPECT_EQ(input->input_method_query(Qt::ImSurroundingText).toString(), "");
    EXPECT_EQ(input->accessibility()->description, "");
    EXPECT_FALSE(input->accessibility()->value);
    host::RecordingCanvas canvas;
    input->draw(canvas, host::Theme::dark());
    EXPECT_FALSE(canvas.has_text("secret"));
}

TEST(TextInput, InputMethodCompositionAndCommit) {
    auto input = focused();
    input->set_text("ab");
    // The first field is committed text and the second is the composition still being typed. A
    // composition is drawn at the caret but stays out of text() until a commit arrives.
    input->handle_event(host::TextEvent{{}, "ni"});
    EXPECT_EQ(input->text(), "ab");
    EXPECT_EQ(input->preedit(), "ni");
    host::RecordingCanvas canvas;
    input->draw(canvas, host::Theme::dark());
    EXPECT_TRUE(canvas.has_text("abni"));
    // The three bytes are one character in UTF-8; committing it replaces the composition "ni"
    // instead of following it.
    input->handle_event(host::TextEvent{QString::fromUtf8("\xE4\xBD\xA0"), {}});
    EXPECT_EQ(input->text(), QString::fromUtf8("ab\xE4\xBD\xA0"));
    EXPECT_EQ(input->preedit(), "");
    EXPECT_EQ(TextInput::focused_input(), input.get());
    const QRectF cursor = input->input_method_query(Qt::ImCursorRectangle).toRectF();
    // The rectangle is in the same coordinates as bounds(). The margin of 2 allows for a caret
    // that touches the edge.
    EXPECT_TRUE(input->bounds().adjusted(-2, -2, 2, 2).contains(cursor)) << cursor.x();
    EXPECT_TRUE(input->input_method_query(Qt::ImEnabled).toBool());
}

TEST(TextInput, LosingFocusDropsSelectionAndComposition) {
    auto input = focused();
    input->set_text("hello");
    input->select_all();
    input->handle_event(host::TextEvent{{}, "x"});
    input->set_focused(false);
    EXPECT_FALSE(input->has_selection());
    EXPECT_EQ(input->preedit(), "");
    // The focused input is recorded for the whole class, so losing focus has to clear that record
    // too.
    EXPECT_EQ(TextInput::focused_input(), nullptr);
    EXPECT_FALSE(input->next_wake().has_value());  // no caret blink when unfocused
}

TEST(TextInput, PointerPlacesCaretAndSelectsWords) {
    // Built without focus, so that the press itself has to give it.
    auto input = std::make_unique<TextInput>();
    input->apply_layout(QRectF(10, 10, 300, 32));
    input->set_text("alpha beta");
    host::PointerEvent down;
    down.kind = host::PointerEvent::Kind::Down;
    down.button = Qt::LeftButton;
    // The input spans x from 10 to 310. A press at 15 falls before the middle of the first letter
    // and gives caret 0; one at 305 lies past the text and gives its length, 10.
    down.position = QPointF(15, 20);
    EXPECT_EQ(input->handle_event(down), host::EventResult::Handled);
    EXPECT_TRUE(input->is_focused());
    EXPECT_EQ(input->caret(), 0);
    down.position = QPointF(305, 20);
    input->handle_event(down);
    EXPECT_EQ(input->caret(), 10);
    down.clicks = 2;
    down.position = QPointF(14, 20);
    input->handle_event(down);
    EXPECT_EQ(input->selected_text(), "alpha");
    down.clicks = 1;
    down.position = QPointF(400, 20);  // outside: the owner decides about focus
    EXPECT_EQ(input->handle_event(down), host::EventResult::Ignored);
}

TEST(TextInput, DrawsPlaceholderOnlyWhenEmpty) {
    auto input = std::make_unique<TextInput>(TextInput::Mode::SingleLine, "Search");
    input->apply_layout(QRectF(0, 0, 200, 32));
    host::RecordingCanvas empty;
    input->draw(empty, host::Theme::dark());
    EXPECT_TRUE(empty.has_text("Search"));
    // No open clip means that drawing undid each clip it set, so later widgets are not cut off.
    EXPECT_EQ(empty.open_clips(), 0);
    input->set_text("query");
    host::RecordingCanvas filled;
    input->draw(filled, host::Theme::dark());
    EXPECT_FALSE(filled.has_text("Search"));
    EXPECT_TRUE(filled.has_text("query"));
}

TEST(TextInput, RespectsMaximumLength) {
    auto input = focused();
    input->set_max_length(4);
    // Text that is too long is cut to what fits, not refused: "abcdef" keeps its first four
    // characters.
    input->insert("abcdef");
    EXPECT_EQ(input->text(), "abcd");
    input->handle_event(typed("x"));
    EXPECT_EQ(input->text(), "abcd");
}

}  // namespace

namespace {

// Gives the window a root that draws nothing. The input is never added to it, so the window cannot
// find the input by searching its own widgets.
class Root : public host::Widget {
  public:
    void draw(host::Canvas&, const host::Theme&) override {}
};

TEST(TextInput, WindowAnswersInputMethodsForTheFocusedInput) {
    host::HostWindow window(std::make_unique<Root>(), nullptr, host::Theme::dark());
    // The queries go through the QWidget base class, the way Qt itself makes them.
    const QWidget& widget = window;
    EXPECT_FALSE(widget.inputMethodQuery(Qt::ImEnabled).toBool());
    auto input = std::make_unique<TextInput>();
    input->apply_layout(QRectF(40, 50, 200, 32));
    input->set_focused(true);
    input->insert("hello");
    EXPECT_TRUE(widget.inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(widget.inputMethodQuery(Qt::ImSurroundingText).toString(), "hello");
    EXPECT_EQ(widget.inputMethodQuery(Qt::ImCursorPosition).toInt(), 5);
    const QRectF caret = widget.inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_TRUE(QRectF(40, 50, 200, 32).contains(caret.center()));
    input.reset();  // a destroyed input is never asked again
    EXPECT_FALSE(widget.inputMethodQuery(Qt::ImEnabled).toBool());
}

}  // namespace
