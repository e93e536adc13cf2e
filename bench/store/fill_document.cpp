// Writes the benchmarks' mail document of N messages (each recorded as first
// seen, every tenth with a label) to the given file, for the start-up benchmark.
// Usage: store_fill_document FILE [messages]
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "bench_messages.h"
#include "host/core/document/persist.h"
#include "store/doc.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: store_fill_document FILE [messages]\n");
        return 2;
    }
    const int messages = argc == 3 ? std::atoi(argv[2]) : 100000;
    auto opened = host::persist::open(QString::fromLocal8Bit(argv[1]));
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().toUtf8().constData());
        return 1;
    }
    auto& doc = opened.value()->document();
    for (int batch = 0; batch < messages; batch += 10000) {
        auto tx = doc.transaction();
        for (int i = batch; i < messages && i < batch + 10000; ++i) {
            const auto m = bench::make_message(i);
            (void)mail::record_server_state(doc, m);
            if (i % 10 == 0) (void)mail::add_label(doc, mail::message_key(m.id), "label");
        }
        if (auto status = tx.commit(); !status) {
            std::fprintf(stderr, "%s\n", status.error().toUtf8().constData());
            return 1;
        }
    }
    return 0;
}
