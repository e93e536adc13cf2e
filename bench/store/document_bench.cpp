// Builds a mail document of 100,000 messages (each read, starred, foldered and
// present, every tenth with a label) in a temporary folder once, then measures:
//   BM_Open            opening it from disk (SQLite, loading every record)
//   BM_OneTransaction  one SetRead action, committed to disk
//   BM_Overlay         overlay of the document onto a collection of 10,000 messages
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "host/core/document/persist.h"
#include "store/doc.h"

namespace {

constexpr int kMessages = 100000;
// Must divide kMessages evenly: the quotient, 10, is the step BM_Overlay uses to spread its sample
// over the whole document.
constexpr int kOverlayMessages = 10000;

// Depends on i alone, so a benchmark can rebuild a stored message and get the same ID without
// looking it up. For i = 42 the message is read, starred and in the first folder role.
mail::MailMessage make_message(int i) {
    mail::MailMessage m;
    m.message_id = QString("<%1@bench.example>").arg(i);
    m.id = mail::stable_message_id(m.message_id);
    m.subject = QString("Message %1").arg(i);
    m.date = 28000000 + i;
    m.read = i % 3 == 0;
    m.starred = i % 7 == 0;
    m.folder = mail::kFolderRoles[std::size_t(i % 7)];
    return m;
}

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

// Opens a second store on the same file while the fixture's own stays open. Each opened store is
// destroyed inside the loop, so closing it is timed too.
void BM_Open(benchmark::State& state) {
    const QString path = fixture().path;
    for (auto _ : state) {
        auto opened = host::persist::open(path);
        if (!opened) state.SkipWithError(opened.error().toUtf8().constData());
        benchmark::DoNotOptimize(opened);
    }
    state.counters["messages"] = kMessages;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(5);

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

void BM_Overlay(benchmark::State& state) {
    auto& doc = fixture().store->document();
    mail::MessageCollection pristine;
    for (int i = 0; i < kOverlayMessages; ++i) {
        // Takes every tenth message, so i = 3 gives message 30. Message 42, which
        // BM_OneTransaction toggles, is never in the sample.
        auto m = make_message(i * (kMessages / kOverlayMessages));
        m.read = !m.read;  // the server disagrees: overlay has work to do
        pristine.messages.push_back(std::move(m));
    }
    for (auto _ : state) {
        // A fresh copy each time, because overlay changes the collection and a second pass over it
        // would find the differences already settled.
        mail::MessageCollection collection = pristine;
        // Only the overlay itself is timed, not copying the collection.
        const auto start = std::chrono::steady_clock::now();
        mail::overlay(doc, collection);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(collection.revision);
    }
    state.counters["messages"] = kOverlayMessages;
}
// UseManualTime makes the benchmark report the times set in the loop; without it the copying would
// count as well.
BENCHMARK(BM_Overlay)->Unit(benchmark::kMillisecond)->UseManualTime();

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
