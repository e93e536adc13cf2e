#include "engine/live/account_folders.h"

#include "engine/sync/account_sync.h"
#include "protocol/imap/mailbox_roles.h"

namespace mail {

namespace {

FolderRole stored_role(FolderRole role) {
    return role == FolderRole::Starred ? FolderRole::Inbox : role;
}

}  // namespace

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

std::vector<FolderRole> listed_roles(const AccountFolders& folders) {
    std::vector<FolderRole> out;
    for (const FolderRole role : kFolderRoles) {
        if (role == FolderRole::Starred || role_folder(folders, role)) out.push_back(role);
    }
    return out;
}

bool is_all_mail(const cache::CachedFolder& folder) {
    for (const QString& a : folder.attributes.split(' ', Qt::SkipEmptyParts)) {
        if (a.compare("\\All", Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

host::Result<AccountFolders> list_into(imap::Client& client, cache::MailCache& cache) {
    auto listed = sync::list_folders(client, cache);
    if (!listed) return host::Error{listed.error()};
    return sync::cached_folders(listed.value());
}

host::Result<AccountFolders> list_folders_of(imap::Client& client) {
    auto listed = client.list_mailboxes();
    if (!listed) return host::Error{listed.error()};
    return sync::cached_folders(imap::map_roles(listed.value()));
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
        default:
            name = "Trash";
            break;
    }
    bool others = false;
    QString delimiter;
    for (const cache::CachedFolder& f : folders) {
        if (f.name.compare("INBOX", Qt::CaseInsensitive) == 0) continue;
        others = true;
        if (f.delimiter.isEmpty() || !f.name.toUpper().startsWith("INBOX" + f.delimiter.toUtf8())) {
            return name;
        }
        delimiter = f.delimiter;
    }
    return others ? "INBOX" + delimiter.toUtf8() + name : name;
}

}  // namespace mail
