/*
 * Files a copy of a delivered message in the Sent mailbox and flags the messages it answers or
 * forwards. after_delivery runs file on the session's connection and hands what is left to keep,
 * which stores it in the account's cache; retry later runs the same file over those stored rows.
 * Progress is written into the PendingAppend being filed, so another run over it after a
 * reconnection skips the finished steps. nothing_waiting_ and last_try_, held in memory per
 * account, decide whether retry does any work, so keep updates both when something is left over.
 */
#include "engine/live/sent_copy.h"

#include <QDateTime>

#include "cache/mail_cache.h"
#include "engine/live/account_folders.h"
#include "engine/live/live_backend_mutations.h"
#include "host/core/log.h"

namespace mail {

namespace {

constexpr char kCreatedSent[] = "Sent";

// The account's cache, or none (with a warning) when it cannot be opened.
cache::MailCache* account_cache(AccountSession& session) {
    auto opened = session.cache();
    if (!opened) {
        host::log::warn("the mail cache could not be opened", {{"error", opened.error()}});
        return nullptr;
    }
    return opened.value();
}

// The mailboxes to look for a message in: where the cache has seen it, then
// where replied and forwarded mail usually stays.
std::vector<QByteArray> candidate_mailboxes(cache::MailCache* cache, const QString& message_id,
                                            const AccountFolders& folders) {
    // Order matters, because mark_in stops at the first mailbox that holds the message. Cached
    // places Work and INBOX with an archive named Archive give Work, INBOX, Archive: add drops the
    // second INBOX, and would drop the empty name that stands for a missing archive.
    std::vector<QByteArray> out;
    const auto add = [&](const QByteArray& name) {
        if (!name.isEmpty() && std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(name);
        }
    };
    if (cache) {
        if (auto places = cache->places_of(message_id)) {
            for (const cache::MessagePlace& p : places.value())
                add(p.mailbox);
        }
    }
    add("INBOX");
    add(role_mailbox(folders, FolderRole::Archive).value_or(QByteArray()));
    return out;
}

// Sent's mailbox: none where the server files sent mail itself; the listing's,
// listed again when it names none (a Sent made elsewhere since); else "Sent",
// made now and listed so the cache names it next time.
host::Result<std::optional<QByteArray>> sent_mailbox_in(imap::Client& client,
                                                        AccountListing& listing) {
    // Whether the server files sent mail is a capability of the session now.
    if (auto s = client.capability(); !s) return host::Error{step_error(s.error())};
    // An empty optional is a success meaning that no copy is needed, which callers must tell apart
    // from an error.
    if (client.has_capability(kServerFilesSent)) return std::optional<QByteArray>();
    if (auto sent = role_mailbox(listing.folders, FolderRole::Sent)) return sent;
    // A failed listing does not end the attempt here; the code goes on to CREATE, and only a
    // failure of that is returned.
    if (auto listed = listing.relist(); listed) {
        listing.folders = std::move(listed).value();
        if (auto sent = role_mailbox(listing.folders, FolderRole::Sent)) return sent;
    }
    if (auto made = client.create(kCreatedSent); !made)
        return host::Error{step_error(made.error())};
    // The name is returned even when this listing fails, since CREATE has succeeded and the copy
    // can be appended without it.
    if (auto listed = listing.relist(); listed) listing.folders = std::move(listed).value();
    return std::optional<QByteArray>(kCreatedSent);
}

// Success covers both a flag that was set and a message found nowhere. An error is either a lost
// connection or a refused STORE, which file tells apart with client.connected().
host::Status mark_in(imap::Client& client, cache::MailCache* cache, const QString& message_id,
                     const QByteArray& flag, const AccountFolders& folders) {
    MailMessage wanted;
    wanted.message_id = message_id;
    for (const QByteArray& mailbox : candidate_mailboxes(cache, message_id, folders)) {
        auto selected = client.select(QString::fromUtf8(mailbox));
        // A mailbox the cache knew may be gone; a connection that is gone
        // found nothing, and the mark still waits.
        if (!selected && !client.connected()) return host::Error{selected.error()};
        if (!selected) continue;
        auto uid = locate_uid(client, wanted);
        if (!uid && !client.connected()) return host::Error{uid.error()};
        if (!uid) continue;
        // +FLAGS adds to the flags the message already has instead of replacing them. Returning
        // here means a copy of the message in a later mailbox stays unmarked.
        return client.uid_store(uid.value(), "+FLAGS.SILENT (" + flag + ")");
    }
    host::log::info("the message a send answers was not found on the server",
                    {{"flag", QString::fromLatin1(flag)}});
    return host::ok_status();
}

}  // namespace

void SentFiling::keep(AccountSession& session, const QByteArray& message,
                      const OutgoingMessage& outgoing, bool marked) {
    // Without this, retry would return on the remembered "nothing waiting" and never read the new
    // row.
    nothing_waiting_.erase(session.account());
    // The delivery's own attempt counts as a try: with the default pause, a command 10 seconds
    // later is skipped and one after 30 seconds tries again.
    last_try_[session.account()] = std::chrono::steady_clock::now();
    cache::MailCache* cache = account_cache(session);
    if (!cache) return;
    cache::PendingAppend waiting;
    waiting.raw = message;
    waiting.flags = kSentCopyFlags;
    waiting.queued_at = QDateTime::currentSecsSinceEpoch();
    // When the marks were already dealt with, both ids stay empty, and file skips empty ids.
    if (!marked) {
        waiting.answers = outgoing.in_reply_to.value_or(QString());
        waiting.forwards = outgoing.forwards.value_or(QString());
    }
    if (auto kept = cache->add_pending_append(waiting); !kept) {
        host::log::warn("a sent copy could not be kept for filing", {{"error", kept.error()}});
    }
}

host::Status SentFiling::file(imap::Client& client, cache::MailCache* cache,
                              AccountListing& listing, cache::PendingAppend& sent, bool& filed) {
    // An empty message means the copy is already in Sent, so only the marks are worked on and no
    // second copy is appended.
    filed = sent.raw.isEmpty();
    if (!filed) {
        auto mailbox = sent_mailbox_in(client, listing);
        if (!mailbox) return host::Error{mailbox.error()};
        // A server that files sent mail itself has its own copy already.
        filed = !mailbox.value();
        if (mailbox.value()) {
            auto appended = client.append(*mailbox.value(), sent.flags.toUtf8(), sent.raw);
            if (!appended) {
                host::log::warn("APPEND of a sent copy failed", {{"error", appended.error()}});
                // A dropped connection set no marks either: all of it waits.
                if (!client.connected()) return host::Error{step_error(appended.error())};
            }
            // A refused APPEND on a live connection leaves filed false but still goes on to the
            // marks, so an ok status from here does not imply a filed copy; callers must check
            // filed.
            filed = appended.ok();
        }
        if (filed) {
            sent.raw.clear();
            // An id of 0 is taken as a copy without a cache row. A stored row is noted before the
            // marks are tried, so a connection lost between the two does not lead to a second
            // APPEND.
            if (cache && sent.id != 0) {
                if (auto s = cache->note_pending_append_filed(sent.id); !s)
                    host::log::warn("a filed sent copy could not be noted", {{"error", s.error()}});
            }
        }
    }
    const std::pair<QString*, QByteArray> marks[] = {{&sent.answers, "\\Answered"},
                                                     {&sent.forwards, "$Forwarded"}};
    // The pairs hold pointers so that clearing an id changes sent itself, which is what a repeated
    // run looks at.
    for (const auto& [id, flag] : marks) {
        if (id->trimmed().isEmpty()) continue;
        if (auto marked = mark_in(client, cache, *id, flag, listing.folders); !marked) {
            host::log::warn("the answered message could not be marked",
                            {{"flag", QString::fromLatin1(flag)}, {"error", marked.error()}});
            if (!client.connected()) return host::Error{step_error(marked.error())};
        }
        // Reached after a failed mark too if the connection is still up, so a flag the server
        // refuses does not hold up the copy.
        id->clear();
    }
    return host::ok_status();
}

void SentFiling::after_delivery(AccountSession& session, const StoredConfig& settings,
                                const Credentials& credentials, const OutgoingMessage& outgoing,
                                const QByteArray& message) {
    // An account that only sends (no IMAP server) has no Sent mailbox to fill.
    if (settings.imap_host.trimmed().isEmpty()) return;
    cache::PendingAppend sent;
    sent.raw = message;
    sent.flags = kSentCopyFlags;
    sent.answers = outgoing.in_reply_to.value_or(QString());
    sent.forwards = outgoing.forwards.value_or(QString());
    cache::MailCache* cache = account_cache(session);
    bool filed = false;
    auto listing = account_listing(session, settings, credentials, cache);
    auto done = listing
                    ? on_connection(session, settings, credentials,
                                    [&](imap::Client& client) {
                                        // sent and filed are captured by reference, so what one
                                        // run achieved is still known to the next and to the code
                                        // below.
                                        return file(client, cache, listing.value(), sent, filed);
                                    })
                    : host::Status(host::Error{listing.error()});
    if (!done) {
        // What is left: the copy unless it was filed, and the marks.
        host::log::warn("the sent copy waits", {{"error", done.error()}});
        // sent.raw is empty if APPEND succeeded before the failure, so the row then carries marks
        // only. Both marks are kept, even one already set, as adding a flag twice changes nothing.
        return keep(session, sent.raw, outgoing, false);
    }
    if (!filed) keep(session, message, outgoing, true);
}

void SentFiling::retry(AccountSession& session, const StoredConfig& settings,
                       const Credentials& credentials) {
    const QString& account = session.account();
    // The cheap checks come first, so an account with nothing waiting costs neither a cache read
    // nor a connection.
    if (nothing_waiting_.count(account) || settings.imap_host.trimmed().isEmpty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (auto last = last_try_.find(account);
        last != last_try_.end() && now - last->second < retry_pause_) {
        return;
    }
    cache::MailCache* cache = account_cache(session);
    if (!cache) return;
    auto waiting = cache->pending_appends();
    if (!waiting) {
        host::log::warn("the sent copies to file could not be read", {{"error", waiting.error()}});
        return;
    }
    // Only a successful read that finds no rows is remembered; a failed read returns above and
    // leaves the question open.
    if (waiting.value().empty()) {
        nothing_waiting_.insert(account);
        return;
    }
    // Set before the listing is asked for, so a failure there also starts the pause.
    last_try_[account] = now;
    auto listing = account_listing(session, settings, credentials, cache);
    if (!listing) {
        host::log::warn("the sent copies wait for the account's folders",
                        {{"error", listing.error()}});
        return;
    }
    bool all_filed = true;
    std::size_t next = 0;  // a reconnection goes on with the copies not yet tried
    auto done =
        on_connection(session, settings, credentials, [&](imap::Client& client) -> host::Status {
            for (; next < waiting.value().size(); ++next) {
                cache::PendingAppend& p = waiting.value()[next];
                bool filed = false;
                // An error leaves next on this copy. If the connection drops on the second of
                // three, next is 1, and a rerun resumes there with whatever that copy has left.
                if (auto s = file(client, cache, listing.value(), p, filed); !s) return s;
                all_filed = all_filed && filed;
                if (auto noted = cache->finish_pending_append(p.id, filed); !noted) {
                    host::log::warn("a filed sent copy could not be noted",
                                    {{"error", noted.error()}});
                }
            }
            return host::ok_status();
        });
    // One unfiled copy keeps the account out of the set, so a later command tries again after the
    // pause.
    if (done && all_filed) nothing_waiting_.insert(account);
}

}  // namespace mail
