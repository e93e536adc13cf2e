// Full decode_message against GMime alone (parse plus decoding of every part) on
// the same generated corpus. Prints messages/s and MB/s for both and the ratio.
// The two run as interleaved repetitions in random order and the ratio is taken
// between their medians, so a machine whose load drifts during the run (other
// builds sharing the cores) does not favour whichever ran in the quiet spell.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "engine/decode/decode.h"
#include "engine/decode/gmime_support.h"
#include "message_corpus.h"

namespace {

// Measures how much of GMime's own speed the full decode keeps, by running both over one generated
// corpus held in memory. Each benchmark iteration is a pass over the whole corpus, and set_rates
// turns the passes into message and byte rates. RateReporter collects those rates per repetition,
// and main prints their medians and the ratio. The corpus is built on the first call and kept for
// the rest of the run.
const std::vector<QByteArray>& corpus() {
    static const std::vector<QByteArray> messages = mail::bench::generate_corpus(3000);
    return messages;
}

std::int64_t corpus_bytes() {
    std::int64_t total = 0;
    for (const QByteArray& m : corpus())
        total += m.size();
    return total;
}

// Walks the MIME tree depth first: a multipart leads to its children, an attached message to its
// own root part, and a leaf has its content written to the sink with the transfer encoding
// removed. The objects are borrowed from the message, so nothing is released here.
void decode_every_part(GMimeObject* object, GMimeStream* sink) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            decode_every_part(g_mime_multipart_get_part(multipart, i), sink);
        }
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        // A message part can lack a parsed message, and then there is nothing to descend into.
        if (inner) decode_every_part(g_mime_message_get_mime_part(inner), sink);
    } else if (GMIME_IS_PART(object)) {
        if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object))) {
            // Rewinding lets each part overwrite the one before, so the sink grows to about the
            // largest part and not to the sum of them.
            g_mime_stream_reset(sink);
            g_mime_data_wrapper_write_to_stream(content, sink);
        }
    }
}

void gmime_alone(const QByteArray& raw) {
    mail::GPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<size_t>(raw.size())));
    mail::GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    mail::GPtr<GMimeMessage> message(
        g_mime_parser_construct_message(parser.get(), mail::parser_options()));
    if (!message) return;
    benchmark::DoNotOptimize(g_mime_message_get_subject(message.get()));
    mail::GPtr<GMimeStream> sink(g_mime_stream_mem_new());
    decode_every_part(g_mime_message_get_mime_part(message.get()), sink.get());
}

void set_rates(benchmark::State& state) {
    // One iteration covers the whole corpus: with 3,000 messages, 10 iterations count as 30,000
    // items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corpus().size()));
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

void BM_FullDecode(benchmark::State& state) {
    for (auto _ : state) {
        for (const QByteArray& raw : corpus()) {
            benchmark::DoNotOptimize(mail::decode_message(raw, 0, mail::FolderRole::Inbox));
        }
    }
    set_rates(state);
}
// An odd count gives the median a true middle: of 7 sorted rates it takes index 3, with three on
// either side.
constexpr int kRepetitions = 7;
constexpr double kMinSeconds = 1.0;

BENCHMARK(BM_FullDecode)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds)
    ->Repetitions(kRepetitions);

void BM_GMimeAlone(benchmark::State& state) {
    // In random order this benchmark may run before any decode_message call, so it sets GMime up
    // itself, outside the timed loop.
    mail::ensure_gmime();
    for (auto _ : state) {
        for (const QByteArray& raw : corpus())
            gmime_alone(raw);
    }
    set_rates(state);
}
BENCHMARK(BM_GMimeAlone)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds)
    ->Repetitions(kRepetitions);

// Remembers every repetition's rates per benchmark so main can print medians
// and their ratio.
class RateReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Repetitions also produce aggregate rows such as mean and standard deviation, which
            // would distort the median if stored as samples.
            if (run.run_type == Run::RT_Aggregate) continue;
            const auto items = run.counters.find("items_per_second");
            const auto bytes = run.counters.find("bytes_per_second");
            if (items == run.counters.end() || bytes == run.counters.end()) continue;
            // The bare function name is the key, without the suffixes for minimum time and
            // repetitions, so main can look up "BM_FullDecode" directly.
            auto& [item_rates, byte_rates] = rates[run.run_name.function_name];
            item_rates.push_back(items->second.value);
            byte_rates.push_back(bytes->second.value);
        }
    }
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> rates;
};

// Takes a copy, so sorting leaves the caller's rates in their order. An even count gives the upper
// of the two middle values: 3 for 1, 2, 3, 4. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Interleave the repetitions of the two benchmarks unless told otherwise.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, ahead of the user's arguments, so that a later flag of
    // the same name overrides it.
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    // Printing the size also generates the corpus, before any benchmark starts its clock.
    std::printf("corpus: %zu messages, %.1f MB\n", corpus().size(), corpus_bytes() / 1e6);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::map<std::string, double> items;
    for (const auto& [name, rate] : reporter.rates) {
        items[name] = median(rate.first);
        std::printf("%-16s %10.0f messages/s %8.1f MB/s (median of %zu)\n", name.c_str(),
                    items[name], median(rate.second) / 1e6, rate.first.size());
    }
    // A benchmark filter can leave one of the two out, and then there is no ratio to print. As an
    // example, 850 against 1,000 messages/s prints 85.0 %.
    if (items.count("BM_FullDecode") && items.count("BM_GMimeAlone")) {
        std::printf("full decode / GMime alone: %.1f %% (target 85 %%)\n",
                    100.0 * items["BM_FullDecode"] / items["BM_GMimeAlone"]);
    }
    benchmark::Shutdown();
    return 0;
}
