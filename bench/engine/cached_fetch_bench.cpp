// The live engine's answer to a FetchFolder from an account cache of 100,000
// messages (200 of them with bodies), with the server out of reach so only the
// cache is read: every header, the newest bodies decoded, each made into the
// window's message (the time to the complete answer; letting go of it is left
// out). The counter first_page_ms is the time to the first page of rows the
// answer sends ahead of the whole folder.
//   BM_InboxFromCache     INBOX, 100,000 messages
//   BM_AllMailFromCache   Gmail's All Mail as the archive, 100,000 messages of
//                         which the 20,000 also in INBOX are left out
//   BM_ListingOnly        the cache's pass over INBOX alone, without messages
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "cache/mail_cache.h"
#include "cache_fill.h"
#include "engine/live/live_backend.h"
#include "engine/live/live_fetch.h"

namespace {

using bench::fill;
using mail::cache::CachedHeader;

constexpr quint32 kMessages = 100000;
constexpr quint32 kInAllAndInbox = 20000;
const QString kAccount = "bench@example.org";

struct Fixture {
    QTemporaryDir home;
    mail::StoredConfig settings;
    std::unique_ptr<mail::LiveBackend> backend;

    Fixture() {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        auto opened = mail::cache::MailCache::open_for_account(kAccount);
        if (!opened) std::abort();
        auto& cache = *opened.value();
        if (!cache.store_folders(
                {{"INBOX", "INBOX", "/", "", "inbox"},
                 {"[Gmail]/All Mail", "[Gmail]/All Mail", "/", "\\All", "archive"}})) {
            std::abort();
        }
        const auto start = std::chrono::steady_clock::now();
        fill(cache, "INBOX", 1, kMessages);
        fill(cache, "[Gmail]/All Mail", kMessages - kInAllAndInbox + 1,
             2 * kMessages - kInAllAndInbox);
        for (const char* mailbox : {"INBOX", "[Gmail]/All Mail"}) {
            if (!cache.set_synced_at(mailbox, 1700000000)) std::abort();
        }
        std::fprintf(
            stderr, "filled in %.1f s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        settings.email = kAccount;
        settings.username = "bench";
        settings.password = "secret";
        settings.imap_host = "localhost";
        settings.imap_port = 1;  // nothing listens: the answer is the cache's alone
        backend = std::make_unique<mail::LiveBackend>(mail::default_live_options());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void fetch(benchmark::State& state, mail::FolderRole role, size_t expected) {
    Fixture& f = fixture();
    double first_page_ms = 0;
    for (auto _ : state) {
        auto [events, received] = mail::make_channel<mail::EngineEvent>();
        const auto start = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> first_event;
        received.set_waker([&] {
            if (!first_event) first_event = std::chrono::steady_clock::now();
        });
        f.backend->handle(mail::fetch_command(f.settings, role), events);
        auto page = received.try_receive();
        auto whole = received.try_receive();
        const auto* paged = page ? page->get<mail::EngineEvent::FolderFetched>() : nullptr;
        const auto* answer = whole ? whole->get<mail::EngineEvent::FolderFetched>() : nullptr;
        if (!paged || !paged->from_cache || paged->complete ||
            paged->messages.size() != mail::kFirstPageRows) {
            state.SkipWithError("no first page from the cache");
            return;
        }
        if (!answer || !answer->from_cache || !answer->complete ||
            answer->messages.size() != expected) {
            state.SkipWithError("no answer from the cache");
            return;
        }
        first_page_ms += std::chrono::duration<double, std::milli>(*first_event - start).count();
        // Letting go of 100,000 messages is the receiver's cost, not the answer's.
        state.PauseTiming();
        page.reset();
        whole.reset();
        state.ResumeTiming();
    }
    state.counters["first_page_ms"] =
        benchmark::Counter(first_page_ms / double(std::max<std::int64_t>(state.iterations(), 1)));
}

void BM_InboxFromCache(benchmark::State& state) {
    fetch(state, mail::FolderRole::Inbox, kMessages);
}

void BM_AllMailFromCache(benchmark::State& state) {
    fetch(state, mail::FolderRole::Archive, kMessages - kInAllAndInbox);
}

void BM_ListingOnly(benchmark::State& state) {
    Fixture& f = fixture();
    auto opened = mail::cache::MailCache::open_for_account(kAccount);
    if (!opened) std::abort();
    for (auto _ : state) {
        size_t n = 0;
        auto done = opened.value()->each_header("INBOX", false, [&](CachedHeader&&, bool) { ++n; });
        if (!done || n != kMessages) state.SkipWithError("short listing");
    }
    (void)f;
}

BENCHMARK(BM_InboxFromCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllMailFromCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
