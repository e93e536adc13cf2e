// sync_probe PORT USER CA_FILE [headers|first]: times the synchronisation steps of one large
// INBOX and prints one line each, then the process's peak memory:
//   headers      a first sync of headers only (no bodies), newest first in batches
//   first        a first sync as the client does it (newest 50 whole, recent
//                bodies up to the budget), into a fresh cache
//   condstore    a resync with nothing changed, with CONDSTORE and QRESYNC, on
//                the session that synchronised first, then each in a new session,
//                then the folder alone without listing
//   compare      the same without them (flags compared in batches)
// With "headers" it times only the first, into a fresh cache, so runs can be
// paired one by one with the minimal client's (bench/sync/header_pairs.sh);
// with "first" only a first sync as the client does it (bench/imap/memory_bench.sh).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "cache/mail_cache.h"
#include "engine/sync/account_sync.h"
#include "host/core/net.h"

using namespace mail;

namespace {

std::unique_ptr<imap::Client> session(quint16 port, const QString& user, const QString& ca) {
    imap::ConnectOptions options;
    options.host = "localhost";
    options.port = port;
    auto tls = host::net::load_tls_settings({ca});
    options.tls = host::net::client_config(tls ? tls.value() : host::net::TlsSettings{});
    auto client = imap::Client::connect(options);
    if (!client || !client.value()->login(user, "secret")) return nullptr;
    return std::move(client).value();
}

bool timed(const char* name, imap::Client& client, cache::MailCache& cache,
           const sync::SyncOptions& options, const char* note = "") {
    QElapsedTimer clock;
    clock.start();
    auto outcomes = sync::sync_account(client, cache, QString("INBOX"), options);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (!outcomes || !outcomes.value().at(0).report) {
        std::printf("%-10s failed: %s\n", name,
                    qPrintable(outcomes ? outcomes.value().at(0).error : outcomes.error()));
        return false;
    }
    const auto& r = *outcomes.value().at(0).report;
    std::printf("%-10s %10.1f ms  messages %lld  headers %lld  bodies %lld  method %s%s\n", name,
                ms, r.messages, r.headers_fetched, r.bodies_fetched,
                sync::sync_method_word(r.method), note);
    return true;
}

void print_peak() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: sync_probe PORT USER CA_FILE [headers|first]\n");
        return 2;
    }
    const quint16 port = quint16(QByteArray(argv[1]).toUInt());
    auto client = session(port, argv[2], argv[3]);
    if (!client) return 1;
    QTemporaryDir dir;
    // A first sync alone, as a first start does it, then the peak: with a
    // server of large messages it shows that each is stored as it comes.
    if (argc > 4 && QByteArray(argv[4]) == "first") {
        auto cache = cache::MailCache::open_file(dir.filePath("first.sqlite3"));
        if (!cache || !timed("first", *client, *cache.value(), {})) return 1;
        print_peak();
        (void)client->logout();
        return 0;
    }
    sync::SyncOptions headers_only;
    headers_only.newest_with_bodies = 0;
    headers_only.offline_body_budget = 0;
    {
        auto cache = cache::MailCache::open_file(dir.filePath("headers.sqlite3"));
        if (!cache || !timed("headers", *client, *cache.value(), headers_only)) return 1;
    }
    if (argc > 4 && QByteArray(argv[4]) == "headers") {
        print_peak();
        (void)client->logout();
        return 0;
    }
    auto cache = cache::MailCache::open_file(dir.filePath("cache.sqlite3"));
    if (!cache || !timed("first", *client, *cache.value(), {})) return 1;
    sync::SyncOptions without;
    without.use_modseq = false;
    // The first resync records the state each method starts from.
    for (const auto& [name, options] :
         {std::pair{"condstore", sync::SyncOptions{}}, std::pair{"compare", without}}) {
        if (!timed("(warm)", *client, *cache.value(), options)) return 1;
        for (int i = 0; i < 3; ++i) {
            if (!timed(name, *client, *cache.value(), options)) return 1;
        }
        // In a session of its own, as each run of mailctl sync has: this
        // Dovecot pays for every SELECT of a session once it has listed.
        for (int i = 0; i < 3; ++i) {
            auto fresh = session(port, argv[2], argv[3]);
            if (!fresh || !timed(name, *fresh, *cache.value(), options, " new session")) return 1;
            (void)fresh->logout();
        }
        // The folder alone, without listing the account's folders first.
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            auto report = sync::sync_folder(*client, *cache.value(), "INBOX", options);
            std::printf("%-10s %10.1f ms  folder only%s\n", name,
                        double(clock.nsecsElapsed()) / 1e6, report ? "" : " (failed)");
        }
    }
    print_peak();
    (void)client->logout();
    return 0;
}
