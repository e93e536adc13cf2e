/*
 * Fetches whole messages by UID, works out a text and a preview from each, and writes them to the
 * cache. The two sync passes handle each answer as it arrives and keep the first storage error in
 * a local status; later answers are then ignored, and that error is returned ahead of the fetch's
 * own. Opening a single message tries the cache first and turns to the server only on a miss.
 */
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "engine/sync/folder_run.h"
#include "engine/sync/synced_message.h"
#include "host/core/log.h"

// Whole messages: those a first sync fetches with their bodies, the recent
// ones kept for reading offline, and one the reader opens.

namespace mail::sync {

using cache::CachedHeader;

// Whole messages, each stored as it arrives so only one is ever held.
host::Status FolderRun::fetch_whole(const std::vector<quint32>& uids) {
    if (uids.empty()) return host::ok_status();
    // The server may also send FETCH answers nobody asked for, such as a flag change elsewhere in
    // the mailbox; this set keeps them out.
    const std::unordered_set<quint32> asked(uids.begin(), uids.end());
    host::Status stored = host::ok_status();
    qint64 done = 0;
    auto status = client_.uid_fetch_each(
        imap::uid_ranges_text(uids), body_items(modseq_),
        [&](imap::Response& r) {
            auto m = synced_message(r);
            if (!m || !asked.count(m->header.uid) || !stored) return;
            stored = store_whole(*m);
            // A message that store_whole() skipped counts here too, since it returns success, so
            // progress can still reach the total.
            tell("bodies", ++done, qint64(uids.size()));
        },
        imap::ResponseParser::kMaxLiteral);
    if (!stored) return stored;
    return status;
}

host::Status FolderRun::store_whole(SyncedMessage& m) {
    // An unusable answer costs one message, not the sync: skip() records the UID, and
    // retry_skipped() notes it in the cache later in the run.
    if (!m.has_envelope || !m.body) {
        skip(m.header.uid);
        host::log::warn("a message's answer lacked its headers or body; skipped",
                        {{"mailbox", QString::fromUtf8(mailbox_)}, {"uid", qint64(m.header.uid)}});
        return host::ok_status();
    }
    QString text;
    add_preview(m.header, *m.body, &text);
    if (auto s = cache_.upsert_headers(mailbox_, {m.header}); !s) return s;
    if (auto s = cache_.store_body(mailbox_, m.header.uid, *m.body, text); !s) return s;
    // Raised only once headers and body are both stored; fill() works out the next UID to ask for
    // from it.
    highest_uid_ = std::max(highest_uid_, m.header.uid);
    ++report_.headers_fetched;
    ++report_.bodies_fetched;
    return host::ok_status();
}

// Bodies of the newest messages still without one, while the budget lasts.
host::Status FolderRun::offline_bodies() {
    auto missing = cache_.missing_bodies(mailbox_, options_.offline_body_count);
    if (!missing) return host::Error{missing.error()};
    std::vector<quint32> uids;
    qint64 budget = options_.offline_body_budget;
    for (const auto& [uid, size] : missing.value()) {
        // The first message too large ends the list, even if a smaller one after it would fit:
        // with 32 MiB, sizes of 20, 15 and 1 MiB give only the first, as 15 exceeds the 12 left.
        if (size > budget) break;
        budget -= size;
        uids.push_back(uid);
    }
    const std::unordered_set<quint32> asked(uids.begin(), uids.end());
    host::Status stored = host::ok_status();
    qint64 done = 0;
    if (uids.empty()) return host::ok_status();
    auto status = client_.uid_fetch_each(
        imap::uid_ranges_text(uids), "(UID BODY.PEEK[])",
        [&](imap::Response& r) {
            auto m = synced_message(r);
            if (!m || !asked.count(m->header.uid) || !m->body || !stored) return;
            // A scratch header: only its snippet and attachment flag go to the cache, so the rest
            // of the stored header is not overwritten with blanks.
            CachedHeader preview;
            QString text;
            add_preview(preview, *m->body, &text);
            stored = cache_.store_body(mailbox_, m->header.uid, *m->body, text);
            if (stored) {
                stored = cache_.set_preview(mailbox_, m->header.uid, preview.snippet,
                                            preview.has_attachments);
            }
            ++report_.bodies_fetched;
            tell("offline", ++done, qint64(uids.size()));
        },
        imap::ResponseParser::kMaxLiteral);
    if (!stored) return stored;
    return status;
}

host::Result<QByteArray> open_body(imap::Client& client, cache::MailCache& cache,
                                   const QByteArray& mailbox, quint32 uid) {
    auto cached = cache.body(mailbox, uid);
    if (!cached) return host::Error{cached.error()};
    if (cached.value()) return *cached.value();
    auto selected = client.select_for_sync(mailbox, false, std::nullopt, {});
    if (!selected) return host::Error{selected.error()};
    // After the server renumbered the mailbox the UID names another message.
    auto known = cache.mailbox_state(mailbox);
    if (!known) return host::Error{known.error()};
    // Zero on either side means the value is not known, and the UID is then used as it stands.
    if (known.value() && known.value()->uid_validity != 0 && selected.value().uid_validity != 0 &&
        known.value()->uid_validity != selected.value().uid_validity) {
        return host::Error{
            "the folder changed on the server since this message was listed; fetch it again"};
    }
    std::optional<QByteArray> body;
    auto status = client.uid_fetch_each(
        QByteArray::number(uid), "(UID BODY.PEEK[])",
        [&](imap::Response& r) {
            if (auto m = synced_message(r); m && m->header.uid == uid && m->body) {
                body = std::move(m->body);
            }
        },
        imap::ResponseParser::kMaxLiteral);
    if (!status) return host::Error{status.error()};
    // IMAP answers a UID FETCH for a UID that no longer exists with OK and no data, so a fetch can
    // succeed and still end here.
    if (!body) return host::Error{"the server no longer has this message"};
    CachedHeader preview;
    QString text;
    add_preview(preview, *body, &text);
    if (auto s = cache.store_body(mailbox, uid, *body, text); !s) return host::Error{s.error()};
    (void)cache.set_preview(mailbox, uid, preview.snippet, preview.has_attachments);
    return *body;
}

}  // namespace mail::sync
