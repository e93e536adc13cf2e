/*
 * Lists an account's mailboxes and answers lookups on the listing. known_folders prefers the
 * cached listing and otherwise goes through list_apart, which takes a listing client from the
 * session, maps the roles and stores the result when there is a cache. account_listing pairs those
 * folders with a function that lists them again. The role and name lookups are linear searches
 * over the listing they are given, and server_mailboxes combines it with message counts. Failures
 * of listing or of storing the folders come back as host::Error.
 */
#include "engine/live/account_folders.h"

#include <QHash>

#include "engine/sync/account_sync.h"
#include "protocol/imap/mailbox_name.h"
#include "protocol/imap/mailbox_roles.h"

namespace mail {

namespace {

FolderRole stored_role(FolderRole role) {
    return role == FolderRole::Starred ? FolderRole::Inbox : role;
}

using sync::has_attribute;

// The levels of the name for people, parent first. Each level is decoded on
// its own, so a delimiter can only ever come from the name as sent.
QStringList path_of(const cache::CachedFolder& folder) {
    // INBOX is matched in any case but shown in one spelling.
    if (folder.name.compare("INBOX", Qt::CaseInsensitive) == 0) return {QStringLiteral("INBOX")};
    const QByteArray delimiter = folder.delimiter.toUtf8();
    // Only a one-byte delimiter can split the name; with none, the whole name is a single level.
    // With "/", "inbox/Work" gives "INBOX" and "Work".
    const QByteArrayList levels =
        delimiter.size() == 1 ? folder.name.split(delimiter[0]) : QByteArrayList{folder.name};
    QStringList out;
    for (const QByteArray& level : levels) {
        // Leading, trailing or doubled delimiters leave empty levels, which are skipped: "/a//b"
        // gives "a" and "b".
        if (level.isEmpty()) continue;
        out << (out.isEmpty() && level.compare("INBOX", Qt::CaseInsensitive) == 0
                    ? QStringLiteral("INBOX")
                    : imap::decode_mailbox_name(level));
    }
    // A name made of nothing but delimiters has no levels left, so the display name stands in and
    // the path is never empty.
    if (out.isEmpty()) out << folder.display_name;
    return out;
}

// list_apart's folders, without the counts it read with them.
host::Result<AccountFolders> listed_folders(AccountSession& session, const StoredConfig& settings,
                                            const Credentials& credentials,
                                            cache::MailCache* cache) {
    auto listed = list_apart(session, settings, credentials, cache);
    if (!listed) return host::Error{listed.error()};
    return std::move(listed.value().folders);
}

}  // namespace

// The result points into folders: it is valid only while that vector lives and is not changed.
const cache::CachedFolder* listed_folder(const AccountFolders& folders, const QByteArray& name) {
    for (const cache::CachedFolder& f : folders) {
        if (imap::same_mailbox(f.name, name)) return &f;
    }
    return nullptr;
}

QString shown_mailbox(const QByteArray& mailbox) {
    return "\"" + imap::decode_mailbox_name(mailbox) + "\"";
}

// When several mailboxes carry the same role, the first in listing order wins. The pointer has the
// same lifetime as listed_folder's.
const cache::CachedFolder* role_folder(const AccountFolders& folders, FolderRole role) {
    const QString word = folder_role_word(stored_role(role));
    for (const cache::CachedFolder& f : folders) {
        if (f.role == word) return &f;
    }
    return nullptr;
}

std::optional<QByteArray> role_mailbox(const AccountFolders& folders, FolderRole role) {
    const cache::CachedFolder* f = role_folder(folders, role);
    // Every IMAP account has an INBOX, listed or not (RFC 3501 5.1).
    if (!f && stored_role(role) == FolderRole::Inbox) return QByteArray("INBOX");
    if (!f) return std::nullopt;
    return f->name;
}

// Starred is included without a lookup. Inbox needs a listed mailbox here, although role_mailbox
// would name "INBOX" even without one.
std::vector<FolderRole> listed_roles(const AccountFolders& folders) {
    std::vector<FolderRole> out;
    for (const FolderRole role : kFolderRoles) {
        if (role == FolderRole::Starred || role_folder(folders, role)) out.push_back(role);
    }
    return out;
}

bool is_all_mail(const cache::CachedFolder& folder) {
    return has_attribute(folder, u"\\All");
}

// A failed store fails the whole call, so a caller never gets folders that the cache did not
// accept.
host::Result<CountedFolders> list_counted_into(imap::Client& client, cache::MailCache& cache) {
    CountedFolders out;
    auto listed = client.list_mailboxes(out.counts);
    if (!listed) return host::Error{listed.error()};
    out.folders = sync::cached_folders(imap::map_roles(listed.value()));
    if (auto s = cache.store_folders(out.folders); !s) return host::Error{s.error()};
    return out;
}

std::vector<ServerMailbox> server_mailboxes(const AccountFolders& folders,
                                            const std::vector<imap::MailboxStatus>& counts,
                                            cache::MailCache& cache) {
    // INBOX in any case is one name.
    const auto key = [](const QByteArray& name) {
        return name.compare("INBOX", Qt::CaseInsensitive) == 0 ? QByteArray("INBOX") : name;
    };
    // The pointers refer to elements of counts, which outlives this map. If a name occurs twice,
    // the later status replaces the earlier.
    QHash<QByteArray, const imap::MailboxStatus*> by_name;
    for (const imap::MailboxStatus& c : counts)
        by_name.insert(key(c.mailbox), &c);
    std::vector<ServerMailbox> out;
    out.reserve(folders.size());
    for (const cache::CachedFolder& f : folders) {
        ServerMailbox m;
        m.name = f.name;
        m.path = path_of(f);
        m.role = folder_role_from_word(f.role);
        m.selectable = selectable(f);
        if (m.selectable) {
            const imap::MailboxStatus* counted = by_name.value(key(f.name));
            // Both numbers must be present, so that total and unread come from one source. A
            // mailbox missing from the map gives a null pointer and falls to the cache as well.
            if (counted && counted->messages && counted->unseen) {
                m.total = *counted->messages;
                m.unread = *counted->unseen;
            } else if (auto synced = cache.synced_at(f.name); synced && synced.value()) {
                // A cache read that fails here is not an error of the listing: the mailbox just
                // keeps its default counts.
                if (auto held = cache.counts(f.name)) {
                    m.total = held.value().total;
                    m.unread = held.value().unread;
                }
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

host::Result<AccountFolders> list_folders_of(imap::Client& client) {
    auto listed = client.list_mailboxes();
    if (!listed) return host::Error{listed.error()};
    return sync::cached_folders(imap::map_roles(listed.value()));
}

host::Result<CountedFolders> list_apart(AccountSession& session, const StoredConfig& settings,
                                        const Credentials& credentials, cache::MailCache* cache) {
    auto client = session.listing_client(settings, credentials);
    if (!client) return host::Error{client.error()};
    // Starts as an empty success so that the branch without a cache can fill in the folders; its
    // counts stay empty.
    host::Result<CountedFolders> listed = CountedFolders{};
    if (cache) {
        listed = list_counted_into(*client.value(), *cache);
    } else if (auto folders = list_folders_of(*client.value()); folders) {
        listed.value().folders = std::move(folders).value();
    } else {
        listed = host::Error{folders.error()};
    }
    // A failed listing returns before the logout, and its error passes through step_error; a
    // failure to get the client is returned as it is.
    if (!listed) return host::Error{step_error(listed.error())};
    // The listing is in: a goodbye that fails loses nothing.
    (void)client.value()->logout();
    return listed;
}

host::Result<AccountFolders> known_folders(AccountSession& session, const StoredConfig& settings,
                                           const Credentials& credentials,
                                           cache::MailCache* cache) {
    if (cache) {
        auto cached = cache->folders();
        if (!cached) return host::Error{cached.error()};
        // An empty cached listing counts as not listed yet and leads to the server. A cache that
        // cannot be read is reported instead of being bypassed.
        if (!cached.value().empty()) return cached;
    }
    return listed_folders(session, settings, credentials, cache);
}

host::Result<AccountListing> account_listing(AccountSession& session, const StoredConfig& settings,
                                             const Credentials& credentials,
                                             cache::MailCache* cache) {
    auto folders = known_folders(session, settings, credentials, cache);
    if (!folders) return host::Error{folders.error()};
    // Calls listed_folders and not known_folders, which would answer from a filled cache again.
    // The cache pointer is copied, but the cache itself must also outlive this function object.
    const auto relist = [&session, &settings, &credentials,
                         cache]() -> host::Result<AccountFolders> {
        return listed_folders(session, settings, credentials, cache);
    };
    return AccountListing{std::move(folders).value(), relist};
}

QByteArray new_role_mailbox_name(const AccountFolders& folders, FolderRole role) {
    QByteArray name;
    switch (role) {
        case FolderRole::Sent:
            name = "Sent";
            break;
        case FolderRole::Drafts:
            name = "Drafts";
            break;
        case FolderRole::Archive:
            name = "Archive";
            break;
        case FolderRole::Junk:
            name = "Junk";
            break;
        // Any role without a case above, Inbox and Starred included, gets "Trash", so callers
        // should pass only roles that make sense to create.
        default:
            name = "Trash";
            break;
    }
    bool others = false;
    QString delimiter;
    // One mailbox outside INBOX is enough to settle on the plain name. For Archive, a listing of
    // INBOX and "INBOX.Sent" gives "INBOX.Archive"; adding "Work" gives "Archive".
    for (const cache::CachedFolder& f : folders) {
        if (f.name.compare("INBOX", Qt::CaseInsensitive) == 0) continue;
        others = true;
        if (f.delimiter.isEmpty() || !f.name.toUpper().startsWith("INBOX" + f.delimiter.toUtf8())) {
            return name;
        }
        delimiter = f.delimiter;
    }
    // With INBOX alone, or nothing listed, there is no sign of a prefix or its delimiter, so the
    // plain name is used.
    return others ? "INBOX" + delimiter.toUtf8() + name : name;
}

}  // namespace mail
