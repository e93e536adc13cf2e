// Building a message for thousands of recipients: the work must grow linearly
// with the recipient count (GMime re-encodes an address header on every change
// of the message's own list, so adding them one by one would be quadratic).
#include <benchmark/benchmark.h>

#include <QStringList>

#include "engine/outgoing/mime_build.h"

namespace {

void BM_BuildMimeRecipients(benchmark::State& state) {
    QStringList addresses;
    for (int i = 0; i < state.range(0); ++i)
        addresses << QString("User %1 <u%1@example.org>").arg(i);
    mail::DraftData draft;
    draft.to = addresses.join(", ");
    draft.subject = "many";
    const auto sender = mail::MailAddress::make("Me", "me@example.org");
    for (auto _ : state) {
        auto built = mail::build_mime(sender, draft, {});
        if (!built.ok()) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(built);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildMimeRecipients)->RangeMultiplier(4)->Range(500, 8000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
