/*
 * Runs cache writes on a second thread, with one channel carrying batches in and another carrying
 * a result for each back. write() sends a batch and gathers the results that are ready; finish()
 * closes the batch channel, joins the thread and drains the rest. unwritten_ stays on the caller's
 * side and counts batches whose result has not been collected, stored or not.
 */
#include "engine/sync/header_writer.h"

#include <pthread.h>

namespace mail::sync {

HeaderWriter::HeaderWriter(cache::MailCache& cache, const QByteArray& mailbox) {
    auto [batches_out, batches_in] = make_channel<Batch>();
    auto [written_out, written_in] = make_channel<Written>();
    to_writer_ = std::move(batches_out);
    from_writer_ = std::move(written_in);
    // The cache is captured by reference, so it must outlive the thread; mailbox is copied.
    thread_ = std::thread(
        [&cache, mailbox, in = std::move(batches_in), out = std::move(written_out)]() mutable {
            pthread_setname_np(pthread_self(), "mail-cache-writer");
            bool failed = false;
            while (auto batch = in.receive()) {
                Written done{batch->batch, qint64(batch->headers.size()), {}};
                // Batches after a failure still get an answer, so a caller waiting in write() is
                // woken.
                if (failed) {
                    done.error = "an earlier batch of headers was not stored";
                } else if (auto s = cache.upsert_headers(mailbox, batch->headers); !s) {
                    done.error = s.error();
                }
                if (!done.error.isEmpty()) {
                    failed = true;
                    done.headers = 0;
                }
                // The batch's memory goes here too, not on the connection's thread.
                batch.reset();
                out.send(std::move(done));
            }
        });
}

HeaderWriter::~HeaderWriter() {
    (void)finish();
}

std::vector<HeaderWriter::Written> HeaderWriter::collect(bool wait_for_one) {
    std::vector<Written> out;
    // With nothing outstanding, receive() would block for a result that is not coming.
    if (wait_for_one && unwritten_ > 0) {
        if (auto w = from_writer_.receive()) out.push_back(std::move(*w));
    }
    while (auto w = from_writer_.try_receive())
        out.push_back(std::move(*w));
    unwritten_ -= std::min(unwritten_, out.size());
    return out;
}

std::vector<HeaderWriter::Written> HeaderWriter::write(size_t batch,
                                                       std::vector<cache::CachedHeader> headers) {
    std::vector<Written> out;
    // If two batches are uncollected, a third call blocks here until one result brings unwritten_
    // down to 1.
    while (unwritten_ >= kMaxWaiting) {
        auto more = collect(true);
        if (more.empty()) break;  // the writer is gone: it cannot be waited for
        std::move(more.begin(), more.end(), std::back_inserter(out));
    }
    to_writer_.send(Batch{batch, std::move(headers)});
    ++unwritten_;
    auto more = collect(false);
    std::move(more.begin(), more.end(), std::back_inserter(out));
    return out;
}

std::vector<HeaderWriter::Written> HeaderWriter::finish() {
    if (!thread_.joinable()) return {};
    // This must come before join(): the thread's loop ends only when receive() finds the channel
    // closed.
    to_writer_ = Sender<Batch>();  // the writer ends once it has written the rest
    thread_.join();
    return collect(false);
}

}  // namespace mail::sync
