#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "cache/mail_cache.h"
#include "engine/live/account_session.h"
#include "engine/protocol.h"
#include "engine/sync/account_sync.h"
#include "host/core/result.h"
#include "protocol/imap/client.h"
#include "store/message.h"

namespace mail {

// The account's listing as the cache keeps it, with the role each mailbox plays.
using AccountFolders = std::vector<cache::CachedFolder>;

// The mailbox playing the role; Starred is a view, kept in INBOX. None when no
// mailbox plays it.
const cache::CachedFolder* role_folder(const AccountFolders& folders, FolderRole role);
std::optional<QByteArray> role_mailbox(const AccountFolders& folders, FolderRole role);
// The roles that have a mailbox, in the sidebar's order, with Starred.
std::vector<FolderRole> listed_roles(const AccountFolders& folders);
// Gmail's All Mail playing the archive: it holds every message of the account.
bool is_all_mail(const cache::CachedFolder& folder);

// The listed mailbox of that name (INBOX in any case); none when the listing
// does not name it.
const cache::CachedFolder* listed_folder(const AccountFolders& folders, const QByteArray& name);
// A mailbox's name as an error message quotes it: decoded, in double quotes.
QString shown_mailbox(const QByteArray& mailbox);
// False for a \Noselect or \NonExistent level, which holds only other folders.
using sync::selectable;

// LISTs the mailboxes into the cache and gives the new listing, with the
// counts the server gives of each selectable mailbox
// (imap::Client::list_mailboxes).
struct CountedFolders {
    AccountFolders folders;
    std::vector<imap::MailboxStatus> counts;
};
host::Result<CountedFolders> list_counted_into(imap::Client& client, cache::MailCache& cache);
// Every mailbox of the listing as FoldersListed names it, in its order: the
// name decoded and split at the delimiter, its role, whether it holds
// messages, and its counts from the server's `counts`, else (a STATUS the
// server refused or never had) the cache's where it synchronised the mailbox.
std::vector<ServerMailbox> server_mailboxes(const AccountFolders& folders,
                                            const std::vector<imap::MailboxStatus>& counts,
                                            cache::MailCache& cache);
// The same without a cache, for one-off connections.
host::Result<AccountFolders> list_folders_of(imap::Client& client);

// The account's listing LISTed on a connection of its own
// (AccountSession::listing_client), logged out once it listed, and kept in the
// cache when there is one. Every listing of a session goes this way, so the
// kept connection never lists (see AccountSession::listing_client).
host::Result<CountedFolders> list_apart(AccountSession& session, const StoredConfig& settings,
                                        const Credentials& credentials, cache::MailCache* cache);
// The cache's listing when it holds one, else list_apart's.
host::Result<AccountFolders> known_folders(AccountSession& session, const StoredConfig& settings,
                                           const Credentials& credentials, cache::MailCache* cache);

// The account's listing as a command knows it, and how to list it again:
// apart from the kept connection, which never lists
// (AccountSession::listing_client); a one-off connection lists itself.
struct AccountListing {
    AccountFolders folders;
    std::function<host::Result<AccountFolders>()> relist;
};
// known_folders, relisted by list_apart. The relist holds the session, the
// settings and the credentials by reference: the listing must not outlive them.
host::Result<AccountListing> account_listing(AccountSession& session, const StoredConfig& settings,
                                             const Credentials& credentials,
                                             cache::MailCache* cache);

// The name to CREATE for a role mailbox the server has none for: the common
// name ("Trash", "Archive", "Junk"), under INBOX where every other mailbox
// lives under it (servers whose personal namespace is "INBOX.").
QByteArray new_role_mailbox_name(const AccountFolders& folders, FolderRole role);

}  // namespace mail
