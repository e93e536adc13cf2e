// The autoconfig scan over documents built to make a naive scan rescan: many
// unterminated-looking tags, references and comments, deep nesting. The work
// must grow linearly with the size, up to the scan's one-megabyte limit.
#include <benchmark/benchmark.h>

#include <QString>

#include "accounts/discovery.h"

namespace {

QString shaped(int shape, int size) {
    const QString servers =
        "<incomingServer type=\"imap\"><hostname>i.x</hostname></incomingServer>"
        "<outgoingServer type=\"smtp\"><hostname>s.x</hostname></outgoingServer>";
    QString piece;
    switch (shape) {
        case 0:
            piece = "<a x=\"1\">t</a>";
            break;  // many small elements
        case 1:
            piece = "<!-- c -->";
            break;  // many comments
        case 2:
            piece = "<displayName>&amp;&amp;&amp;&amp;</displayName>";
            break;  // references
        default:
            piece = "<incomingServer type=\"pop3\"></incomingServer>";
            break;
    }
    QString body = piece.repeated(size / int(piece.size()) + 1);
    return "<clientConfig><emailProvider>" + body + servers + "</emailProvider></clientConfig>";
}

void BM_AutoconfigScan(benchmark::State& state, int shape) {
    const QString document = shaped(shape, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(mail::parse_autoconfig(document));
    state.SetComplexityN(state.range(0));
}

// Each shape over sizes up to half the limit.
BENCHMARK_CAPTURE(BM_AutoconfigScan, elements, 0)
    ->RangeMultiplier(2)
    ->Range(65536, 524288)
    ->Complexity();
BENCHMARK_CAPTURE(BM_AutoconfigScan, comments, 1)
    ->RangeMultiplier(2)
    ->Range(65536, 524288)
    ->Complexity();
BENCHMARK_CAPTURE(BM_AutoconfigScan, references, 2)
    ->RangeMultiplier(2)
    ->Range(65536, 524288)
    ->Complexity();
BENCHMARK_CAPTURE(BM_AutoconfigScan, pop3_servers, 3)
    ->RangeMultiplier(2)
    ->Range(65536, 524288)
    ->Complexity();

// An unclosed tag at the front: the scan must stop there, not rescan the rest.
void BM_AutoconfigScanUnclosedTags(benchmark::State& state) {
    const QString document = QString("<a ").repeated(int(state.range(0)) / 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(mail::parse_autoconfig(document));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AutoconfigScanUnclosedTags)->RangeMultiplier(4)->Range(16384, 1 << 20)->Complexity();

}  // namespace

BENCHMARK_MAIN();
