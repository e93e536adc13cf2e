#pragma once

#include <QByteArray>
#include <thread>
#include <vector>

#include "cache/mail_cache.h"
#include "engine/channel.h"

namespace mail::sync {

// Stores batches of a folder's headers into the cache on a thread of its own
// ("mail-cache-writer"), so the connection's thread reads and decodes the next
// batch while the last is written: at 100,000 messages the two take about as
// long as each other. The threads exchange values only: whole batches go one
// way, what became of each comes back. The writer holds the cache from its
// start until finish(): the caller touches the cache in between not at all.
//
// Batches are written in the order handed over, each one transaction; after
// a failed one nothing more is written. So whatever a crash or a dropped
// connection leaves is a run of whole batches, and a caller that notes the
// folder's state (UIDNEXT, HIGHESTMODSEQ) only after finish() never notes it
// ahead of the rows it covers.
class HeaderWriter {
  public:
    struct Written {
        size_t batch = 0;
        qint64 headers = 0;  // stored with it
        QString error;       // why it was not stored; empty when it was
    };

    HeaderWriter(cache::MailCache& cache, const QByteArray& mailbox);
    ~HeaderWriter();  // waits for what was handed over
    HeaderWriter(const HeaderWriter&) = delete;
    HeaderWriter& operator=(const HeaderWriter&) = delete;

    // Hands a batch over; while kMaxWaiting are still unwritten, first waits
    // for one. Gives what was written since the last call, without waiting
    // for this one.
    std::vector<Written> write(size_t batch, std::vector<cache::CachedHeader> headers);
    // What was written since the last call, without waiting.
    std::vector<Written> written() { return collect(false); }
    // Waits for every batch handed over and gives those not given yet; the
    // cache is the caller's again.
    std::vector<Written> finish();

    // Batches read ahead of the one being written: the memory held is that
    // many batches and the one arriving.
    static constexpr size_t kMaxWaiting = 2;

  private:
    struct Batch {
        size_t batch = 0;
        std::vector<cache::CachedHeader> headers;
    };
    std::vector<Written> collect(bool wait_for_one);

    Sender<Batch> to_writer_;
    Receiver<Written> from_writer_;
    std::thread thread_;
    size_t unwritten_ = 0;
};

}  // namespace mail::sync
