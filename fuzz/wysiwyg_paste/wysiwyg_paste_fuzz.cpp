// HTML pasted into the compose panel's rich-text editor, as another program
// (or a hostile web page) puts it on the clipboard. No input may crash or
// hang the editor, leave its caret outside the text, keep a link a reader
// cannot follow safely (javascript:, data:, file:), or add more text than the
// HTML held; undo must give back exactly the text from before the paste, and
// redo the pasted one. The result is laid out and drawn, and its own HTML
// pastes again.
//
// Input: one byte of flags, then the HTML.
//   bit 0: the editor already holds two paragraphs;
//   bit 1: all of it is selected (the paste replaces it);
//   bit 2: the caret is at the start of the second paragraph, not the end.
#include <QGuiApplication>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "host/ui/canvas.h"
#include "host/ui/theme.h"
#include "views/wysiwyg/rich_text_editor.h"

namespace {

// Every character pasted comes from a character of the HTML (entities only
// shrink), and every block pasted from a tag of at least three.
std::size_t char_count(const mail::RichTextEditor& editor) {
    std::size_t count = 0;
    for (const mail::RichBlock& block : editor.blocks())
        count += block.chars.size();
    return count;
}

void ignore_messages(QtMsgType, const QMessageLogContext&, const QString&) {}

bool safe_link(const QString& url) {
    return url.startsWith("https://", Qt::CaseInsensitive) ||
           url.startsWith("http://", Qt::CaseInsensitive) ||
           url.startsWith("mailto:", Qt::CaseInsensitive);
}

void check_editor(const mail::RichTextEditor& editor) {
    const auto& blocks = editor.blocks();
    if (blocks.empty()) std::abort();
    const mail::TextPosition caret = editor.caret();
    if (caret.block >= blocks.size() || caret.index > blocks[caret.block].chars.size())
        std::abort();
    for (const mail::RichBlock& block : blocks) {
        for (const QString& link : block.links)
            if (!safe_link(link)) std::abort();
        for (const mail::RichChar& c : block.chars)
            if (c.link >= int(block.links.size())) std::abort();
    }
}

void lay_out_and_draw(mail::RichTextEditor& editor) {
    editor.set_bounds(QRectF(0, 0, 320, 240));
    host::RecordingCanvas canvas;
    editor.draw(canvas, host::Theme::dark());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The editor lays out text with real fonts: it needs a GUI application,
    // and the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(ignore_messages);
    if (!QCoreApplication::instance()) new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const QString html =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    mail::RichTextEditor editor;
    if (flags & 1) editor.set_plain_text("First paragraph\nSecond one, with words");
    if (flags & 4) editor.set_caret({editor.blocks().size() - 1, 0});
    if (flags & 2) editor.select_all();
    const QString before = editor.to_plain_text();
    const std::size_t chars_before = char_count(editor);
    const std::size_t blocks_before = editor.blocks().size();
    editor.paste_html(html);
    check_editor(editor);
    const QString after = editor.to_plain_text();
    if (char_count(editor) > chars_before + std::size_t(html.size())) std::abort();
    if (editor.blocks().size() > blocks_before + std::size_t(html.size()) / 3 + 1) std::abort();
    lay_out_and_draw(editor);

    if (after != before) {
        editor.undo();
        if (editor.to_plain_text() != before) std::abort();
        editor.redo();
        if (editor.to_plain_text() != after) std::abort();
        check_editor(editor);
    }

    mail::RichTextEditor again;
    again.paste_html(editor.to_html());
    check_editor(again);
    lay_out_and_draw(again);
    return 0;
}
