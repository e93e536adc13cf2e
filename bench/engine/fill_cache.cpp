// Fills the mail cache of one account with N numbered INBOX messages and saves
// that account, pointed at a port where nothing listens, so that Mail starts
// offline over the cache: for bench/app/start_with_cache.sh. The data and
// configuration folders are the XDG ones of the environment.
// Usage: engine_fill_cache ADDRESS MESSAGES
#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "accounts/account_list.h"
#include "cache_fill.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ADDRESS MESSAGES\n", argv[0]);
        return 2;
    }
    const QString address = QString::fromUtf8(argv[1]);
    const auto messages = quint32(std::strtoul(argv[2], nullptr, 10));
    auto opened = mail::cache::MailCache::open_for_account(address);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return 1;
    }
    auto& cache = *opened.value();
    if (!cache.store_folders({{"INBOX", "INBOX", "/", "", "inbox"}})) return 1;
    const auto start = std::chrono::steady_clock::now();
    if (messages > 0) bench::fill(cache, "INBOX", 1, messages);
    if (!cache.set_synced_at("INBOX", 1700000000)) return 1;
    std::fprintf(stderr, "filled %u messages in %.1f s\n", messages,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    mail::StoredConfig config;
    config.display_name = "Bench Reader";
    config.email = address;
    config.username = "bench";
    config.password = "bench-password";  // to the session's keyring
    config.imap_host = "127.0.0.1";
    config.imap_port = 1;  // nothing listens: Mail starts offline
    config.smtp_host = "127.0.0.1";
    config.smtp_port = 1;
    const host::Status saved = mail::save_accounts({mail::new_account_record({}, config)}, 0);
    if (!saved) std::fprintf(stderr, "saving the account: %s\n", qPrintable(saved.error()));
    return 0;
}
