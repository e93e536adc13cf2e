#include "engine/live/live_fetch.h"

#include <QDateTime>
#include <algorithm>

#include "engine/decode/decode.h"
#include "engine/live/account_folders.h"
#include "engine/live/cached_message.h"
#include "engine/sync/account_sync.h"

namespace mail {

namespace {

std::int64_t now_seconds() {
    return QDateTime::currentSecsSinceEpoch();
}

struct Listing {
    FolderRole folder;
    QByteArray mailbox;
    bool skip_elsewhere = false;
};

Listing listing_of(const AccountFolders& folders, FolderRole role) {
    const cache::CachedFolder* f = role_folder(folders, role);
    return {role, role_mailbox(folders, role).value_or(QByteArray()),
            f && role == FolderRole::Archive && is_all_mail(*f)};
}

// The listing a FetchFolder answers: its role's mailbox, or the server folder
// it names, answered as the role that folder plays where it plays one. A
// folder the account's listing does not name, or one that holds only other
// folders, is refused.
host::Result<Listing> resolve(const AccountFolders& folders, FolderRole role,
                              const QByteArray& mailbox) {
    if (role != FolderRole::Other) return listing_of(folders, role);
    const cache::CachedFolder* f = listed_folder(folders, mailbox);
    if (mailbox.isEmpty() || !f) {
        return host::Error{"the account has no folder " + shown_mailbox(mailbox) +
                           " on the server"};
    }
    if (!selectable(*f)) {
        return host::Error{shown_mailbox(mailbox) +
                           " only holds other folders; it has no messages of its own"};
    }
    if (auto played = folder_role_from_word(f->role)) return listing_of(folders, *played);
    return Listing{FolderRole::Other, f->name, false};
}

// Every message the cache holds in the folder's mailbox; none when asked
// only_known and the cache never synchronised it (it knows nothing of it).
host::Result<std::optional<EngineEvent::FolderFetched>> cached_answer(cache::MailCache& cache,
                                                                      const AccountStep& step,
                                                                      const Listing& listing,
                                                                      bool from_cache) {
    EngineEvent::FolderFetched out;
    out.folder = listing.folder;
    if (listing.folder == FolderRole::Other) out.mailbox = listing.mailbox;
    out.request = step.request;
    out.account = step.session.account();
    out.from_cache = from_cache;
    out.complete = true;
    if (listing.mailbox.isEmpty()) {
        // The account has no such folder: nothing is in it.
        if (from_cache) return std::optional<EngineEvent::FolderFetched>();
        out.synced_at = now_seconds() / 60;
        return std::optional(std::move(out));
    }
    auto state = cache.mailbox_state(listing.mailbox);
    if (!state) return host::Error{state.error()};
    auto synced = cache.synced_at(listing.mailbox);
    if (!synced) return host::Error{synced.error()};
    const quint32 uid_validity = state.value() ? state.value()->uid_validity : 0;
    if (from_cache && uid_validity == 0 && !synced.value()) {
        return std::optional<EngineEvent::FolderFetched>();
    }
    if (synced.value()) out.synced_at = *synced.value() / 60;
    std::size_t total = 0;
    if (auto counts = cache.counts(listing.mailbox)) {
        total = std::size_t(std::max<std::int64_t>(counts.value().total, 0));
        out.messages.reserve(total);
    }
    const CachedPlace place{step.session.account(), listing.mailbox, uid_validity, listing.folder};
    int decoded = 0;
    TextPool pool;
    auto read = cache.each_header(
        listing.mailbox, listing.skip_elsewhere, [&](cache::CachedHeader&& h, bool has_body) {
            std::optional<QByteArray> raw;
            if (has_body && decoded < kDecodedBodiesPerListing) {
                if (auto body = cache.body(listing.mailbox, h.uid); body && body.value()) {
                    raw = std::move(*body.value());
                    ++decoded;
                }
            }
            out.messages.push_back(cached_message(h, place, raw, &pool));
            if (listing.folder == FolderRole::Other)
                out.messages.back().folder_name = listing.mailbox;
            // Rows are read newest first: the first page is the top of the list.
            if (from_cache && total > kFirstPageRows && out.messages.size() == kFirstPageRows) {
                EngineEvent::FolderFetched page = out;
                page.complete = false;
                step.events.send(EngineEvent{std::move(page)});
            }
        });
    if (!read) return host::Error{read.error()};
    return std::optional(std::move(out));
}

// All Mail's listing leaves out what the account files elsewhere, which it can
// tell only for mailboxes it has synchronised: those it never did are
// synchronised first, once. A folder that fails is left for its own fetch.
void sync_never_synced(imap::Client& client, cache::MailCache& cache, const AccountFolders& folders,
                       const QByteArray& all_mail, const sync::SyncOptions& options) {
    for (const cache::CachedFolder& f : folders) {
        if (f.role.isEmpty() || f.name == all_mail) continue;
        auto state = cache.mailbox_state(f.name);
        if (!state || !state.value() || state.value()->uid_validity != 0) continue;
        if (sync::sync_folder(client, cache, f.name, options)) {
            (void)cache.set_synced_at(f.name, now_seconds());
        } else if (!client.connected()) {
            return;
        }
    }
}

host::Status send_answer(cache::MailCache& cache, const AccountStep& step, const Listing& listing,
                         bool from_cache) {
    auto answer = cached_answer(cache, step, listing, from_cache);
    if (!answer) return host::Error{answer.error()};
    if (answer.value()) step.events.send(EngineEvent{std::move(*answer.value())});
    return host::ok_status();
}

// What the cache counts unread in each role mailbox it has synchronised; a
// mailbox never synchronised has no count rather than a zero.
std::vector<std::pair<FolderRole, std::int64_t>> cached_unread(cache::MailCache& cache,
                                                               const AccountFolders& folders) {
    std::vector<std::pair<FolderRole, std::int64_t>> out;
    for (const FolderRole role : kFolderRoles) {
        if (role == FolderRole::Starred) continue;
        const auto mailbox = role_mailbox(folders, role);
        if (!mailbox) continue;
        auto synced = cache.synced_at(*mailbox);
        if (!synced || !synced.value()) continue;
        if (auto counts = cache.counts(*mailbox)) out.emplace_back(role, counts.value().unread);
    }
    return out;
}

void send_listing(const AccountStep& step, cache::MailCache& cache, const AccountFolders& folders,
                  const std::vector<imap::MailboxStatus>& counts = {}) {
    QStringList names;
    for (const cache::CachedFolder& f : folders)
        names << f.display_name;
    step.events.send(EngineEvent{EngineEvent::FoldersListed{
        step.request, step.settings.email, names, listed_roles(folders),
        cached_unread(cache, folders), server_mailboxes(folders, counts, cache)}});
}

}  // namespace

host::Status connect_account(const AccountStep& step) {
    auto opened = step.session.cache();
    if (!opened) return host::Error{opened.error()};
    cache::MailCache& cache = *opened.value();
    auto listed = list_apart(step.session, step.settings, step.credentials, &cache);
    if (!listed) {
        // Offline, the sidebar still gets the folders the account had last time.
        if (auto cached = cache.folders(); cached && !cached.value().empty()) {
            send_listing(step, cache, cached.value());
        }
        return host::Error{listed.error()};
    }
    step.events.send(EngineEvent{EngineEvent::Connected{step.request, step.settings.email}});
    send_listing(step, cache, listed.value().folders, listed.value().counts);
    return host::ok_status();
}

host::Status fetch_folder_through_cache(const AccountStep& step, FolderRole folder,
                                        const sync::SyncOptions& options,
                                        const QByteArray& mailbox) {
    const FolderRole role = folder == FolderRole::Starred ? FolderRole::Inbox : folder;
    auto opened = step.session.cache();
    if (!opened) return host::Error{opened.error()};
    cache::MailCache& cache = *opened.value();
    auto cached = cache.folders();
    if (!cached) return host::Error{cached.error()};
    // Before any network step, so a start shows rows at once and offline shows
    // what is kept.
    if (!cached.value().empty()) {
        if (auto known = resolve(cached.value(), role, mailbox)) {
            if (auto s = send_answer(cache, step, known.value(), true); !s) return s;
        }
    }
    return on_connection(
        step.session, step.settings, step.credentials, [&](imap::Client& client) -> host::Status {
            AccountFolders folders = cached.value();
            // A listing that replaces one the cache had reaches the sidebar too,
            // with its counts: a folder made or gone since. The first listing of
            // an account is Connect's to send.
            const auto relist = [&]() -> host::Status {
                const bool replaces = !folders.empty();
                auto listed = list_apart(step.session, step.settings, step.credentials, &cache);
                if (!listed) return host::Error{listed.error()};
                folders = listed.value().folders;
                if (replaces) send_listing(step, cache, folders, listed.value().counts);
                return host::ok_status();
            };
            // A server folder made since the last listing is listed first.
            if (folders.empty() || !resolve(folders, role, mailbox)) {
                if (auto s = relist(); !s) return s;
            }
            auto resolved = resolve(folders, role, mailbox);
            if (!resolved) return host::Error{resolved.error()};
            Listing listing = std::move(resolved).value();
            if (listing.mailbox.isEmpty()) return send_answer(cache, step, listing, false);
            auto report = sync::sync_folder(client, cache, listing.mailbox, options);
            if (!report && client.connected()) {
                // The mailbox may have gone or been renamed since it was listed.
                if (auto s = relist(); !s) return s;
                resolved = resolve(folders, role, mailbox);
                if (!resolved) return host::Error{resolved.error()};
                listing = std::move(resolved).value();
                if (listing.mailbox.isEmpty()) return send_answer(cache, step, listing, false);
                report = sync::sync_folder(client, cache, listing.mailbox, options);
            }
            if (!report) return host::Error{step_error(report.error())};
            if (auto s = cache.set_synced_at(listing.mailbox, now_seconds()); !s) return s;
            if (listing.skip_elsewhere) {
                sync_never_synced(client, cache, folders, listing.mailbox, options);
            }
            return send_answer(cache, step, listing, false);
        });
}

host::Status open_message_body(const AccountStep& step, const MailMessage& message) {
    if (message.mailbox.isEmpty() || message.uid == 0) {
        return host::Error{
            "the message's place on the server is not known yet; fetch its "
            "folder again"};
    }
    auto opened = step.session.cache();
    if (!opened) return host::Error{opened.error()};
    cache::MailCache& cache = *opened.value();
    auto state = cache.mailbox_state(message.mailbox);
    if (!state) return host::Error{state.error()};
    if (!state.value() ||
        (message.uid_validity != 0 && state.value()->uid_validity != message.uid_validity)) {
        return host::Error{
            "the folder changed on the server since this message was listed; "
            "fetch it again"};
    }
    auto cached = cache.body(message.mailbox, message.uid);
    if (!cached) return host::Error{cached.error()};
    std::optional<QByteArray> raw = cached.value();
    if (!raw) {
        auto fetched = on_connection(step.session, step.settings, step.credentials,
                                     [&](imap::Client& client) -> host::Result<QByteArray> {
                                         auto body = sync::open_body(client, cache, message.mailbox,
                                                                     message.uid);
                                         if (!body) return host::Error{step_error(body.error())};
                                         return body;
                                     });
        if (!fetched) return host::Error{fetched.error()};
        raw = std::move(fetched).value();
    }
    auto decoded = decode_message(*raw, message.date, message.folder);
    if (!decoded) return host::Error{"the message's text could not be read"};
    MailMessage whole = std::move(*decoded);
    // The window's identity and state of the message stay as they are.
    whole.id = message.id;
    whole.message_id = message.message_id ? message.message_id : whole.message_id;
    whole.account = message.account;
    whole.mailbox = message.mailbox;
    whole.uid = message.uid;
    whole.uid_validity = message.uid_validity;
    whole.folder = message.folder;
    whole.date = message.date;
    whole.read = message.read;
    whole.starred = message.starred;
    whole.labels = message.labels;
    whole.body_loaded = true;
    step.events.send(EngineEvent{EngineEvent::BodyLoaded{step.request, std::move(whole)}});
    return host::ok_status();
}

}  // namespace mail
