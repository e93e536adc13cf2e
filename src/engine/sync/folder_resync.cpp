/*
 * Fetches new messages first, then settles changed flags and removed messages by one of three
 * routes, chosen by whether the cached modification sequence still holds and whether the QRESYNC
 * announcements were kept in full. Each route writes to the cache itself and adds its counts to
 * the run's shared report. The next UID and the sequence are stored last, so a run that fails
 * earlier leaves the old ones for the next sync to start from.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engine/sync/folder_run.h"
#include "engine/sync/synced_message.h"
#include "host/core/log.h"

// Bringing up to date a folder the cache already holds: what changed since
// the last sync, from the modification sequences when the server keeps them,
// or else by comparing the flags of every cached message.

namespace mail::sync {

using cache::FlagUpdate;
using cache::MailboxState;

host::Status FolderRun::resync(const imap::SelectedMailbox& selected, const MailboxState& known,
                               bool used_qresync, Announced& announced) {
    // A cached sequence of 0 means none was kept last time. Cached 500 against 480 now leads to a
    // full comparison; 500 against 500 is trusted, and no flags need fetching.
    const bool trusted =
        modseq_ && known.highest_modseq > 0 && selected.highest_modseq >= known.highest_modseq;
    if (modseq_ && known.highest_modseq > selected.highest_modseq) {
        host::log::warn("the server's modification sequence went backwards; comparing all",
                        {{"mailbox", QString::fromUtf8(mailbox_)}});
    }
    // Has to come before the message counts are compared below, or new mail would show up as a
    // difference. A server that gives no UIDNEXT (0) is asked every time.
    if (selected.uid_next == 0 || selected.uid_next > known.uid_next) {
        if (auto s = fetch_new(known.uid_next); !s) return s;
    }
    // When flooded, the announced lists were dropped, so the next branch asks for the changes
    // again from the cached sequence.
    if (trusted && used_qresync && !announced.flooded) {
        report_.method = SyncMethod::Qresync;
        if (auto s = apply_announced(announced); !s) return s;
    } else if (trusted) {
        report_.method = SyncMethod::Condstore;
        if (selected.highest_modseq != known.highest_modseq) {
            if (auto s = changed_since(known.highest_modseq, known.uid_next); !s) return s;
        }
        // CONDSTORE alone does not report expunges; a count that differs does.
        auto counts = cache_.counts(mailbox_);
        if (!counts) return host::Error{counts.error()};
        // A skipped message, or mail that came after SELECT, also makes the counts differ; the
        // listing then just finds nothing to remove for it.
        if (counts.value().total != selected.exists) {
            auto uids = server_uids("1:*");
            if (!uids) return host::Error{uids.error()};
            if (auto s = remove_missing(uids.value()); !s) return s;
        }
    } else {
        report_.method = SyncMethod::Compare;
        if (auto s = compare_flags(); !s) return s;
    }
    // Never falls below the cached value, and covers mail that came after SELECT: server 125,
    // cached 120 and a fetched UID 126 give 127.
    const quint32 next = std::max({selected.uid_next, known.uid_next, highest_uid_ + 1});
    return cache_.set_mailbox_state(
        mailbox_, {selected.uid_validity, next, modseq_ ? selected.highest_modseq : 0});
}

host::Status FolderRun::changed_since(quint64 modseq, quint32 below) {
    // For 0, below - 1 would wrap around to the largest UID; for 1 the set would be 1:0, and 0 is
    // not a valid UID.
    if (below <= 1) return host::ok_status();
    std::vector<FlagUpdate> updates;
    auto status = client_.uid_fetch_each(
        "1:" + QByteArray::number(below - 1),
        "(UID FLAGS MODSEQ) (CHANGEDSINCE " + QByteArray::number(modseq) + ")",
        [&](imap::Response& r) {
            if (auto m = synced_message(r); m && m->has_flags) {
                updates.push_back(
                    {m->header.uid, m->header.flags, m->header.seen, m->header.modseq});
            }
        },
        0);
    if (!status) return status;
    report_.flags_changed += qint64(updates.size());
    return cache_.update_flags(mailbox_, updates);
}

// Without modification sequences: the flags of every cached message, a batch of
// UIDs at a time; those the server no longer has are gone.
host::Status FolderRun::compare_flags() {
    auto cached = cache_.uid_flags(mailbox_);
    if (!cached) return host::Error{cached.error()};
    const auto& all = cached.value();
    const size_t batch = size_t(std::max(options_.compare_batch, 1));
    for (size_t at = 0; at < all.size(); at += batch) {
        const size_t end = std::min(at + batch, all.size());
        std::unordered_map<quint32, const FlagUpdate*> mine;
        for (size_t i = at; i < end; ++i)
            mine.emplace(all[i].uid, &all[i]);
        std::vector<FlagUpdate> changed;
        std::unordered_set<quint32> seen;
        // One range from the batch's first to its last UID, which needs uid_flags() in ascending
        // order. Cached 3, 7 and 9 ask for 3:9; an answer for 5 is dropped because it is not in
        // mine.
        const QByteArray set =
            QByteArray::number(all[at].uid) + ':' + QByteArray::number(all[end - 1].uid);
        auto status = client_.uid_fetch_each(
            set, "(UID FLAGS)",
            [&](imap::Response& r) {
                auto m = synced_message(r);
                if (!m || !m->has_flags) return;
                auto it = mine.find(m->header.uid);
                if (it == mine.end()) return;
                seen.insert(m->header.uid);
                if (it->second->flags != m->header.flags) {
                    changed.push_back({m->header.uid, m->header.flags, m->header.seen, 0});
                }
            },
            0);
        // Must come before the search for missing UIDs: after a broken fetch, messages merely not
        // answered yet would be taken as gone and removed.
        if (!status) return status;
        std::vector<std::pair<quint32, quint32>> gone;
        for (size_t i = at; i < end; ++i) {
            if (!seen.count(all[i].uid)) gone.emplace_back(all[i].uid, all[i].uid);
        }
        if (auto s = cache_.update_flags(mailbox_, changed); !s) return s;
        if (auto r = cache_.remove_uid_ranges(mailbox_, gone); !r) return host::Error{r.error()};
        report_.flags_changed += qint64(changed.size());
        report_.removed += qint64(gone.size());
        tell("flags", qint64(end), qint64(all.size()));
    }
    return host::ok_status();
}

// Removes the cached messages whose UIDs are not in the list, which must be sorted ascending for
// the binary search, as server_uids() leaves it. An empty list removes every cached message.
host::Status FolderRun::remove_missing(const std::vector<quint32>& server_uids) {
    auto cached = cache_.uid_flags(mailbox_);
    if (!cached) return host::Error{cached.error()};
    std::vector<std::pair<quint32, quint32>> gone;
    for (const FlagUpdate& f : cached.value()) {
        if (!std::binary_search(server_uids.begin(), server_uids.end(), f.uid)) {
            gone.emplace_back(f.uid, f.uid);
        }
    }
    report_.removed += qint64(gone.size());
    if (auto r = cache_.remove_uid_ranges(mailbox_, gone); !r) return host::Error{r.error()};
    return host::ok_status();
}

host::Status FolderRun::apply_announced(const Announced& announced) {
    if (!announced.flags.empty()) {
        if (auto s = cache_.update_flags(mailbox_, announced.flags); !s) return s;
    }
    report_.flags_changed += qint64(announced.flags.size());
    // The ranges may hold UIDs this cache never had: count what went.
    auto removed = cache_.remove_uid_ranges(mailbox_, announced.vanished);
    if (!removed) return host::Error{removed.error()};
    report_.removed += removed.value();
    return host::ok_status();
}

}  // namespace mail::sync
