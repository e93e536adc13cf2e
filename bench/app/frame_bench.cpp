// Layout and drawing cost of one frame of the wide scene on the sample mailbox.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QPainter>

#include "app/entry.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"
#include "host/ui/window.h"

namespace {

void BM_WideSceneFrame(benchmark::State& state) {
    auto app = mail::create_scene_widget({QString("wide"), {}});
    host::crdt::Document doc;
    const QSize size(1280, 800);
    host::render_settled_frame(*app, &doc, size, host::Theme::dark());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        app->request_layout();
        app->apply_layout(QRectF(QPointF(0, 0), QSizeF(size)));
        QPainter painter(&image);
        host::PainterCanvas canvas(painter);
        app->draw(canvas, host::Theme::dark());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_WideSceneFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
