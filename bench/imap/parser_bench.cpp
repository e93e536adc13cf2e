// CPU time of the IMAP response parser for 1, 2, 4 and 8 MB of answers fed
// whole, in 64 KiB pieces and one byte at a time. Linear work shows as the same
// bytes_per_second for every size within one split.
#include <benchmark/benchmark.h>

#include "protocol/imap/response_parser.h"

namespace {

// One large FETCH response of literals with a line of small tokens before each,
// the shape that made the old parser rescan, then small responses up to size.
QByteArray answer(qsizetype size) {
    QByteArray out = "* 1 FETCH (UID 1 FLAGS (\\Seen \\Flagged)";
    const QByteArray literal(4096, 'x');
    QByteArray tokens;
    for (int i = 0; i < 40; ++i)
        tokens += " X" + QByteArray::number(i);
    for (int i = 0; out.size() < size / 2; ++i)
        out += tokens + " BODY[" + QByteArray::number(i) + "] {4096}\r\n" + literal;
    out += ")\r\n";
    for (int i = 2; out.size() < size; ++i)
        out += "* " + QByteArray::number(i) + " FETCH (UID " + QByteArray::number(i) +
               " FLAGS (\\Seen) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\")\r\n";
    return out + "m1 OK done\r\n";
}

void BM_ParseAnswer(benchmark::State& state) {
    const QByteArray bytes = answer(state.range(0) * 1024 * 1024);
    const qsizetype piece = state.range(1) == 0 ? bytes.size() : state.range(1);
    for (auto _ : state) {
        mail::imap::ResponseParser parser;
        int responses = 0;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            parser.feed(bytes.constData() + at, std::min(piece, bytes.size() - at));
            while (true) {
                auto next = parser.next();
                if (!next.ok()) state.SkipWithError("parse error");
                if (!next.ok() || !next.value()) break;
                ++responses;
            }
        }
        benchmark::DoNotOptimize(responses);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Sizes in MB; pieces in bytes, 0 for the whole answer at once.
BENCHMARK(BM_ParseAnswer)
    ->ArgNames({"MB", "piece"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 64 * 1024, 1024, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
