// Staging a 32 MiB file (read, store, read back, verify) against hashing the
// same file with b3sum: staging should take at most twice as long. The b3sum
// figure is measured here too (one thread, as staging uses), when installed.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "attachments/staging.h"

namespace {

QString make_file(const QTemporaryDir& dir) {
    const QString path = dir.path() + "/big.bin";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    QByteArray chunk(1 << 20, '\0');
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < chunk.size(); ++j)
            chunk[j] = char((i * 131 + j * 7) & 0xff);
        file.write(chunk);
    }
    return path;
}

void BM_Stage32MiB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = make_file(dir);
    int round = 0;
    for (auto _ : state) {
        // A fresh store each round: the content is written, not found stored.
        const host::blobstore::BlobStore store(dir.path() + "/blobs" + QString::number(round++));
        auto staged =
            mail::stage_file(store, std::move(mail::open_for_staging(path)).value(), "big.bin");
        if (!staged) state.SkipWithError(staged.error().toUtf8().constData());
        state.PauseTiming();
        QDir(store.root()).removeRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Stage32MiB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_B3sum32MiB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = make_file(dir);
    for (auto _ : state) {
        QProcess b3sum;
        b3sum.start("b3sum", {"--num-threads", "1", "--no-names", path});
        if (!b3sum.waitForFinished(60000) || b3sum.exitCode() != 0) {
            state.SkipWithError("b3sum is not installed (apt-get install b3sum)");
            break;
        }
    }
}
BENCHMARK(BM_B3sum32MiB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
