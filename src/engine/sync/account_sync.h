#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "engine/sync/folder_sync.h"
#include "protocol/imap/mailbox_roles.h"

namespace mail::sync {

struct FolderOutcome {
    QByteArray mailbox;
    QString role;  // "inbox", "sent", ... or empty
    std::optional<FolderReport> report;
    QString error;  // when the folder could not be synchronised
};

// The listing as the cache keeps it.
std::vector<cache::CachedFolder> cached_folders(const imap::FolderMap& map);
// Whether the listing gave the folder the attribute ("\\All"), in any case.
bool has_attribute(const cache::CachedFolder& folder, QStringView attribute);
// False for a \Noselect or \NonExistent level, which holds only other folders.
bool selectable(const cache::CachedFolder& folder);

// Lists the account's mailboxes into the cache with the roles they play, and
// gives the listing.
host::Result<imap::FolderMap> list_folders(imap::Client& client, cache::MailCache& cache);

// Synchronises INBOX and every mailbox playing a role, or only the one named
// by `only` (a role word or a mailbox name), noting the time of each that
// synchronised (MailCache::set_synced_at), and lists the account's mailboxes
// into the cache (with their roles). The folders the cache's last listing
// names (INBOX in a cache never listed) are synchronised before the LIST, the
// others after it; the outcomes follow the new listing, in its order and
// under the roles it gives. One folder failing does not stop the others; each
// outcome goes to on_folder once the listing has confirmed it.
using OnFolder = std::function<void(const FolderOutcome&)>;
host::Result<std::vector<FolderOutcome>> sync_account(imap::Client& client, cache::MailCache& cache,
                                                      const std::optional<QString>& only,
                                                      const SyncOptions& options,
                                                      const OnProgress& progress = {},
                                                      const OnFolder& on_folder = {});

}  // namespace mail::sync
