// Writes numbered batches of message headers to a mail cache until it is
// killed, printing each batch's number once its transaction returned. Batch n
// holds UIDs 20n-19 .. 20n, each with the word "batchN" in its subject, and
// moves UIDNEXT to 20n+1 in the same transaction. The crash test kills it.
#include <QCoreApplication>
#include <cstdio>

#include "cache/mail_cache.h"

namespace {

constexpr quint32 kBatch = 20;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: cache_crash_writer DATABASE\n");
        return 2;
    }
    auto opened = mail::cache::MailCache::open_file(QString::fromLocal8Bit(argv[1]));
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().toUtf8().constData());
        return 1;
    }
    mail::cache::MailCache& cache = *opened.value();
    auto folders = cache.folders();
    if (!folders) return 1;
    if (folders.value().empty() && !cache.store_folders({{"INBOX", "INBOX", "/", "", "inbox"}})) {
        return 1;
    }
    auto state = cache.mailbox_state("INBOX");
    if (!state || !state.value()) return 1;
    const quint32 first = state.value()->uid_next == 0 ? 1 : state.value()->uid_next / kBatch + 1;
    for (quint32 n = first;; ++n) {
        std::vector<mail::cache::CachedHeader> headers(kBatch);
        for (quint32 i = 0; i < kBatch; ++i) {
            mail::cache::CachedHeader& h = headers[i];
            h.uid = (n - 1) * kBatch + i + 1;
            h.internal_date = h.uid;
            h.subject = QString("batch%1 message %2 %3").arg(n).arg(h.uid).arg(QString(300, u'x'));
            h.from = "Writer <writer@example.org>";
        }
        if (!cache.upsert_headers("INBOX", headers,
                                  mail::cache::MailboxState{1, n * kBatch + 1, 0}))
            return 1;
        std::printf("%u\n", n);
        std::fflush(stdout);
    }
}
