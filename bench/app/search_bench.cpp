// The search catalogue at 100,000 messages: a full rebuild, ranked queries
// (goal: p95 under 20 ms) and an update that changed nothing (goal: 0.1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "app/search/search_publisher.h"

using namespace mail;

namespace {

// Generates one repeatable mailbox and times the catalogue that SearchPublisher derives from it.
// mailbox() builds the messages once and built_publisher() indexes them once, and the query and
// unchanged-refresh benchmarks share that pair. The rebuild benchmark works on its own copy with
// its own publisher, because it changes the collection's revision.
constexpr int kMessages = 100000;

const QStringList kWords = {"budget",  "meeting",  "invoice", "holiday", "report", "review",
                            "project", "release",  "party",   "résumé",  "café",   "deadline",
                            "travel",  "contract", "design",  "update",  "lunch",  "garden"};

QString word(int n) {
    return kWords[n % kWords.size()];
}

const MessageCollection& mailbox() {
    static const MessageCollection box = [] {
        MessageCollection m;
        m.messages.reserve(kMessages);
        for (int i = 0; i < kMessages; ++i) {
            MailMessage msg;
            msg.message_id = QString("<b%1@example.com>").arg(i);
            msg.id = stable_message_id(msg.message_id);
            msg.from = MailAddress::make(QString("Person %1").arg(i % 997),
                                         QString("p%1@example.com").arg(i % 997));
            // For i = 20 the words are kWords[20 % 18] and kWords[20 / 7], both "invoice", so the
            // subject reads "invoice invoice number 20". The differing divisors vary the word
            // pairs between messages.
            msg.subject = QString("%1 %2 number %3").arg(word(i), word(i / 7)).arg(i);
            msg.body = QString("Hello, about the %1 and the %2: see item %3. Regards.\n")
                           .arg(word(i / 3), word(i / 11))
                           .arg(i)
                           .repeated(4);
            msg.labels = {word(i / 13)};
            // A remainder of 5 is folded into role 0, so the messages use the numeric roles 0, 1,
            // 2, 3, 4 and 6.
            msg.folder = FolderRole(i % 7 == 5 ? 0 : i % 7);
            m.messages.push_back(std::move(msg));
        }
        return m;
    }();
    return box;
}

SearchPublisher& built_publisher() {
    static SearchPublisher publisher;
    // A static initialiser runs once, so the first call fills the catalogue and later calls return
    // it ready.
    static const bool built = publisher.refresh(mailbox()).ok();
    (void)built;
    return publisher;
}

void BM_SearchFullRebuild(benchmark::State& state) {
    MessageCollection box = mailbox();
    // The publisher starts empty, and the single iteration keeps it so: a second pass would
    // refresh a catalogue already filled.
    SearchPublisher publisher;
    for (auto _ : state) {
        box.renew_revision();
        benchmark::DoNotOptimize(publisher.refresh(box).ok());
    }
    state.counters["entries"] = double(publisher.catalog()->statistics().entries);
}
BENCHMARK(BM_SearchFullRebuild)->Unit(benchmark::kMillisecond)->Iterations(1);

// Whole words, prefixes as typed, substrings, no match and hostile text; the
// p95 of all of them is reported as a counter.
void BM_SearchQuery(benchmark::State& state) {
    auto& catalog = *built_publisher().catalog();
    const QStringList queries = {"budget",      "budg",        "udge",    "resume review",
                                 "person 42",   "number 9999", "zzzz",    "cafe lunch",
                                 "\"*NEAR(AND", "p1@example",  "regards", "the"};
    std::vector<double> ms;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // With -1, 120 iterations walk the 12 queries ten times. Otherwise the argument is the
        // index itself, so DenseRange has to end at the last query.
        const int index = state.range(0) < 0 ? int(i++ % queries.size()) : int(state.range(0));
        auto page = catalog.query(queries[index], 0, 20);
        benchmark::DoNotOptimize(page.ok());
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    // 120 samples give index 114, the 115th smallest time, which leaves five slower ones.
    state.counters["p95_ms"] = ms.empty() ? 0.0 : ms[std::size_t(ms.size() * 0.95)];
}
// -1 mixes every query; 0 to 11 runs one of them, to see which is slow.
BENCHMARK(BM_SearchQuery)->Unit(benchmark::kMillisecond)->Iterations(120)->DenseRange(-1, 11);

void BM_SearchUnchangedRefresh(benchmark::State& state) {
    SearchPublisher& publisher = built_publisher();
    for (auto _ : state)
        benchmark::DoNotOptimize(publisher.refresh(mailbox()).ok());
}
BENCHMARK(BM_SearchUnchangedRefresh);

}  // namespace

BENCHMARK_MAIN();
