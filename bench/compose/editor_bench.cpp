// The rich-text editor on a long document: typing one character at the end of
// 5,000 lines with the relayout and redraw it causes (target: median under
// 4 ms), and both exports of the same document (target: under 10 ms).
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QPainter>

#include "host/ui/canvas.h"
#include "views/wysiwyg/rich_text_editor.h"

namespace {

constexpr int kLines = 5000;

// Paragraphs with marks and a link, list runs and quotes, like real mail.
void fill(mail::RichTextEditor& editor) {
    QString text;
    for (int i = 0; i < kLines; ++i)
        text +=
            QString("Line %1 of a long message, with enough words to wrap now and then.\n").arg(i);
    editor.set_plain_text(text);
    for (std::size_t b = 0; b < std::size_t(kLines); b += 7) {
        editor.set_caret({b, 0});
        editor.set_caret({b, 10}, true);
        editor.toggle_mark(b % 2);
        if (b % 21 == 0) editor.insert_link("https://example.com/" + QString::number(b));
        editor.set_caret({b + 1, 0});
        editor.set_block_kind(
            mail::BlockKind::of(b % 3 == 0 ? mail::BlockType::Bullet : mail::BlockType::Numbered));
    }
    editor.set_caret({std::size_t(kLines), 0});
}

void BM_TypeAtEndOf5000Lines(benchmark::State& state) {
    mail::RichTextEditor editor;
    editor.set_bounds({0, 0, 700, 600});
    fill(editor);
    editor.set_focused(true);
    const host::Theme theme = host::Theme::dark();
    QImage image(700, 600, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        host::PainterCanvas canvas(painter);
        editor.draw(canvas, theme);  // the first layout of every block is not typing
    }
    for (auto _ : state) {
        editor.handle_key(host::KeyEvent{true, 0, "a", {}});
        QPainter painter(&image);
        host::PainterCanvas canvas(painter);
        editor.draw(canvas, theme);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_TypeAtEndOf5000Lines)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_ExportHtmlAndText5000Lines(benchmark::State& state) {
    mail::RichTextEditor editor;
    fill(editor);
    for (auto _ : state) {
        const QString html = editor.to_html();
        const QString text = editor.to_plain_text();
        benchmark::DoNotOptimize(html.size() + text.size());
    }
}
BENCHMARK(BM_ExportHtmlAndText5000Lines)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
