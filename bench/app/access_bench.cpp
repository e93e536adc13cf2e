// Building the wide scene's accessibility tree, as the window does on every
// update while a screen reader listens. Target: well under 1 ms.
#include <benchmark/benchmark.h>
#include <QApplication>

#include "app/entry.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "host/ui/access/accessibility_bridge.h"
#include "host/ui/window.h"

namespace {

std::size_t count_nodes(const host::AccessNode& node) {
    std::size_t n = 1;
    for (const host::AccessNode& child : node.children)
        n += count_nodes(child);
    return n;
}

void BM_WideSceneAccessTree(benchmark::State& state) {
    auto app = mail::create_scene_widget({QString("wide"), {}});
    host::crdt::Document doc;
    host::render_settled_frame(*app, &doc, QSize(1280, 800), host::Theme::dark());
    std::size_t nodes = 0;
    for (auto _ : state) {
        auto tree = app->accessibility();
        nodes = count_nodes(*tree);
        benchmark::DoNotOptimize(tree);
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_WideSceneAccessTree)->Unit(benchmark::kMicrosecond);

// The same tree mirrored for Qt and compared with the previous frame's.
void BM_WideSceneBridgeRefresh(benchmark::State& state) {
    auto app = mail::create_scene_widget({QString("wide"), {}});
    host::crdt::Document doc;
    host::render_settled_frame(*app, &doc, QSize(1280, 800), host::Theme::dark());
    host::HostWindow window(std::move(app), &doc, host::Theme::dark());
    window.access_bridge().set_event_sink([](QAccessibleEvent*) {});
    window.access_bridge().refresh();
    for (auto _ : state)
        window.access_bridge().refresh();
}
BENCHMARK(BM_WideSceneBridgeRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
