#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "cache/mail_cache.h"
#include "host/core/result.h"
#include "protocol/imap/client.h"

namespace mail::sync {

struct SyncOptions {
    // A first sync fetches this many of the newest messages whole, so the
    // list and the reader fill at once; the rest of the folder headers only.
    int newest_with_bodies = 50;
    // Headers per UID FETCH, and per cache transaction: the first batch (the
    // newest, a screenful and more), then header_batch_growth times as many,
    // the last few halving down to a quarter of the first.
    int header_batch = 1000;
    int header_batch_growth = 5;
    // Cached messages whose flags one UID FETCH compares without CONDSTORE.
    int compare_batch = 5000;
    // Bodies of recent mail fetched after the headers, for reading offline:
    // those missing among the newest offline_body_count, newest first, while
    // their sizes fit the budget. A sync with nothing new fetches none.
    qint64 offline_body_budget = 32LL * 1024 * 1024;
    int offline_body_count = 200;
    // Off: behave as towards a server without CONDSTORE and QRESYNC.
    bool use_modseq = true;
};

// How a folder was brought up to date.
enum class SyncMethod { Full, Qresync, Condstore, Compare };
const char* sync_method_word(SyncMethod method);

struct SyncProgress {
    QByteArray mailbox;
    const char* stage = "";  // "bodies", "headers", "flags", "offline"
    qint64 done = 0;
    qint64 total = 0;
};
using OnProgress = std::function<void(const SyncProgress&)>;

struct FolderReport {
    QByteArray mailbox;
    SyncMethod method = SyncMethod::Full;
    qint64 messages = 0;  // in the cache afterwards
    qint64 headers_fetched = 0;
    qint64 bodies_fetched = 0;
    qint64 flags_changed = 0;
    qint64 removed = 0;
    // Answers for a message that could not be used. The cache notes each, and
    // the next few syncs ask for it again by its UID.
    qint64 skipped = 0;
    bool uid_validity_changed = false;
};

// Brings the cache's copy of one listed mailbox up to date over a signed-in
// connection, which it leaves with the mailbox selected. What arrives is
// stored batch by batch, so an interrupted sync keeps what it got and the next
// one fetches only what is missing.
host::Result<FolderReport> sync_folder(imap::Client& client, cache::MailCache& cache,
                                       const QByteArray& mailbox, const SyncOptions& options,
                                       const OnProgress& progress = {});

// A message's whole text, from the cache or else from the server (selecting
// its mailbox), stored once fetched.
host::Result<QByteArray> open_body(imap::Client& client, cache::MailCache& cache,
                                   const QByteArray& mailbox, quint32 uid);

}  // namespace mail::sync
