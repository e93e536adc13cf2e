/*
 * Answers which loaded messages a folder lists and how many are unread, and lays an account's
 * server folders out as sidebar rows. A message belongs to a folder either because it is filed
 * there or because the folder's answer named it, and the second holds only while the message stays
 * in the role folder it was in then. Rows, titles and lookups are read from the account's stored
 * listing by its account key, and an account without a listing gives empty results. The MailState
 * methods at the end apply the same rules to the folder in view, choosing by role or by mailbox
 * name.
 */
#include "views/server_folders.h"

#include <QHash>
#include <algorithm>

#include "views/panes/pane.h"
#include "views/state.h"

namespace mail {

namespace {

// Joins path segments into one key; no folder name holds it.
constexpr QChar kPathJoint(0x1f);

// Null means no listing is stored for the account. Otherwise the pointer leads into the state's
// own map, so it must not be kept across a change to that map.
const std::vector<ServerMailbox>* listing_of(const MailState& state, const QString& account) {
    const auto it = state.server_mailboxes.constFind(account);
    return it == state.server_mailboxes.constEnd() ? nullptr : &*it;
}

QString account_key_at(const MailState& state, std::size_t account) {
    return account < state.accounts.size() ? account_key(state.accounts[account].config.email)
                                           : QString();
}

// Whether the folder's answer named the message while the window holds it
// where it is now.
bool named_there(const ServerFolders& folders, const FolderKey& key, const MailMessage& message) {
    // The stored value is the role the message had when the answer named it. One recorded under
    // Inbox matches while it is still in Inbox; after a move to Trash the entry remains but no
    // longer matches.
    const auto named = folders.also.find(key);
    if (named == folders.also.end()) return false;
    const auto it = named->second.find(message.id);
    return it != named->second.end() && ServerFolders::still_held(message, it->second);
}

// The unread count a listing entry gave, none where it gave none; a server
// that answers below zero counts as none unread.
std::optional<std::size_t> listed_unread_of(const ServerMailbox* listed) {
    // The clamp has to come before the cast: -1 converted straight to std::size_t would become a
    // huge count.
    return listed && listed->unread
               ? std::optional(std::size_t(std::max<std::int64_t>(0, *listed->unread)))
               : std::nullopt;
}

// Strict, as std::stable_sort requires: messages with equal dates compare false both ways and keep
// the order they were collected in.
bool newer(const MailMessage* a, const MailMessage* b) {
    return a->date > b->date;
}

}  // namespace

// Two keys are equivalent only when all three fields match, in step with the defaulted ==. Role
// folders are looked up with an empty mailbox, so their entries must be stored that way too.
bool FolderKey::operator<(const FolderKey& other) const {
    if (account != other.account) return account < other.account;
    if (role != other.role) return role < other.role;
    return mailbox < other.mailbox;
}

bool ServerFolders::lists(const MailMessage& message, const QString& account,
                          const QByteArray& mailbox) const {
    if (!of_account(message, account)) return false;
    // A message filed in a server folder is listed by that one alone. Named entries record just a
    // role, and Other could not tell one server folder from another.
    if (message.folder == FolderRole::Other) return message.folder_name == mailbox;
    return named_there(*this, {account, FolderRole::Other, mailbox}, message);
}

bool ServerFolders::lists(const MailMessage& message, const QString& account,
                          FolderRole role) const {
    if (in_folder(message, role)) return true;
    // Starred rests on in_folder alone, a message filed in a server folder is not added to a role
    // folder, and Trash does not show what its answers named.
    if (role == FolderRole::Starred || message.folder == FolderRole::Other || !shows_named(role))
        return false;
    return of_account(message, account) && named_there(*this, {account, role, {}}, message);
}

std::vector<const MailMessage*> ServerFolders::messages(const MessageCollection& mailbox,
                                                        const QString& account,
                                                        FolderRole role) const {
    std::vector<const MailMessage*> out = mailbox.folder_messages(role, account);
    if (!shows_named(role)) return out;
    const auto found = also.find({account, role, {}});
    if (found == also.end()) return out;
    // Ids the collection no longer holds are skipped. The entries must name messages held in
    // another folder: one filed in this role would come out twice.
    for (const auto& [id, held] : found->second)
        if (const MailMessage* message = mailbox.find(id);
            message && still_held(*message, held) && of_account(*message, account))
            out.push_back(message);
    // The named messages were appended in hash order, so the whole list is sorted again. Among
    // equal dates the filed ones stay ahead.
    std::stable_sort(out.begin(), out.end(), newer);
    return out;
}

std::vector<const MailMessage*> ServerFolders::messages(const MessageCollection& mailbox,
                                                        const QString& account,
                                                        const QByteArray& name) const {
    std::vector<const MailMessage*> out;
    // The folder's set is looked up once, not once per message.
    const auto found = also.find({account, FolderRole::Other, name});
    const auto* named = found == also.end() ? nullptr : &found->second;
    // Each message is visited once, so it cannot be listed twice. The pointers collected refer to
    // elements of this container and last only while it is unchanged.
    for (const MailMessage& message : mailbox.messages) {
        if (!of_account(message, account)) continue;
        bool listed = message.folder == FolderRole::Other && message.folder_name == name;
        if (!listed && named && message.folder != FolderRole::Other) {
            const auto it = named->find(message.id);
            listed = it != named->end() && still_held(message, it->second);
        }
        if (listed) out.push_back(&message);
    }
    std::stable_sort(out.begin(), out.end(), newer);
    return out;
}

ServerFolders::Count ServerFolders::count(const MessageCollection& mailbox, const QString& active,
                                          const QString& account, const QByteArray& name) const {
    const std::pair seen{mailbox.revision, active};
    // An empty counted_ equals no pair, so the first call counts. Later calls reuse the counts
    // until the revision or the active account differs; the active account matters because
    // messages without an account are counted under it.
    if (counted_ != seen) {
        counted_ = seen;
        counts_.clear();
        for (const MailMessage& message : mailbox.messages) {
            if (message.folder != FolderRole::Other) continue;
            Count& c = counts_[{message.account.isEmpty() ? active : message.account,
                                message.folder_name}];
            ++c.total;
            if (!message.read) ++c.unread;
        }
        // Adds the named messages to the filed ones. With two messages filed in a folder, one of
        // them unread, and a read inbox message its answer also named, the count is 3 in total and
        // 1 unread.
        for (const auto& [key, named] : also) {
            if (key.role != FolderRole::Other) continue;
            for (const auto& [id, role] : named) {
                const MailMessage* message = mailbox.find(id);
                if (!message || !still_held(*message, role)) continue;
                Count& c = counts_[{key.account, key.mailbox}];
                ++c.total;
                if (!message->read) ++c.unread;
            }
        }
    }
    // find rather than [], so asking for a folder without messages gives zeros and adds no entry.
    const auto it = counts_.find({account, name});
    return it == counts_.end() ? Count{} : it->second;
}

std::vector<ServerFolderRow> server_folder_rows(const MailState& state, std::size_t account) {
    const std::vector<ServerMailbox>* listing = listing_of(state, account_key_at(state, account));
    if (!listing) return {};
    // Folders with a role are left out, so they cannot be parents here: Inbox/Work below a role
    // folder Inbox becomes a top-level row labelled "Inbox/Work".
    std::vector<const ServerMailbox*> others;
    for (const ServerMailbox& mailbox : *listing)
        if (!mailbox.role && !mailbox.path.isEmpty()) others.push_back(&mailbox);
    // Each folder hangs under the nearest other folder whose path is above its
    // own: looked up by path, so an account with thousands of folders costs
    // one pass per level, not a pass per pair.
    const std::size_t n = others.size();
    QHash<QString, std::size_t> by_path;
    for (std::size_t i = 0; i < n; ++i)
        by_path.insert(others[i]->path.join(kPathJoint), i);
    // For A/B/C the search tries A/B, then A, and stops at the first that exists. A parent's path
    // is always shorter than its child's, so following parents always ends.
    std::vector<std::optional<std::size_t>> parent(n);
    for (std::size_t i = 0; i < n; ++i)
        for (qsizetype above = others[i]->path.size() - 1; above > 0 && !parent[i]; --above)
            if (const auto it = by_path.constFind(others[i]->path.first(above).join(kPathJoint));
                it != by_path.cend())
                parent[i] = *it;
    // A parent that cannot be opened shows only to hold a folder that does.
    std::vector<bool> shown(n, false);
    // Climbs from each folder that can be opened and stops at one already marked, since everything
    // above that was marked along with it.
    for (std::size_t i = 0; i < n; ++i) {
        if (!others[i]->selectable) continue;
        for (std::optional<std::size_t> at = i; at && !shown[*at]; at = parent[*at])
            shown[*at] = true;
    }
    // Siblings in alphabetical order, as people look for a folder by its name;
    // the server's own order is whatever its storage gives.
    std::vector<QString> label(n);
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The label covers the segments the parent does not: A/B/C directly under A reads "B/C",
        // and without a parent it is the whole path.
        label[i] = others[i]->path.mid(parent[i] ? others[*parent[i]]->path.size() : 0).join('/');
        order[i] = i;
    }
    // Sorts indices, not folders, so parent, label and shown still fit their folders afterwards.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return label[a].compare(label[b], Qt::CaseInsensitive) < 0;
    });
    // Each folder's children in that order; the last list is the top level's.
    std::vector<std::vector<std::size_t>> children(n + 1);
    for (std::size_t i : order)
        if (shown[i]) children[parent[i].value_or(n)].push_back(i);
    std::vector<ServerFolderRow> rows;
    // Writes a folder's row before descending into its children, which gives the parent-first
    // order. The lambda receives itself as self because it cannot name itself.
    auto visit = [&](auto&& self, std::optional<std::size_t> above, std::size_t depth) -> void {
        for (std::size_t i : children[above.value_or(n)]) {
            rows.push_back({others[i]->name, label[i], depth, others[i]->selectable,
                            listed_unread_of(others[i]), others[i]->path});
            self(self, i, depth + 1);
        }
    };
    visit(visit, std::nullopt, 0);
    return rows;
}

