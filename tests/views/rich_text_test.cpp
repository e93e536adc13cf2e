/*
 * Drives the rich text editor without a window and checks what comes out of it. Each test builds
 * its own editor, changes it through direct calls, key events, pastes or clicks, and then reads
 * back HTML, plain text, the blocks, the caret or the texts recorded by a canvas. Positions are
 * pairs of block index and character offset, and an operation acts on the caret or selection left
 * by the calls before it, so the order of calls matters. The system clipboard is the one place
 * where state passes between two editors.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "host/ui/canvas.h"
#include "views/wysiwyg/rich_text_editor.h"

namespace mail {
namespace {

// Code 0 with a text stands for plain typing; shortcuts and editing keys pass a Qt key code and
// leave the text empty.
host::KeyEvent key(int code, Qt::KeyboardModifiers modifiers = {}, QString text = {}) {
    return host::KeyEvent{true, code, std::move(text), modifiers};
}

// Sends one event per UTF-16 unit, so a character such as an emoji would arrive as two surrogate
// halves. Text of that sort goes through handle_text instead.
void type(RichTextEditor& editor, const QString& text) {
    for (QChar c : text)
        editor.handle_key(key(0, {}, QString(c)));
}

// Tests that send keys call this first; those that call the editing methods directly do without
// it. It returns the editor it was given, not a copy.
RichTextEditor& focused(RichTextEditor& editor) {
    editor.set_bounds({0, 0, 400, 300});
    editor.set_focused(true);
    return editor;
}

// With nothing selected, a toggled mark applies to the next character inserted. Mark 0 comes out
// as bold and mark 1 as italic, and bold ends up innermost although it was switched on first.
TEST(RichTextExport, MarksNestBoldInsideItalicInsideTheParagraph) {
    RichTextEditor editor;
    editor.toggle_mark(0);
    editor.toggle_mark(1);
    editor.insert_char(U'x');
    EXPECT_EQ(editor.to_html(), "<p><i><b>x</b></i></p>");
    EXPECT_EQ(editor.to_plain_text(), "x");
}

// A link inserted over a selection keeps the selected text as its label and exports it underlined.
// Quotes need escaping in the URL, since a bare one would end the href attribute.
TEST(RichTextExport, TextAndLinkUrlsAreEscaped) {
    RichTextEditor editor;
    editor.insert_text("a<b&c");
    editor.select_all();
    editor.insert_link(R"(https://x.test/?q="1"&r=<2>)");
    EXPECT_EQ(editor.to_html(),
              "<p><a href=\"https://x.test/?q=&quot;1&quot;&amp;r=&lt;2&gt;\"><u>a&lt;b&amp;c</u>"
              "</a></p>");
}

TEST(RichTextExport, ListsRunsAndTheDocumentWideNumbering) {
    RichTextEditor editor;
    editor.set_plain_text("one\ntwo\nbetween\nthree");
    for (std::size_t b : {0u, 1u, 3u}) {
        editor.set_caret({b, 0});
        editor.set_block_kind(BlockKind::of(BlockType::Bullet));
    }
    EXPECT_EQ(editor.to_html(),
              "<ul><li>one</li><li>two</li></ul><p>between</p><ul><li>three</li></ul>");
    // Setting a different kind converts the block in place; only setting the kind it already has
    // turns it back into a paragraph.
    for (std::size_t b : {0u, 1u, 3u}) {
        editor.set_caret({b, 0});
        editor.set_block_kind(BlockKind::of(BlockType::Numbered));
    }
    EXPECT_EQ(editor.to_html(),
              "<ol><li>one</li><li>two</li></ol><p>between</p><ol><li>three</li></ol>");
    // Plain text counts numbered items through the whole document.
    EXPECT_EQ(editor.to_plain_text(), "1. one\n2. two\nbetween\n3. three");
}

TEST(RichTextExport, HeadingLevelsQuotesAndEmptyEditor) {
    RichTextEditor editor;
    EXPECT_EQ(editor.to_html(), "<p></p>");
    // The "> " prefix is taken off the text and kept as the block's kind, then written again by
    // the plain text export.
    editor.set_plain_text("> quoted\nplain");
    EXPECT_EQ(editor.blocks()[0].kind, BlockKind::of(BlockType::Quote));
    EXPECT_EQ(editor.to_html(), "<blockquote>quoted</blockquote><p>plain</p>");
    EXPECT_EQ(editor.to_plain_text(), "> quoted\nplain");
    editor.set_caret({1, 0});
    editor.set_block_kind(BlockKind::heading(1));
    EXPECT_EQ(editor.to_html(), "<blockquote>quoted</blockquote><h1>plain</h1>");
    editor.set_block_kind(BlockKind::heading(2));
    EXPECT_EQ(editor.current_kind(), BlockKind::heading(2));
    editor.set_block_kind(BlockKind::heading(2));
    EXPECT_EQ(editor.current_kind(), BlockKind::paragraph()) << "the same kind again toggles off";
    // A block built by hand can carry a level beyond those exported: level 5 is written as h3.
    std::vector<RichBlock> odd(1);
    odd[0].kind = BlockKind::heading(5);
    EXPECT_EQ(to_html(odd), "<h3></h3>");
}

TEST(RichTextEditing, EnterOnAnEmptyBulletLeavesTheList) {
    RichTextEditor editor;
    focused(editor);
    editor.set_block_kind(BlockKind::of(BlockType::Bullet));
    type(editor, "item");
    // Return after "item" opens a second bullet. The next Return finds that bullet empty and turns
    // it into a paragraph in place, so the count stays at two.
    editor.handle_key(key(Qt::Key_Return));
    EXPECT_EQ(editor.blocks().size(), 2u);
    EXPECT_EQ(editor.current_kind(), BlockKind::of(BlockType::Bullet));
    editor.handle_key(key(Qt::Key_Return));
    EXPECT_EQ(editor.blocks().size(), 2u);
    EXPECT_EQ(editor.current_kind(), BlockKind::paragraph());
}

TEST(RichTextEditing, EnterSplitsAndBackspaceJoinsKeepingLinks) {
    RichTextEditor editor;
    focused(editor);
    editor.insert_text("ab");
    editor.select_all();
    editor.insert_link("https://a.test");
    editor.set_caret({0, 1});
    editor.handle_key(key(Qt::Key_Return));
    ASSERT_EQ(editor.blocks().size(), 2u);
    EXPECT_EQ(editor.to_html(),
              "<p><a href=\"https://a.test\"><u>a</u></a></p><p><a href=\"https://a.test\"><u>b</u>"
              "</a></p>");
    // The caret is at the start of the second block after the split, so Backspace joins the blocks
    // and leaves the caret at the seam, offset 1. Both halves carry the same URL and export as one
    // link again.
    editor.handle_key(key(Qt::Key_Backspace));
    ASSERT_EQ(editor.blocks().size(), 1u);
    EXPECT_EQ(editor.caret(), (TextPosition{0, 1}));
    EXPECT_EQ(editor.to_html(), "<p><a href=\"https://a.test\"><u>ab</u></a></p>");
}

TEST(RichTextEditing, BackspaceAtTheStartOfTheDocumentDoesNothing) {
    RichTextEditor editor;
    editor.set_plain_text("abc");
    editor.set_caret({0, 0});
    editor.backspace();
    EXPECT_EQ(editor.to_plain_text(), "abc");
}

TEST(RichTextEditing, ControlCharactersInTypedTextAreIgnored) {
    RichTextEditor editor;
    focused(editor);
    // One control character rejects the whole text: the "a" and "b" around the newline are not
    // inserted either.
    EXPECT_FALSE(editor.handle_key(key(0, {}, "a\nb")));
    EXPECT_FALSE(editor.has_text());
    editor.handle_text({"é😀", {}});
    EXPECT_EQ(editor.to_plain_text(), "é😀");
    EXPECT_EQ(editor.blocks()[0].chars.size(), 2u) << "characters are scalar values, not UTF-16";
}

TEST(RichTextEditing, SelectionAcrossBlocksDeletesToOneBlock) {
    RichTextEditor editor;
    editor.set_plain_text("first\nmiddle\nlast");
    editor.set_caret({0, 2});
    // Passing true extends the selection from the earlier caret. What remains is "fi" from the
    // first block and "st" from the last, with the caret at the earlier end.
    editor.set_caret({2, 2}, true);
    EXPECT_TRUE(editor.delete_selection());
    EXPECT_EQ(editor.to_plain_text(), "fist");
    EXPECT_EQ(editor.caret(), (TextPosition{0, 2}));
}

TEST(RichTextEditing, ToggleMarkOnAMixedSelectionSetsItEverywhere) {
    RichTextEditor editor;
    editor.insert_text("ab");
    editor.set_caret({0, 0});
    editor.set_caret({0, 1}, true);
    editor.toggle_mark(0);
    editor.select_all();
    // Only "a" is bold here, and a mixed selection reports the mark as off. The first toggle
    // therefore makes both letters bold, and the second clears both.
    EXPECT_FALSE(editor.active_marks()[0]);
    editor.toggle_mark(0);
    EXPECT_TRUE(editor.active_marks()[0]);
    editor.toggle_mark(0);
    EXPECT_EQ(editor.to_html(), "<p>ab</p>");
}

TEST(RichTextEditing, UndoTakesBackARunOfTypingAndRedoReplaysIt) {
    RichTextEditor editor;
    focused(editor);
    type(editor, "hello");
    editor.handle_key(key(Qt::Key_Return));
    type(editor, "world");
    // The history holds three steps: "hello", the Return and "world". This undo takes back all
    // five letters of "world" but leaves the empty block; the next one removes the split.
    // Ctrl+Shift+Z and Ctrl+Y both redo, one step each.
    editor.handle_key(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(editor.to_plain_text(), "hello\n");
    editor.handle_key(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(editor.to_plain_text(), "hello");
    editor.handle_key(key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    editor.handle_key(key(Qt::Key_Y, Qt::ControlModifier));
    EXPECT_EQ(editor.to_plain_text(), "hello\nworld");
}

TEST(RichTextEditing, DeleteRemovesTheNextCharacterAcrossBlocks) {
    RichTextEditor editor;
    focused(editor);
    editor.set_plain_text("ab\ncd");
    editor.set_caret({0, 2});
    editor.handle_key(key(Qt::Key_Delete));
    EXPECT_EQ(editor.to_plain_text(), "abcd");
}

TEST(RichTextPaste, PlainTextKeepsItsLinesAroundTheCaret) {
    RichTextEditor editor;
    editor.set_plain_text("head tail");
    editor.set_caret({0, 5});
    // The first pasted line joins the text before the caret and the last one joins the text after
    // it. "\r\n" counts as one break, and the trailing space survives, so the caret lands after
    // the six characters of "three ".
    editor.paste_text("one\r\ntwo\nthree ");
    EXPECT_EQ(editor.to_plain_text(), "head one\ntwo\nthree tail");
    EXPECT_EQ(editor.caret(), (TextPosition{2, 6}));
}

TEST(RichTextPaste, HtmlFromAnotherProgramBecomesOurBlocksAndMarks) {
    RichTextEditor editor;
    // Foreign tags map to the nearest kind the editor has: em becomes italic and h4 becomes h3. A
    // javascript: link loses its target but keeps its text.
    editor.paste_html(
        "<h1>Title</h1><p>Some <b>bold</b> and <em>it</em> with "
        "<a href=\"https://x.test\">a link</a> and <a href=\"javascript:alert(1)\">no link</a>"
        "</p><ul><li>one</li><li>two</li></ul><ol><li>first</li></ol>"
        "<blockquote>quoted</blockquote><h4>small</h4>");
    EXPECT_EQ(editor.to_html(),
              "<h1>Title</h1><p>Some <b>bold</b> and <i>it</i> with <a href=\"https://x.test\">"
              "<u>a link</u></a> and no link</p><ul><li>one</li><li>two</li></ul>"
              "<ol><li>first</li></ol><blockquote>quoted</blockquote><h3>small</h3>")
        << editor.to_html().toStdString();
}

TEST(RichTextPaste, HostileHtmlBecomesBoundedPlainBlocks) {
    RichTextEditor editor;
    // Script and style lose their contents as well as their tags, and the image leaves no empty
    // block behind.
    editor.paste_html(
        "<script>alert(1)</script><style>p{}</style><img src=http://x.test/a.png>"
        "<p>kept</p><p>also</p>");
    EXPECT_EQ(editor.to_plain_text(), "kept\nalso");
    EXPECT_EQ(editor.to_html(), "<p>kept</p><p>also</p>");

    RichTextEditor nested;
    QString deep;
    // Leaves 200,000 tags open. Handling that recursed once per level could exhaust the stack
    // here, yet the innermost text must still arrive.
    for (int i = 0; i < 100000; ++i)
        deep += "<div><b>";
    deep += "deep";
    nested.paste_html(deep);
    EXPECT_TRUE(nested.to_plain_text().contains("deep"));

    RichTextEditor huge;
    huge.paste_html("<p>" + QString(50 * 1024 * 1024, 'x') + "</p>");
    // A paste of 50 MiB is cut to at most 262144 UTF-16 units (256 × 1024) of plain text.
    EXPECT_LE(huge.to_plain_text().size(), 262144);
}

TEST(RichTextClipboard, CopyOffersHtmlAndTextAndPasteReadsHtmlFirst) {
    RichTextEditor editor;
    focused(editor);
    editor.toggle_mark(0);
    type(editor, "bold");
    editor.handle_key(key(Qt::Key_A, Qt::ControlModifier));
    editor.handle_key(key(Qt::Key_C, Qt::ControlModifier));
    // The clipboard owns this object, so it is read before anything else is copied.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "bold");
    EXPECT_EQ(data->html(), "<p><b>bold</b></p>");
    RichTextEditor other;
    focused(other);
    other.handle_key(key(Qt::Key_V, Qt::ControlModifier));
    EXPECT_EQ(other.to_plain_text(), "bold");
}

TEST(RichTextDrawing, NumbersRestartInTheGutterAndThePlaceholderShowsWhenEmpty) {
    RichTextEditor editor;
    editor.set_bounds({0, 0, 400, 400});
    host::RecordingCanvas empty;
    editor.draw(empty, host::Theme::dark());
    EXPECT_TRUE(empty.has_text(QString::fromUtf8("Write your message…")));

    editor.set_plain_text("a\nb\np\nc");
    for (std::size_t b : {0u, 1u, 3u}) {
        editor.set_caret({b, 0});
        editor.set_block_kind(BlockKind::of(BlockType::Numbered));
    }
    host::RecordingCanvas canvas;
    editor.draw(canvas, host::Theme::dark());
    const QStringList texts = canvas.texts();
    // "a" and "b" draw as 1 and 2, then the paragraph "p" ends the run and "c" draws as 1 again.
    // The plain text export differs: it would go on to 3.
    EXPECT_EQ(texts.count("1."), 2) << texts.join('|').toStdString();
    EXPECT_EQ(texts.count("2."), 1);
    // Every clip pushed while drawing has to be popped again, or it would cut off whatever is
    // drawn next on the same canvas.
    EXPECT_EQ(canvas.open_clips(), 0);
}

TEST(RichTextPointer, AClickPlacesTheCaretInTheNearestBlock) {
    RichTextEditor editor;
    editor.set_bounds({0, 0, 400, 400});
    editor.set_plain_text("first line\nsecond line");
    host::RecordingCanvas canvas;
    editor.draw(canvas, host::Theme::dark());
    EXPECT_TRUE(editor.pointer_pressed({13, 12}, false));
    EXPECT_TRUE(editor.focused());
    EXPECT_EQ(editor.caret(), (TextPosition{0, 0}));
    // Still inside the 400 by 400 bounds but below both lines, so the caret goes to offset 11, the
    // length of "second line". The click at x = 500 is outside the bounds and is not taken.
    editor.pointer_pressed({390, 395}, false);
    EXPECT_EQ(editor.caret(), (TextPosition{1, 11})) << "below the text: the last block's end";
    EXPECT_FALSE(editor.pointer_pressed({500, 10}, false));
}

}  // namespace
}  // namespace mail
