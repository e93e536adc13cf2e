// Builds a mail document of 100,000 messages (each read, starred, foldered and
// present, every tenth with a label) in a temporary folder once, then measures:
//   BM_Open            opening it from disk (records are read when asked for)
//   BM_OneTransaction  one SetRead action, committed to disk
//   BM_Overlay/N       overlay of the document onto a collection of N messages
//   BM_OverlayInMemory/N  the same over a replica held wholly in memory
//   BM_OverlayChanges  after one star on a 100,000-message collection overlaid
//                      once: the overlay of only what changed (the window's
//                      reconcile after a click)
//   BM_OpenAndOverlay  opening it and laying it over all 100,000 messages, with
//                      the records held in memory afterwards as a counter
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench_messages.h"
#include "host/core/document/persist.h"
#include "store/doc.h"

namespace {

constexpr int kMessages = 100000;
// Must divide kMessages evenly: the quotient, 10, is the step BM_Overlay uses to spread its sample
// over the whole document.
constexpr int kOverlayMessages = 10000;

using bench::make_message;

struct Fixture {
    // Declared before store so that it is destroyed after it: the store closes before the folder
    // is removed.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<host::persist::Store> store;

    Fixture() {
        path = dir.filePath("mail-document.sqlite3");
        auto opened = host::persist::open(path);
        if (!opened) std::abort();
        store = std::move(opened.value());
        auto& doc = store->document();
        const auto start = std::chrono::steady_clock::now();
        // Commits ten batches of 10,000, each in its own transaction. kMessages has to stay a
        // multiple of the batch size, or the last batch would run past it.
        for (int batch = 0; batch < kMessages; batch += 10000) {
            auto tx = doc.transaction();
            for (int i = batch; i < batch + 10000; ++i) {
                const auto m = make_message(i);
                (void)mail::record_server_state(doc, m);
                if (i % 10 == 0) (void)mail::add_label(doc, mail::message_key(m.id), "label");
            }
            if (!tx.commit()) std::abort();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "built a document of %d messages in %.2f s\n", kMessages, seconds);
    }
};

// The static is built on the first call and shared from then on, so changes made by one benchmark
// remain for the next.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Open(benchmark::State& state) {
    const QString path = fixture().path;
    for (auto _ : state) {
        // Closing waits for the check of the whole file that opening starts on
        // another thread; only opening is timed.
        const auto start = std::chrono::steady_clock::now();
        auto opened = host::persist::open(path);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!opened) state.SkipWithError(opened.error().toUtf8().constData());
        benchmark::DoNotOptimize(opened);
    }
    state.counters["messages"] = kMessages;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_OneTransaction(benchmark::State& state) {
    auto& doc = fixture().store->document();
    const QString key = mail::message_key(make_message(42).id);
    bool read = false;
    for (auto _ : state) {
        // Flipping the value makes each action differ from the one before, so every iteration has
        // a change to write.
        read = !read;
        auto status = mail::apply_mail_action(doc, mail::action::SetRead{{key}, read});
        if (!status) state.SkipWithError(status.error().toUtf8().constData());
    }
}
BENCHMARK(BM_OneTransaction)->Unit(benchmark::kMillisecond);

// N messages spread over the document, whose read state the server reports
// the other way round: overlay has work to do.
mail::MessageCollection collection_of(int n) {
    mail::MessageCollection out;
    for (int i = 0; i < n; ++i) {
        auto m = make_message(int(std::int64_t(i) * kMessages / n));
        m.read = !m.read;
        out.messages.push_back(std::move(m));
    }
    return out;
}

void BM_Overlay(benchmark::State& state) {
    auto& doc = fixture().store->document();
    const int n = int(state.range(0));
    const mail::MessageCollection pristine = collection_of(n);
    for (auto _ : state) {
        mail::MessageCollection collection = pristine;
        // Only the overlay itself is timed, not copying the collection.
        const auto start = std::chrono::steady_clock::now();
        mail::overlay(doc, collection);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(collection.revision);
    }
    state.counters["messages"] = n;
}
BENCHMARK(BM_Overlay)
    ->Arg(50)
    ->Arg(kOverlayMessages)
    ->Arg(kMessages)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The same over a replica held wholly in memory, as the document was before it
// was read on demand: the yardstick for BM_Overlay.
void BM_OverlayInMemory(benchmark::State& state) {
    static host::crdt::Document* memory = [] {
        auto* doc = new host::crdt::Document(fixture().store->document().actor());
        if (!doc->merge(fixture().store->document().state())) std::abort();
        return doc;
    }();
    const mail::MessageCollection pristine = collection_of(int(state.range(0)));
    for (auto _ : state) {
        mail::MessageCollection collection = pristine;
        const auto start = std::chrono::steady_clock::now();
        mail::overlay(*memory, collection);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(collection.revision);
    }
    state.counters["messages"] = double(state.range(0));
}
BENCHMARK(BM_OverlayInMemory)
    ->Arg(kOverlayMessages)
    ->Arg(kMessages)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_OverlayChanges(benchmark::State& state) {
    auto& doc = fixture().store->document();
    mail::MessageCollection collection = collection_of(kMessages);
    collection.inserted_ = {};
    mail::overlay(doc, collection);
    bool starred = false;
    int i = 0;
    for (auto _ : state) {
        starred = !starred;
        const QString key = mail::message_key(make_message(i++ * 7919 % kMessages).id);
        const std::uint64_t journal = doc.journal().revision();
        if (!mail::apply_mail_action(doc, mail::action::SetStarred{{key}, starred})) std::abort();
        const auto start = std::chrono::steady_clock::now();
        if (!mail::overlay_changes(doc, collection, journal)) {
            state.SkipWithError("the journal could not tell what changed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(collection.revision);
    }
    state.counters["messages"] = kMessages;
}
BENCHMARK(BM_OverlayChanges)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_OpenAndOverlay(benchmark::State& state) {
    const QString path = fixture().path;
    const mail::MessageCollection pristine = collection_of(kMessages);
    std::size_t cached = 0;
    for (auto _ : state) {
        mail::MessageCollection collection = pristine;
        const auto start = std::chrono::steady_clock::now();
        auto opened = host::persist::open(path);
        if (!opened) {
            state.SkipWithError(opened.error().toUtf8().constData());
            break;
        }
        mail::overlay(opened.value()->document(), collection);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cached = opened.value()->document().cached_records();
        benchmark::DoNotOptimize(collection.revision);
    }
    state.counters["messages"] = kMessages;
    state.counters["records_in_memory"] = double(cached);
}
BENCHMARK(BM_OpenAndOverlay)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Builds the document before any benchmark runs, but after the argument check, so a mistyped
    // flag exits without waiting for the build.
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