std::vector<std::pair<QByteArray, QString>> server_folder_paths(const MailState& state,
                                                                std::size_t account) {
    std::vector<std::pair<QByteArray, QString>> out;
    for (const ServerFolderRow& row : server_folder_rows(state, account))
        if (row.selectable) out.emplace_back(row.mailbox, row.path.join('/'));
    return out;
}

const ServerMailbox* listed_mailbox(const MailState& state, const QString& account,
                                    const QByteArray& name) {
    const std::vector<ServerMailbox>* listing = listing_of(state, account);
    if (!listing) return nullptr;
    // Compares the raw mailbox name byte for byte and also finds mailboxes that play a role, so
    // callers that want none must check for that.
    for (const ServerMailbox& mailbox : *listing)
        if (mailbox.name == name) return &mailbox;
    return nullptr;
}

const ServerMailbox* listed_role_mailbox(const MailState& state, const QString& account,
                                         FolderRole role) {
    const std::vector<ServerMailbox>* listing = listing_of(state, account);
    if (!listing) return nullptr;
    for (const ServerMailbox& mailbox : *listing)
        if (mailbox.role == role) return &mailbox;
    return nullptr;
}

QString server_folder_title(const MailState& state, const QString& account,
                            const QByteArray& name) {
    const ServerMailbox* listed = listed_mailbox(state, account, name);
    // Without a listing entry, or with an empty path, the raw mailbox name read as UTF-8 serves as
    // the title.
    if (listed && !listed->path.isEmpty()) return listed->path.back();
    return QString::fromUtf8(name);
}

