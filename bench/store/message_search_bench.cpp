// The window's own search over 100,000 messages as the cache gives them
// (headers, a snippet standing in for the body; every tenth body held whole):
//   BM_RareWord      a word one message holds, in its body: every message read
//   BM_CommonWord    a word every message holds: every one listed, sorted
//   BM_TwoWords      two words, the second found in a copy's name
//   BM_Typing        "quarterly" typed letter by letter, each letter narrowing
//                    what the letters before it found (what the list does)
#include <benchmark/benchmark.h>

#include "store/message_search.h"

namespace {

constexpr int kMessages = 100000;

mail::MessageCollection& mailbox() {
    static mail::MessageCollection box = [] {
        mail::MessageCollection b;
        b.messages.reserve(kMessages);
        for (int i = 0; i < kMessages; ++i) {
            mail::MailMessage m;
            m.account = "me@bench.example";
            m.message_id = QString("<%1@bench.example>").arg(i);
            m.id = mail::account_message_id(m.account, m.message_id);
            m.from = mail::MailAddress::make(QString("Sender %1").arg(i % 900),
                                             QString("sender%1@example.org").arg(i % 900));
            m.to = {mail::MailAddress::make("Me", "me@bench.example")};
            if (i % 5 == 0) m.cc = {mail::MailAddress::make("Team Lead", "lead@example.org")};
            m.subject = QString("Weekly report %1 on the project status").arg(i);
            m.body = QString(
                         "Hello, here are the figures for week %1 as promised; the totals "
                         "look fine and the next review is on Monday.")
                         .arg(i);
            if (i % 10 == 0) m.body = m.body.repeated(20);  // a body held whole
            if (i == 1234) m.body += " The quarterly aardvark numbers are attached.";
            m.body_loaded = i % 10 == 0;
            m.date = 28000000 + i;
            m.folder = i % 13 == 0 ? mail::FolderRole::Archive : mail::FolderRole::Inbox;
            b.messages.push_back(std::move(m));
        }
        return b;
    }();
    return box;
}

void search(benchmark::State& state, const QString& query, std::size_t expected_at_least) {
    const auto& box = mailbox();
    std::size_t found = 0;
    for (auto _ : state) {
        auto hits = mail::search_mailbox(box, "me@bench.example", query);
        found = hits.size();
        benchmark::DoNotOptimize(hits);
    }
    if (found < expected_at_least) state.SkipWithError("the search found too little");
    state.counters["found"] = double(found);
}

void BM_RareWord(benchmark::State& state) {
    search(state, "aardvark", 1);
}
void BM_CommonWord(benchmark::State& state) {
    search(state, "report", kMessages);
}
void BM_TwoWords(benchmark::State& state) {
    search(state, "figures lead", kMessages / 5);
}

void BM_Typing(benchmark::State& state) {
    const auto& box = mailbox();
    const QString word = "quarterly";
    for (auto _ : state) {
        std::vector<std::size_t> found;
        for (qsizetype n = 1; n <= word.size(); ++n) {
            const QString typed = word.left(n);
            found = n == 1 ? mail::search_mailbox(box, "me@bench.example", typed)
                           : mail::search_mailbox(box, "me@bench.example", typed, &found);
        }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_RareWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Typing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
