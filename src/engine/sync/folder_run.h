#pragma once

// The run of one folder sync, shared by the files that carry out its parts:
// the first fill and the header batches, the resync of a folder the cache
// holds, and the whole messages.

#include <QByteArray>
#include <utility>
#include <vector>

#include "cache/mail_cache.h"
#include "engine/sync/folder_sync.h"
#include "engine/sync/synced_message.h"
#include "host/core/result.h"
#include "protocol/imap/client.h"

namespace mail::sync {

// What SELECT with QRESYNC announced before its tagged answer.
struct Announced {
    std::vector<std::pair<quint32, quint32>> vanished;
    std::vector<cache::FlagUpdate> flags;
    bool flooded = false;
};

class FolderRun {
  public:
    FolderRun(imap::Client& client, cache::MailCache& cache, const QByteArray& mailbox,
              const SyncOptions& options, const OnProgress& progress)
        : client_(client),
          cache_(cache),
          mailbox_(mailbox),
          options_(options),
          progress_(progress) {
        report_.mailbox = mailbox;
    }

    host::Result<FolderReport> run();

  private:
    host::Status fill(const imap::SelectedMailbox& selected);
    host::Status resync(const imap::SelectedMailbox& selected, const cache::MailboxState& known,
                        bool used_qresync, Announced& announced);
    host::Status fetch_new(quint32 from);
    host::Status fetch_whole(const std::vector<quint32>& uids);
    host::Status fetch_headers(const std::vector<quint32>& newest_first, const char* stage);
    host::Status changed_since(quint64 modseq, quint32 below);
    host::Status compare_flags();
    host::Status remove_missing(const std::vector<quint32>& server_uids);
    host::Status apply_announced(const Announced& announced);
    host::Status offline_bodies();
    host::Status retry_skipped(bool fetch_again);
    void skip(quint32 uid) {
        ++report_.skipped;
        skipped_.push_back(uid);
    }
    host::Result<std::vector<quint32>> server_uids(const QByteArray& set);
    host::Status store_whole(SyncedMessage& message);
    void tell(const char* stage, qint64 done, qint64 total) {
        if (progress_) progress_({mailbox_, stage, done, total});
    }

    imap::Client& client_;
    cache::MailCache& cache_;
    QByteArray mailbox_;
    const SyncOptions& options_;
    const OnProgress& progress_;
    FolderReport report_;
    bool modseq_ = false;  // MODSEQ may be asked for on this selection
    quint32 highest_uid_ = 0;
    quint32 uid_validity_ = 0;
    std::vector<quint32> skipped_;  // in this run
};

}  // namespace mail::sync
