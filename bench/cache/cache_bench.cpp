// Fills a mail cache with 100,000 messages of one mailbox (in batches of 1,000,
// as a first synchronisation would) in a temporary folder once, then measures:
//   BM_Open          opening the cache at start: must not grow with the mailbox
//   BM_UpsertBatch   500 new headers and the mailbox state, one transaction
//   BM_FlagBatch     500 flag changes, one transaction (no index work)
//   BM_FirstPage     the newest 50 headers
//   BM_DeepPage      50 headers 90,000 down
//   BM_Counts        total and unread
//   BM_SearchRare    a word twenty messages hold
//   BM_SearchCommon  a word every message holds, newest 50
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "cache/mail_cache.h"

namespace {

using mail::cache::CachedHeader;
using mail::cache::MailCache;

// Fills one on-disk cache with generated headers and times opening, writing, paging, counting and
// searching it. fixture() creates the shared Fixture on first use, and the benchmarks call it
// before their timed loops, so the fill is not measured. The state carries over between
// benchmarks: BM_UpsertBatch adds messages and BM_FlagBatch changes flags, so whatever runs after
// them sees a larger, altered mailbox.
constexpr quint32 kMessages = 100000;
// The fill writes whole batches, so kMessages has to be a multiple of this or the last batch would
// run past it.
constexpr quint32 kBatch = 1000;
constexpr quint32 kWriteBatch = 500;

// The header depends on the uid alone, so a refill gives the same data. Dates rise by a minute per
// uid, which makes the highest uid the newest message.
CachedHeader make_header(quint32 uid) {
    CachedHeader h;
    h.uid = uid;
    h.seen = uid % 3 == 0;
    h.flags = h.seen ? "\\Seen" : "";
    h.internal_date = 1700000000 + std::int64_t(uid) * 60;
    h.size = 4000 + uid % 5000;
    // The remainder gives each team number to 20 of the 100,000 filled messages: team4242 belongs
    // to uids 4242, 9242 and so on up to 99242.
    h.subject = QString("Project update %1 for team%2").arg(uid).arg(uid % 5000);
    h.from = QString("Sender %1 <sender%1@example.org>").arg(uid % 700);
    h.to = "Reader <reader@example.org>";
    h.message_id = QString("<m%1@example.org>").arg(uid);
    h.snippet = "The numbers for this week are in, and they look better than expected";
    return h;
}

struct Fixture {
    // Declared before the cache so that it is destroyed after it: the cache closes its file before
    // the folder is removed.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<MailCache> cache;
    // First uid after the fill. It is not reset between runs, so BM_UpsertBatch inserts new
    // messages instead of overwriting its earlier ones.
    quint32 next_uid = kMessages + 1;

    Fixture() {
        path = dir.filePath("bench.sqlite3");
        auto opened = MailCache::open_file(path);
        if (!opened) std::abort();
        cache = std::move(opened).value();
        if (!cache->store_folders({{"INBOX", "INBOX", "/", "", "inbox"}})) std::abort();
        const auto start = std::chrono::steady_clock::now();
        for (quint32 first = 1; first <= kMessages; first += kBatch) {
            std::vector<CachedHeader> batch;
            for (quint32 uid = first; uid < first + kBatch; ++uid)
                batch.push_back(make_header(uid));
            // The middle value of the state is one past the batch's highest uid: 1001 after the
            // first batch, 100001 after the last, which equals next_uid.
            if (!cache->upsert_headers("INBOX", batch, {{1, first + kBatch, 0}})) std::abort();
        }
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "filled %u messages in %.1f s\n", kMessages, seconds);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Open(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // This is a second handle on the file while the fixture keeps its own open. It goes out of
        // scope in the same iteration, so closing it is timed as well.
        auto opened = MailCache::open_file(f.path);
        if (!opened || opened.value()->set_aside()) state.SkipWithError("reopen failed");
    }
}

void BM_UpsertBatch(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<CachedHeader> batch;
        for (quint32 i = 0; i < kWriteBatch; ++i)
            batch.push_back(make_header(f.next_uid++));
        // next_uid has already moved past the batch here: the first batch holds uids 100001 to
        // 100500 and the state gets 100501.
        if (!f.cache->upsert_headers("INBOX", batch, {{1, f.next_uid, 0}})) {
            state.SkipWithError("upsert failed");
        }
    }
}

void BM_FlagBatch(benchmark::State& state) {
    Fixture& f = fixture();
    quint64 modseq = 1;
    for (auto _ : state) {
        std::vector<mail::cache::FlagUpdate> updates;
        // Multiplying by 150 spreads the changes over uids 150 to 75000, all present since the
        // fill. The first pass uses modseq 2 to 501 and the next goes on from 502.
        for (quint32 uid = 1; uid <= kWriteBatch; ++uid)
            updates.push_back({uid * 150, "\\Seen \\Flagged", true, ++modseq});
        if (!f.cache->update_flags("INBOX", updates)) state.SkipWithError("flags failed");
    }
}

void page_at(benchmark::State& state, std::int64_t offset) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto page = f.cache->page("INBOX", offset, 50);
        // Even at offset 90,000 the fill leaves 10,000 messages, so a page of fewer than 50 means
        // an error and not the end of the mailbox.
        if (!page || page.value().size() != 50) state.SkipWithError("short page");
    }
}

void BM_FirstPage(benchmark::State& state) {
    page_at(state, 0);
}

void BM_DeepPage(benchmark::State& state) {
    page_at(state, 90000);
}

void BM_Counts(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.cache->counts("INBOX"));
}

void search_for(benchmark::State& state, const QString& query) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto hits = f.cache->search(query, 50);
        // An empty result counts as a failure, so a search that matches nothing cannot pass for a
        // fast one.
        if (!hits || hits.value().empty()) state.SkipWithError("nothing found");
    }
}

void BM_SearchRare(benchmark::State& state) {
    search_for(state, "team4242 update");
}

void BM_SearchCommon(benchmark::State& state) {
    search_for(state, "project");
}

BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpsertBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlagBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Counts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommon)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
