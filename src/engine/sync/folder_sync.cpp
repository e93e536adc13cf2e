#include "engine/sync/folder_sync.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>

#include "engine/sync/folder_run.h"
#include "engine/sync/header_writer.h"
#include "engine/sync/synced_message.h"

namespace mail::sync {

namespace {

using cache::CachedHeader;
using cache::FlagUpdate;
using cache::MailboxState;

// Beyond this many VANISHED ranges or flag changes announced at SELECT the
// server is flooding: the lists are dropped and the folder compared instead.
constexpr size_t kMaxAnnounced = 1'000'000;
// Headers may come as literals (a subject with odd bytes, the References
// field); none of a real message's comes near this.
constexpr qsizetype kHeaderLiteral = 1024 * 1024;
// Answers read between two looks at what the cache writer has committed: often
// enough for progress to follow within a few milliseconds, rarely enough to
// cost nothing.
constexpr int kAskWriterEvery = 64;
// Syncs that ask again for a message whose answer could not be used: a
// passing fault of the server heals by then, and one that stays costs no
// command in every sync for good.
constexpr int kSkippedTries = 4;  // the first fetch and three retries
}  // namespace

host::Result<FolderReport> FolderRun::run() {
    auto state = cache_.mailbox_state(mailbox_);
    if (!state) return host::Error{state.error()};
    if (!state.value()) {
        return host::Error{"the folder " + QString::fromUtf8(mailbox_) +
                           " is not in the account's folder list"};
    }
    MailboxState known = *state.value();
    const bool condstore = options_.use_modseq && (client_.has_capability("CONDSTORE") ||
                                                   client_.has_capability("QRESYNC"));
    const bool qresync = options_.use_modseq && client_.has_capability("QRESYNC");
    const bool complete = known.uid_validity != 0 && known.uid_next != 0;
    std::optional<imap::KnownState> params;
    // A server that refuses ENABLE while a mailbox is selected still has CONDSTORE.
    if (qresync && complete && known.highest_modseq > 0 && client_.enable("QRESYNC")) {
        params = imap::KnownState{known.uid_validity, known.highest_modseq};
    }
    Announced announced;
    auto selected = client_.select_for_sync(mailbox_, condstore, params, [&](imap::Response& r) {
        // What came before [CLOSED] was about the mailbox selected until now.
        if (r.status == "OK" && r.text.toUpper().startsWith("[CLOSED]")) announced = Announced{};
        if (announced.flooded) return;
        if (auto ranges = imap::vanished_ranges(r); ranges && imap::vanished_earlier(r)) {
            for (const auto& range : *ranges)
                announced.vanished.emplace_back(range.first, range.last);
        } else if (auto m = synced_message(r); m && m->has_flags) {
            announced.flags.push_back(
                {m->header.uid, m->header.flags, m->header.seen, m->header.modseq});
        }
        if (announced.vanished.size() + announced.flags.size() > kMaxAnnounced) {
            announced = Announced{{}, {}, true};
        }
    });
    if (!selected) return host::Error{selected.error()};
    const imap::SelectedMailbox& now = selected.value();
    if (now.uid_validity == 0) {
        return host::Error{"the server gave no UIDVALIDITY for " + QString::fromUtf8(mailbox_)};
    }
    modseq_ = condstore && now.highest_modseq > 0 && !now.no_modseq;
    if (known.uid_validity != 0 && known.uid_validity != now.uid_validity) {
        // Every UID the cache holds now names another message, or none.
        if (auto s = cache_.drop_messages(mailbox_); !s) return host::Error{s.error()};
        report_.uid_validity_changed = true;
        known = MailboxState{};
    }
    uid_validity_ = now.uid_validity;
    const bool filling = known.uid_next == 0;
    host::Status done = filling ? fill(now) : resync(now, known, params.has_value(), announced);
    if (!done) return host::Error{done.error()};
    // A fill asks for every message the cache lacks anyway.
    if (auto s = retry_skipped(!filling); !s) return host::Error{s.error()};
    if (auto s = offline_bodies(); !s) return host::Error{s.error()};
    auto counts = cache_.counts(mailbox_);
    if (!counts) return host::Error{counts.error()};
    report_.messages = counts.value().total;
    return report_;
}

// The first sync, or one that was cut short: every UID the server has that the
// cache lacks, the newest whole and the rest as headers, newest first.
host::Status FolderRun::fill(const imap::SelectedMailbox& selected) {
    report_.method = SyncMethod::Full;
    if (auto s = cache_.set_mailbox_state(mailbox_, {selected.uid_validity, 0, 0}); !s) return s;
    std::vector<quint32> uids;
    if (selected.exists > 0) {
        // EXISTS may grow while the list is made: some room above it.
        auto listed = client_.has_capability("ESEARCH")
                          ? client_.uid_search_all(size_t(selected.exists) * 2 + 1000)
                          : server_uids("1:*");
        if (!listed) return host::Error{listed.error()};
        uids = std::move(listed).value();
    }
    auto cached = cache_.uid_flags(mailbox_);
    if (!cached) return host::Error{cached.error()};
    std::unordered_set<quint32> have;
    for (const FlagUpdate& f : cached.value())
        have.insert(f.uid);
    std::sort(uids.rbegin(), uids.rend());
    std::vector<quint32> whole, headers;
    for (size_t i = 0; i < uids.size(); ++i) {
        if (have.count(uids[i])) continue;
        (i < size_t(options_.newest_with_bodies) ? whole : headers).push_back(uids[i]);
    }
    if (auto s = fetch_whole(whole); !s) return s;
    if (auto s = fetch_headers(headers, "headers"); !s) return s;
    if (!uids.empty()) highest_uid_ = std::max(highest_uid_, uids.front());
    const quint32 next = std::max(selected.uid_next, highest_uid_ + 1);
    return cache_.set_mailbox_state(
        mailbox_, {selected.uid_validity, next, modseq_ ? selected.highest_modseq : 0});
}

// "n:*" always answers with the last message, even below n: only UIDs from n on are new.
host::Status FolderRun::fetch_new(quint32 from) {
    // UIDs start at 1, so 0 is raised to a valid lower end.
    auto uids = server_uids(QByteArray::number(std::max<quint32>(from, 1)) + ":*");
    if (!uids) return host::Error{uids.error()};
    std::vector<quint32> fresh;
    for (const quint32 uid : uids.value()) {
        if (uid >= from) fresh.push_back(uid);
    }
    // server_uids() returns ascending order, but fetch_headers() expects the newest first.
    std::sort(fresh.rbegin(), fresh.rend());
    return fetch_headers(fresh, "headers");
}

// Asks for nothing but UIDs and returns them ascending and without duplicates. remove_missing()
// depends on that order for its binary search.
host::Result<std::vector<quint32>> FolderRun::server_uids(const QByteArray& set) {
    std::vector<quint32> uids;
    auto status = client_.uid_fetch_each(
        set, "(UID)",
        [&](imap::Response& r) {
            if (auto m = synced_message(r)) uids.push_back(m->header.uid);
        },
        0);
    if (!status) return host::Error{status.error()};
    std::sort(uids.begin(), uids.end());
    // The server may send extra answers for a message whose flags change meanwhile, which would
    // list its UID twice; unique() only catches them because the list is sorted.
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

// Headers in batches, newest first; each batch is one transaction. The first
// batch is small so the list fills soon; later ones are larger, and each is
// asked for before the one before it is stored (the server prepares it
// meanwhile), so the fetch costs little more than one command for them all.
// Batches are stored on the writer's thread while the next is read; progress
// counts only what is committed, so whoever watches it (a test killing the
// process, the window) never counts a row a crash could still lose.
host::Status FolderRun::fetch_headers(const std::vector<quint32>& newest_first, const char* stage) {
    if (newest_first.empty()) return host::ok_status();
    const size_t first = size_t(std::max(options_.header_batch, 1));
    const size_t later = first * size_t(std::max(options_.header_batch_growth, 1));
    std::vector<std::pair<size_t, size_t>> spans;  // [begin, end) into newest_first
    for (size_t at = 0; at < newest_first.size();) {
        const size_t end = std::min(at + (spans.empty() ? first : later), newest_first.size());
        spans.emplace_back(at, end);
        at = end;
    }
    // The last batch is stored after the last answer, while nothing else
    // happens, and the writer, about as fast as the answers arrive, may still
    // be storing the one before: so the last span is cut into batches that
    // halve down to a quarter of the first, each stored soon after it is
    // complete. At 100,000 headers the sync then ends some 25 ms sooner than
    // after one first-sized last batch.
    if (spans.size() > 1) {
        const auto [begin, end] = spans.back();
        spans.pop_back();
        std::vector<std::pair<size_t, size_t>> tail;  // from the end
        size_t size = std::max<size_t>(first / 4, 1), at = end;
        while (at > begin) {
            const size_t from = at - std::min(size, at - begin);
            tail.emplace_back(from, at);
            at = from;
            size *= 2;
        }
        spans.insert(spans.end(), tail.rbegin(), tail.rend());
    }
    std::vector<QByteArray> sets;
    sets.reserve(spans.size());
    for (const auto& [begin, end] : spans) {
        sets.push_back(imap::uid_ranges_text(std::vector<quint32>(
            newest_first.begin() + qsizetype(begin), newest_first.begin() + qsizetype(end))));
    }
    // Answers are told apart by UID: the spans are runs of newest_first, which
    // falls from first to last.
    std::vector<std::vector<CachedHeader>> arrived(spans.size());
    const auto batch_of = [&](quint32 uid) -> std::optional<size_t> {
        const auto at = std::lower_bound(newest_first.begin(), newest_first.end(), uid,
                                         std::greater<quint32>());
        if (at == newest_first.end() || *at != uid) return std::nullopt;
        const size_t index = size_t(at - newest_first.begin());
        const auto span = std::upper_bound(spans.begin(), spans.end(), index,
                                           [](size_t i, const auto& s) { return i < s.first; });
        return size_t(span - spans.begin()) - 1;
    };
    qint64 stored = 0;
    host::Status written = host::ok_status();
    const auto note = [&](const std::vector<HeaderWriter::Written>& batches) {
        for (const HeaderWriter::Written& w : batches) {
            if (!w.error.isEmpty()) {
                if (written) written = host::Error{w.error};
                continue;
            }
            report_.headers_fetched += w.headers;
            stored += qint64(spans[w.batch].second - spans[w.batch].first);
            tell(stage, stored, qint64(newest_first.size()));
        }
        return written;
    };
    HeaderWriter writer(cache_, mailbox_);
    int since_asked = 0;
    auto fetched = client_.uid_fetch_pipelined(
        sets, header_items(modseq_),
        [&](imap::Response& r) {
            // Progress as soon as a batch is committed, not only when the next
            // one is complete.
            if (++since_asked == kAskWriterEvery) {
                since_asked = 0;
                (void)note(writer.written());
            }
            auto m = synced_message(r);
            if (!m) return;
            const auto batch = batch_of(m->header.uid);
            if (!batch) return;
            if (!m->has_envelope || !m->has_flags) {
                skip(m->header.uid);
                return;
            }
            highest_uid_ = std::max(highest_uid_, m->header.uid);
            auto& headers = arrived[*batch];
            if (headers.empty()) headers.reserve(spans[*batch].second - spans[*batch].first);
            headers.push_back(std::move(m->header));
        },
        [&](size_t batch) -> host::Status {
            std::vector<CachedHeader> headers = std::move(arrived[batch]);
            arrived[batch] = {};
            return note(writer.write(batch, std::move(headers)));
        },
        kHeaderLiteral);
    // What arrived before a failure is kept: the writer stores it all first.
    if (auto s = note(writer.finish()); !s) return s;
    return fetched;
}

// The headers of messages earlier syncs skipped, by their UIDs alone (what a
// resync asks for starts at UIDNEXT and would never reach them). One the server
// answers well, or no longer has, is settled; one skipped again counts a try.
host::Status FolderRun::retry_skipped(bool fetch_again) {
    std::vector<quint32> due;
    if (fetch_again) {
        auto listed = cache_.skipped(mailbox_, uid_validity_, kSkippedTries);
        if (!listed) return host::Error{listed.error()};
        due = std::move(listed).value();
    }
    const size_t before = skipped_.size();
    std::sort(due.rbegin(), due.rend());
    if (auto s = fetch_headers(due, "headers"); !s) return s;
    const std::unordered_set<quint32> again(skipped_.begin() + qsizetype(before), skipped_.end());
    std::vector<quint32> settled;
    for (const quint32 uid : due)
        if (!again.count(uid)) settled.push_back(uid);
    if (auto s = cache_.forget_skipped(mailbox_, settled); !s) return s;
    return cache_.note_skipped(mailbox_, uid_validity_, skipped_);
}

const char* sync_method_word(SyncMethod method) {
    switch (method) {
        case SyncMethod::Full:
            return "full";
        case SyncMethod::Qresync:
            return "qresync";
        case SyncMethod::Condstore:
            return "condstore";
        case SyncMethod::Compare:
            return "compare";
    }
    // Reached only for a value outside the enumeration; the switch has no default, so compilers
    // can warn when a new method lacks a word.
    return "";
}

// The run lives only for this expression, so the references it keeps to the arguments stay valid
// throughout.
host::Result<FolderReport> sync_folder(imap::Client& client, cache::MailCache& cache,
                                       const QByteArray& mailbox, const SyncOptions& options,
                                       const OnProgress& progress) {
    return FolderRun(client, cache, mailbox, options, progress).run();
}

}  // namespace mail::sync