std::optional<std::size_t> server_folder_unread(const MailState& state, std::size_t account,
                                                const QByteArray& name) {
    const ServerMailbox* listed = listed_mailbox(state, account_key_at(state, account), name);
    return server_folder_unread(state, account, name, listed_unread_of(listed));
}

std::optional<std::size_t> server_folder_unread(const MailState& state, std::size_t account,
                                                const QByteArray& name,
                                                std::optional<std::size_t> listed_unread) {
    const QString owner = account_key_at(state, account);
    // After a complete answer the result is a number even when it is 0, and the listing's figure
    // is ignored. Before that, an unknown count stays none.
    if (state.server_folders.listed.contains({owner, name}))
        return state.server_folders.count(state.mailbox, state.active_key(), owner, name).unread;
    return listed_unread;
}

EngineCommand fetch_in_view_command(const MailState& state) {
    // Needs an active account, as active() is dereferenced before the folder is looked at.
    const StoredConfig& settings = state.active()->config;
    if (state.folder == FolderRole::Other)
        return fetch_mailbox_command(settings, state.folder_name);
    return fetch_command(settings, state.folder);
}

bool MailState::select_server_folder(Document& doc, std::size_t account, const QByteArray& name) {
    // Every check comes before the first change, so a refused call leaves the state as it was.
    // Folders with a role are refused here as well.
    if (account >= accounts.size()) return false;
    const ServerMailbox* listed = listed_mailbox(*this, account_key_at(*this, account), name);
    if (!listed || listed->role || !listed->selectable) return false;
    (void)doc;
    activate_account(account);
    folder = FolderRole::Other;
    folder_name = name;
    search_query.clear();
    // The listing's first entry stands for the folder when nothing else is chosen.
    const auto& entries = grouping(FolderRole::Other).entries;
    reader_message =
        entries.empty() ? std::nullopt : std::optional<MessageId>(entries.front().representative);
    preview_marker.reset();
    // When syncing is not possible the folder still opens, with the messages already loaded.
    if (can_sync()) queue_engine(fetch_mailbox_command(active()->config, name));
    request(request::ShowList{});
    return true;
}

bool MailState::in_view(const MailMessage& message) const {
    // folder_name is read only while folder is Other; a role folder is matched by its role alone.
    if (folder != FolderRole::Other) return server_folders.lists(message, active_key(), folder);
    return server_folders.lists(message, active_key(), folder_name);
}

QString MailState::folder_title() const {
    if (folder != FolderRole::Other) return folder_display_name(folder);
    return server_folder_title(*this, active_key(), folder_name);
}

}  // namespace mail
