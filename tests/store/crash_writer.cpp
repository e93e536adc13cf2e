// Writes numbered transactions to a mail document until it is killed, printing
// the number of each one after its commit returned. The crash test kills it.
#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "host/core/document/persist.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: store_crash_writer DATABASE\n");
        return 2;
    }
    auto store = host::persist::open(QString::fromLocal8Bit(argv[1]));
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().toUtf8().constData());
        return 1;
    }
    host::crdt::Document& doc = store.value()->document();
    std::int64_t first = 1;
    if (auto last = doc.get(host::crdt::kRoot, "last"))
        if (auto* number = std::get_if<std::int64_t>(&*last)) first = *number + 1;
    for (std::int64_t i = first;; ++i) {
        auto tx = doc.transaction();
        // Several records per transaction, so that a torn one would show.
        tx.put(host::crdt::kRoot, "last", i);
        const auto entries = tx.ensure_map(host::crdt::kRoot, "entries");
        tx.put(entries, std::to_string(i), std::string(200, 'x'));
        tx.put(entries, std::to_string(i) + "-pair", true);
        tx.push(tx.ensure_list(host::crdt::kRoot, "log"), i);
        if (!tx.commit()) return 1;
        std::printf("%lld\n", static_cast<long long>(i));
        std::fflush(stdout);
    }
}
