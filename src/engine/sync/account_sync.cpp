#include "engine/sync/account_sync.h"

#include <QDateTime>

#include "protocol/imap/mailbox_roles.h"

namespace mail::sync {

namespace {

// INBOX and the role mailboxes, or the one asked for; none when nothing matches.
std::vector<std::pair<QByteArray, QString>> targets(const imap::FolderMap& map,
                                                    const std::optional<QString>& only) {
    std::vector<std::pair<QByteArray, QString>> out;
    for (const imap::MappedMailbox& m : map.mailboxes) {
        const QString role = QString::fromLatin1(imap::mailbox_role_word(m.role));
        const bool wanted = only ? (*only == role && !role.isEmpty()) ||
                                       *only == m.mailbox.display_name ||
                                       only->toUtf8() == m.mailbox.raw_name
                                 : m.role != imap::MailboxRole::None;
        if (wanted && m.mailbox.selectable()) out.emplace_back(m.mailbox.raw_name, role);
    }
    return out;
}

}  // namespace

std::vector<cache::CachedFolder> cached_folders(const imap::FolderMap& map) {
    std::vector<cache::CachedFolder> out;
    for (const imap::MappedMailbox& m : map.mailboxes) {
        const auto& listed = m.mailbox;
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

host::Result<std::vector<FolderOutcome>> sync_account(imap::Client& client, cache::MailCache& cache,
                                                      const std::optional<QString>& only,
                                                      const SyncOptions& options,
                                                      const OnProgress& progress,
                                                      const OnFolder& on_folder) {
    auto listed = list_folders(client, cache);
    if (!listed) return host::Error{listed.error()};
    const imap::FolderMap& map = listed.value();
    const auto wanted = targets(map, only);
    if (only && wanted.empty()) {
        return host::Error{"the account has no folder " + *only};
    }
    std::vector<FolderOutcome> out;
    for (const auto& [mailbox, role] : wanted) {
        FolderOutcome outcome{mailbox, role, std::nullopt, {}};
        auto report = sync_folder(client, cache, mailbox, options, progress);
        if (report) {
            outcome.report = report.value();
            // When it last agreed with the server: what an offline start shows.
            if (auto noted = cache.set_synced_at(mailbox, QDateTime::currentSecsSinceEpoch());
                !noted) {
                outcome.report.reset();
                outcome.error = noted.error();
            }
        } else {
            outcome.error = report.error();
        }
        if (on_folder) on_folder(outcome);
        out.push_back(std::move(outcome));
    }
    return out;
}

}  // namespace mail::sync
