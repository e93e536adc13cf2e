#include "engine/sync/account_sync.h"

#include <QDateTime>
#include <algorithm>

#include "protocol/imap/mailbox_roles.h"

namespace mail::sync {

namespace {

using Target = std::pair<QByteArray, QString>;  // mailbox, role word

bool wanted(const std::optional<QString>& only, const QString& role, const QString& display_name,
            const QByteArray& raw_name) {
    return only ? (*only == role && !role.isEmpty()) || *only == display_name ||
                      only->toUtf8() == raw_name
                : !role.isEmpty();
}

// INBOX and the role mailboxes, or the one asked for; none when nothing matches.
std::vector<Target> targets(const imap::FolderMap& map, const std::optional<QString>& only) {
    std::vector<Target> out;
    for (const imap::MappedMailbox& m : map.mailboxes) {
        const QString role = QString::fromLatin1(imap::mailbox_role_word(m.role));
        if (wanted(only, role, m.mailbox.display_name, m.mailbox.raw_name) &&
            m.mailbox.selectable()) {
            out.emplace_back(m.mailbox.raw_name, role);
        }
    }
    return out;
}

// The same from the listing the cache keeps.
std::vector<Target> targets(const std::vector<cache::CachedFolder>& folders,
                            const std::optional<QString>& only) {
    std::vector<Target> out;
    for (const cache::CachedFolder& f : folders) {
        if (wanted(only, f.role, f.display_name, f.name) && selectable(f)) {
            out.emplace_back(f.name, f.role);
        }
    }
    return out;
}

// What can be synchronised before the account is listed: what the cache's last
// listing names, or, in a cache never listed, INBOX, which every account has
// under that name. Dovecot (maildir with its list index, the default) reads a
// mailbox's whole UID list again at every SELECT of a session that has sent a
// LIST, 200 ms at 100,000 messages: so the big folders go first and the listing
// is refreshed after them.
host::Result<std::vector<Target>> before_listing(cache::MailCache& cache,
                                                 const std::optional<QString>& only) {
    auto cached = cache.folders();
    if (!cached) return host::Error{cached.error()};
    if (!cached.value().empty()) return targets(cached.value(), only);
    const QString inbox = QString::fromLatin1(imap::mailbox_role_word(imap::MailboxRole::Inbox));
    if (only && *only != inbox && *only != "INBOX") return std::vector<Target>{};
    const cache::CachedFolder provisional{"INBOX", "INBOX", {}, {}, inbox};
    if (auto s = cache.store_folders({provisional}); !s) return host::Error{s.error()};
    return std::vector<Target>{{provisional.name, inbox}};
}

FolderOutcome synced(imap::Client& client, cache::MailCache& cache, const Target& target,
                     const SyncOptions& options, const OnProgress& progress) {
    FolderOutcome outcome{target.first, target.second, std::nullopt, {}};
    auto report = sync_folder(client, cache, target.first, options, progress);
    if (report) {
        outcome.report = report.value();
        // When it last agreed with the server: what an offline start shows.
        if (auto noted = cache.set_synced_at(target.first, QDateTime::currentSecsSinceEpoch());
            !noted) {
            outcome.report.reset();
            outcome.error = noted.error();
        }
    } else {
        outcome.error = report.error();
    }
    return outcome;
}

}  // namespace

bool has_attribute(const cache::CachedFolder& folder, QStringView attribute) {
    const auto words = QStringView(folder.attributes).split(' ', Qt::SkipEmptyParts);
    return std::any_of(words.begin(), words.end(), [&](QStringView w) {
        return w.compare(attribute, Qt::CaseInsensitive) == 0;
    });
}

bool selectable(const cache::CachedFolder& folder) {
    return !has_attribute(folder, u"\\Noselect") && !has_attribute(folder, u"\\NonExistent");
}

std::vector<cache::CachedFolder> cached_folders(const imap::FolderMap& map) {
    std::vector<cache::CachedFolder> out;
    for (const imap::MappedMailbox& m : map.mailboxes) {
        const auto& listed = m.mailbox;
        // A mailbox without a hierarchy delimiter is stored with an empty string.
        out.push_back({listed.raw_name, listed.display_name,
                       listed.delimiter ? QString(QChar(*listed.delimiter)) : QString(),
                       QString::fromUtf8(listed.attributes.join(' ')),
                       QString::fromLatin1(imap::mailbox_role_word(m.role))});
    }
    return out;
}

host::Result<imap::FolderMap> list_folders(imap::Client& client, cache::MailCache& cache) {
    auto listed = client.list_mailboxes();
    if (!listed) return host::Error{listed.error()};
    imap::FolderMap map = imap::map_roles(listed.value());
    if (auto s = cache.store_folders(cached_folders(map)); !s) return host::Error{s.error()};
    return map;
}

// The folders known before listing are synchronised first; the listing then
// decides: what it still maps to a wanted role keeps its outcome (under the
// role it plays now), what it maps anew is synchronised after, and an early
// failure (a folder gone or renamed) is tried again only if still wanted.
host::Result<std::vector<FolderOutcome>> sync_account(imap::Client& client, cache::MailCache& cache,
                                                      const std::optional<QString>& only,
                                                      const SyncOptions& options,
                                                      const OnProgress& progress,
                                                      const OnFolder& on_folder) {
    // What the server offers once signed in (CONDSTORE, QRESYNC, ESEARCH), which
    // the greeting need not have said; no round trip when the sign-in's OK said it.
    if (auto s = client.capability(); !s) return host::Error{s.error()};
    auto early = before_listing(cache, only);
    if (!early) return host::Error{early.error()};
    std::vector<FolderOutcome> done;
    for (const Target& target : early.value()) {
        done.push_back(synced(client, cache, target, options, progress));
        if (!client.connected()) break;
    }
    auto listed = list_folders(client, cache);
    if (!listed) {
        // Without a listing the early outcomes stand as they are, failures included.
        if (done.empty()) return host::Error{listed.error()};
        for (const FolderOutcome& o : done) {
            if (on_folder) on_folder(o);
        }
        return done;
    }
    const auto wanted = targets(listed.value(), only);
    if (only && wanted.empty()) {
        return host::Error{"the account has no folder " + *only};
    }
    std::vector<FolderOutcome> out;
    for (const Target& target : wanted) {
        const auto before = std::find_if(done.begin(), done.end(), [&](const FolderOutcome& o) {
            return o.mailbox == target.first && o.report;
        });
        FolderOutcome outcome = before != done.end()
                                    ? std::move(*before)
                                    : synced(client, cache, target, options, progress);
        outcome.role = target.second;
        if (on_folder) on_folder(outcome);
        out.push_back(std::move(outcome));
    }
    return out;
}

}  // namespace mail::sync
