/*
 * Applies the user's actions on mail in a fixed order: the document must accept a change to a
 * filed message, then the in-memory mailbox is edited, then a command for the server of the
 * message's account joins the request queue. The panes read the result through one listing, which
 * is either the conversations of the folder in view or the search results. Groupings, folder
 * counts and the id index are caches stamped with the mailbox revision, and const readers rebuild
 * them when the stamp no longer matches. Read and star changes carry some of those stamps forward,
 * because they reorder nothing.
 */
#include "views/state.h"

#include <QHash>
#include <algorithm>
#include <cstring>

#include "actions/vocabulary.h"
#include "host/core/log.h"
#include "store/doc.h"
#include "views/move_destinations.h"
#include "views/panes/conversation.h"
#include "views/reader/selection.h"

namespace mail {

namespace {

// How many folders keep their grouping: the one in view and the one of a
// message opened from elsewhere (a search result).
constexpr std::size_t kKeptGroupings = 2;

// Keeps the order of the ids, one key for each, so a bulk action names the same messages to the
// document that the loops then change in the mailbox.
QStringList keys_of(const std::vector<MessageId>& ids) {
    QStringList keys;
    for (const MessageId& id : ids)
        keys << message_key(id);
    return keys;
}

}  // namespace

// The range check on the active index reads the member `accounts`, not the moved-from parameter.
// That works because `accounts` is declared before `active_account` in the class, and members
// initialize in declaration order. An index past the end falls back to 0; with no accounts at all,
// active() still answers null.
MailState::MailState(std::vector<AccountRecord> accounts_in, std::size_t active,
                     host::ImageStore images_in)
    : images(std::move(images_in)),
      accounts(std::move(accounts_in)),
      active_account(active < accounts.size() ? active : 0),
      now_minutes(std::uint64_t(current_minutes())) {
    // `this->` is needed here: the constructor's parameter `active` hides the method of the same
    // name.
    if (const AccountRecord* account = this->active()) mailbox_account = account->config;
    // dispatch() runs its actions through this registry, so the handler has to be in place before
    // the first change.
    register_mail_action_handler(registry_);
    groupings_.reserve(kKeptGroupings);  // references handed out stay valid
}

const AccountRecord* MailState::active() const {
    return active_account < accounts.size() ? &accounts[active_account] : nullptr;
}

bool MailState::can_sync() const {
    const AccountRecord* account = active();
    return account && !account->config.email.isEmpty();
}

QString MailState::active_key() const {
    const AccountRecord* account = active();
    return account ? account_key(account->config.email) : QString();
}

bool MailState::shows(const MailMessage& message) const {
    return of_account(message, active_key());
}

// Matches by account_key rather than by index, so reordering the accounts does no harm. The
// pointer goes into `accounts` and lasts until that vector changes; show() relies on this when it
// turns the pointer back into an index.
const AccountRecord* MailState::account_of(const MailMessage& message) const {
    if (message.account.isEmpty()) return active();
    for (const AccountRecord& account : accounts)
        if (account_key(account.config.email) == message.account) return &account;
    return nullptr;
}

// An index out of range is ignored, and the account already active keeps its selection, search and
// open message. The folder in view is left as it was, so a caller that wants another one sets it
// afterwards, as show() does.
void MailState::activate_account(std::size_t index) {
    if (index >= accounts.size()) return;
    if (index != active_account) {
        active_account = index;
        bulk_selection.clear();
        bulk_mode = false;
        search_query.clear();
        reader_message.reset();
        preview_marker.reset();
    }
    redraw = true;
}

// The two empty answers differ: an account that is gone leaves a status sentence, because the
// change was already made locally, while an account without an address is passed over silently.
// Callers treat both as nothing to send.
std::optional<StoredConfig> MailState::server_of(const MailMessage& message) {
    const AccountRecord* account = account_of(message);
    if (!account) {
        status_text = QString("Changed on this computer only: the account %1 is no longer in Mail")
                          .arg(message.account);
        redraw = true;
        return std::nullopt;
    }
    if (account->config.email.isEmpty()) return std::nullopt;
    return account->config;
}

void MailState::request(MailRequest value) {
    requests.push_back(std::move(value));
    redraw = true;
}

// A new executor is built for each call, over the shared registry and the document passed in, so
// nothing ties this state to one document.
host::Status MailState::dispatch(Document& doc, const MailAction& action) {
    host::actions::ActionHost executor(registry_, doc);
    return dispatch_mail_action(executor, action);
}

// Callers choose the account: the active one for a folder, the message's own
// for a change to a message.
void MailState::queue_engine(EngineCommand command) {
    request(request::Engine{std::move(command)});
}

// Common part of opening and previewing: settles account, folder, search and reader in that order.
// The account comes first because activating another one clears the reader message and preview
// marker that are set further down.
bool MailState::show(const MessageId& id, bool preview) {
    const MailMessage* message = mailbox.find(id);
    if (!message) return false;
    // A message of another account (a notification, a desktop search
    // result) opens in its own account's folder.
    if (!shows(*message)) {
        const AccountRecord* owner = account_of(*message);
        if (!owner) return false;
        // `owner` points into `accounts`, so subtracting the start of the array gives its index.
        activate_account(std::size_t(owner - accounts.data()));
    }
    // A server folder that lists a message of a role folder (a Gmail label)
    // stays in view when it opens.
    if (folder != FolderRole::Other || !in_view(*message)) {
        folder = message->folder;
        folder_name = message->folder_name;
    }
    // With the search text gone, the listing becomes that of the folder chosen above instead of
    // the search results.
    search_query.clear();
    reader_message = id;
    preview_marker = preview ? std::optional<MessageId>(id) : std::nullopt;
    redraw = true;
    return true;
}

bool MailState::open_message(Document& doc, const MessageId& id) {
    if (!show(id, false)) return false;
    // The reader shows the whole conversation, so all of it has been read.
    std::vector<MessageId> unread;
    // The ids are collected before anything is marked, so the second loop holds no message
    // pointers while set_read() changes the mailbox.
    for (const MailMessage* member : reader_conversation(*this, *mailbox.find(id)))
        if (!member->read) unread.push_back(member->id);
    // The answers are not looked at: a refused change leaves that message unread and a status
    // line, and the conversation opens all the same.
    for (const MessageId& member : unread)
        set_read(doc, member, true);
    request(request::ShowDetail{});
    return true;
}

bool MailState::preview_message(const MessageId& id) {
    if (!show(id, true)) return false;
    request(request::ShowDetail{});
    return true;
}

// The role is stored before grouping() runs, so the new folder already counts as the one in view
// when a cached grouping has to give way. The reader is set from what the mailbox holds now; the
// fetch is queued behind it and needs an account with an address.
void MailState::select_folder(Document&, FolderRole role) {
    folder = role;
    folder_name.clear();
    search_query.clear();
    // The listing's first entry stands for the folder when nothing else is chosen.
    const auto& entries = grouping(role).entries;
    reader_message =
        entries.empty() ? std::nullopt : std::optional<MessageId>(entries.front().representative);
    if (can_sync()) queue_engine(fetch_command(active()->config, role));
    request(request::ShowList{});
}

// A true answer means the document took the change and the mailbox shows it, not that a server was
// told. The flag command is built from the message after the edit, so it carries the new state.
bool MailState::set_read(Document& doc, const MessageId& id, bool read) {
    if (!mailbox.contains(id)) return false;
    const QString key = message_key(id);
    if (!accepted(doc, {id}, action::SetRead{{key}, read})) return false;
    // The revision is taken before the edit so that keep_groupings() can tell caches that were
    // current until now from those already out of date.
    const std::uint64_t before = mailbox.revision;
    mailbox.set_read_flag(id, read);
    keep_groupings(before, false);
    redraw = true;
    if (!is_present(doc, key)) return true;
    if (auto server = server_of(*mailbox.find(id)))
        queue_engine(sync_flags_command(*server, *mailbox.find(id)));
    return true;
}

// The document is given the resulting value, not a toggle: a message without a star is recorded as
// starred = true. `message->starred` must therefore be read before the mailbox flips it.
bool MailState::toggle_star(Document& doc, const MessageId& id) {
    const MailMessage* message = mailbox.find(id);
    if (!message) return false;
    const QString key = message_key(id);
    if (!accepted(doc, {id}, action::SetStarred{{key}, !message->starred})) return false;
    const std::uint64_t before = mailbox.revision;
    mailbox.toggle_starred(id);
    // Passing true leaves the Starred folder's grouping stale, because this change adds a message
    // to that folder or takes one away.
    keep_groupings(before, true);
    redraw = true;
    if (!is_present(doc, key)) return true;
    if (auto server = server_of(*mailbox.find(id)))
        queue_engine(sync_flags_command(*server, *mailbox.find(id)));
    return true;
}

// When the folder in view merely lists a copy of the message, that copy moves and the message
// stays filed where it is, so the document is not asked.
bool MailState::move_message(Document& doc, const MessageId& id, FolderRole role) {
    const MailMessage* message = mailbox.find(id);
    if (!message) return false;
    if (const auto copy = listed_copy_in_view(*message)) {
        move_listed_copy(id, *copy, role);
        return true;
    }
    const MailMessage before = *message;  // the server finds it where it was
    const QString key = message_key(id);
    if (!accepted(doc, {id}, action::Move{{key}, folder_role_word(role)})) return false;
    file_message(mailbox, id, role);
    // Recorded before the check on the document, so a move can be offered for undoing even when no
    // server command follows.
    moves.push_back({id, before.folder, role, before.folder_name});
    redraw = true;
    if (!is_present(doc, key)) return true;
    if (auto server = server_of(before)) queue_engine(move_command(*server, before, role));
    return true;
}

bool MailState::purge_message(Document& doc, const MessageId& id) {
    const MailMessage* message = mailbox.find(id);
    if (!message) return false;
    // A full copy is needed: after remove() the mailbox no longer has the message, yet the account
    // lookup and the server command still read its fields.
    const MailMessage gone = *message;
    if (!accepted(doc, {id}, action::Purge{{message_key(id)}})) return false;
    mailbox.remove(id);
    redraw = true;
    if (auto server = server_of(gone)) queue_engine(purge_command(*server, gone));
    return true;
}

// On false the caller must leave the mailbox alone and queue nothing, or the window and the server
// would run ahead of the document.
bool MailState::accepted(Document& doc, const std::vector<MessageId>& shown,
                         const MailAction& action) {
    // The document skips messages it does not hold as present; the user acts on
    // what the list shows, so those are present by definition.
    for (const MessageId& id : shown)
        (void)mark_present(doc, message_key(id));
    const host::Status status = dispatch(doc, action);
    if (status) return true;
    status_text = QString("Mail could not record that change: %1").arg(status.error());
    redraw = true;
    return false;
}

// Messages of other accounts are ignored. Bulk mode stays on when the last selected message is
// toggled off, leaving an empty selection.
void MailState::toggle_bulk_selection(const MessageId& id) {
    const MailMessage* message = mailbox.find(id);
    if (!message || !shows(*message)) return;
    bulk_mode = true;
    auto it = std::find(bulk_selection.begin(), bulk_selection.end(), id);
    if (it != bulk_selection.end())
        bulk_selection.erase(it);
    else
        bulk_selection.push_back(id);
    redraw = true;
}

// Replaces the earlier selection with one id per row, the representative; apply_bulk() widens each
// to its conversation.
void MailState::select_all() {
    bulk_mode = true;
    bulk_selection.clear();
    for (const VisibleEntry& entry : visible_messages())
        bulk_selection.push_back(entry.representative);
    redraw = true;
}

// Being a copy, the result can be kept while the mailbox changes, unlike the reference listing()
// returns.
std::vector<VisibleEntry> MailState::visible_messages() const {
    return listing();
}

// A search text of nothing but spaces counts as no search. The reference points into a cache, so a
// later change of folder, search or mailbox may replace what it shows.
const std::vector<VisibleEntry>& MailState::listing() const {
    if (search_query.trimmed().isEmpty()) return grouping(folder).entries;
    return search_entries();
}

// Without a search, the grouping's stored positions lead straight to the message; they can be used
// as indices because grouping() has just matched them to the current revision. Search entries go
// through lookup() by id. An index past the end gives null either way.
const MailMessage* MailState::listed_message(std::size_t index) const {
    if (search_query.trimmed().isEmpty()) {
        const FolderGrouping& g = grouping(folder);
        return index < g.representative.size() ? &mailbox.messages[g.representative[index]]
                                               : nullptr;
    }
    const auto& entries = listing();
    return index < entries.size() ? lookup(entries[index].representative) : nullptr;
}

// Compares representatives alone, so a newer message inside a listed conversation has no position
// here.
std::optional<std::size_t> MailState::listing_position(const MessageId& id) const {
    const auto& entries = listing();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].representative == id) return i;
    return std::nullopt;
}

// When the revision matches, the index has the last word, and a miss means the message is not
// held. When it does not, a hit still counts, because at_index() checks the bounds and compares
// the id at that position; only a stale miss pays for a rebuild.
const MailMessage* MailState::lookup(const MessageId& id) const {
    auto at_index = [&]() -> const MailMessage* {
        const auto it = index_.find(id);
        if (it == index_.end() || it->second >= mailbox.messages.size()) return nullptr;
        const MailMessage& message = mailbox.messages[it->second];
        return message.id == id ? &message : nullptr;
    };
    if (index_revision_ == mailbox.revision) return at_index();
    if (const MailMessage* found = at_index()) return found;
    index_.clear();
    index_.reserve(mailbox.messages.size());
    for (std::size_t i = 0; i < mailbox.messages.size(); ++i)
        index_.emplace(mailbox.messages[i].id, i);
    index_revision_ = mailbox.revision;
    return at_index();
}

// Returns the cached grouping if role, server folder, account and revision all match, and
// otherwise builds one. The result refers to a slot that a later call for another folder may
// overwrite, so it should not be held across such calls.
const FolderGrouping& MailState::grouping(FolderRole role) const {
    const QString account = active_key();
    // For the other roles the name is left empty, so a change of folder_name does not throw away
    // their groupings.
    const QByteArray name = role == FolderRole::Other ? folder_name : QByteArray();
    for (const FolderGrouping& g : groupings_)
        if (g.role == role && g.mailbox == name && g.revision == mailbox.revision &&
            g.account == account)
            return g;
    FolderGrouping fresh;
    fresh.revision = mailbox.revision;
    fresh.role = role;
    fresh.mailbox = name;
    fresh.account = account;
    const std::vector<const MailMessage*> list =
        role == FolderRole::Other ? server_folders.messages(mailbox, account, name)
                                  : server_folders.messages(mailbox, account, role);
    const std::vector<QString> keys = conversation_keys(list, list.size());
    const MailMessage* base = mailbox.messages.data();
    // Maps a conversation key to its place in `entries`. For a list A2, B1, A1, newest first,
    // where A1 and A2 share a conversation, the entries become A1 with count 2 and B1 with count
    // 1, and `conversation` holds 0, 1, 0.
    QHash<QString, std::uint32_t> entry_of;
    fresh.members.reserve(list.size());
    fresh.conversation.reserve(list.size());
    // Entries in the order their newest message appears; each stands for its
    // conversation through the last (oldest) message appended to it.
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The list's pointers must point into mailbox.messages itself, since the distance from its
        // start is stored as the position.
        const std::size_t position = std::size_t(list[i] - base);
        auto it = entry_of.constFind(keys[i]);
        if (it == entry_of.constEnd()) {
            it = entry_of.insert(keys[i], std::uint32_t(fresh.entries.size()));
            fresh.entries.push_back({list[i]->id, 0});
            fresh.representative.push_back(position);
        }
        VisibleEntry& entry = fresh.entries[*it];
        // Overwritten for each further member, together with the position in `representative`
        // below; the two must keep naming the same message, because listed_message() uses one and
        // listing_position() the other.
        entry.representative = list[i]->id;
        ++entry.count;
        fresh.representative[*it] = position;
        fresh.members.push_back(position);
        fresh.conversation.push_back(*it);
    }
    // The folder in view keeps its grouping; another folder takes the other place.
    auto slot = std::find_if(groupings_.begin(), groupings_.end(),
                             [&](const FolderGrouping& g) { return g.role == role; });
    // A slot with the same role is reused first, even for another account or server folder, so no
    // two slots share a role. Growth stops at the capacity reserved in the constructor, and
    // references to the slots therefore survive the insertion.
    if (slot == groupings_.end() && groupings_.size() < kKeptGroupings)
        slot = groupings_.insert(groupings_.end(), FolderGrouping{});
    // Both places are taken by other roles: the one that is not the folder in view gives way.
    if (slot == groupings_.end())
        slot = std::find_if(groupings_.begin(), groupings_.end(),
                            [&](const FolderGrouping& g) { return g.role != folder; });
    if (slot == groupings_.end()) slot = groupings_.begin();
    *slot = std::move(fresh);
    return *slot;
}

// An account without messages has no tally and gets the shared one of zeros, so the lookup adds
// nothing to the table.
const MailState::Tally& MailState::FolderCounts::of(const QString& account) const {
    static const Tally none;
    const auto it = by_account.constFind(account);
    return it == by_account.constEnd() ? none : *it;
}

// The active key is part of the cache check because messages without an account are counted under
// it; switching accounts moves them to another tally even though the mailbox is unchanged.
const MailState::FolderCounts& MailState::counts() const {
    const QString active = active_key();
    if (counts_.revision == mailbox.revision && counts_.active == active) return counts_;
    counts_ = FolderCounts{mailbox.revision, active, {}};
    for (const MailMessage& message : mailbox.messages) {
        Tally& tally = counts_.by_account[message.account.isEmpty() ? active : message.account];
        for (FolderRole role : {message.folder, FolderRole::Starred}) {
            // An unread, starred message in the inbox adds one to total and unread of Inbox, then
            // one to both of Starred. The remainder taken below keeps the role within the arrays
            // of eight.
            if (!in_folder(message, role)) continue;
            const auto at = std::size_t(role) % tally.total.size();
            ++tally.total[at];
            if (!message.read) ++tally.unread[at];
            if (role == FolderRole::Starred) break;  // a starred message counts once there
        }
    }
    // A message held in one folder and listed in another counts in both.
    server_folders.for_each_also_in_role(
        mailbox, [&](const QString& account, FolderRole role, const MailMessage& message) {
            Tally& tally = counts_.by_account[account];
            const auto at = std::size_t(role) % tally.total.size();
            ++tally.total[at];
            if (!message.read) ++tally.unread[at];
        });
    return counts_;
}

// Other stands for whichever server folder is in view, which the tallies by role cannot tell
// apart, so that folder is counted by name.
std::size_t MailState::folder_total(FolderRole role) const {
    if (role == FolderRole::Other)
        return server_folders.count(mailbox, active_key(), active_key(), folder_name).total;
    const Tally& tally = counts().of(active_key());
    return tally.total[std::size_t(role) % tally.total.size()];
}

std::size_t MailState::folder_unread(FolderRole role) const {
    if (role == FolderRole::Other)
        return server_folders.count(mailbox, active_key(), active_key(), folder_name).unread;
    const Tally& tally = counts().of(active_key());
    return tally.unread[std::size_t(role) % tally.unread.size()];
}

// Unlike the overload for the active account, this one reads the tallies for every role. An
// account index out of range counts as 0.
std::size_t MailState::folder_unread(FolderRole role, std::size_t account) const {
    if (account >= accounts.size()) return 0;
    const Tally& tally = counts().of(account_key(accounts[account].config.email));
    return tally.unread[std::size_t(role) % tally.unread.size()];
}

void MailState::reopen_after_removal(std::optional<std::size_t> position) {
    // The open message may be a newer member of a listed conversation, not
    // the row's own message: in the folder shown is enough.
    const MailMessage* open = reader_message ? lookup(*reader_message) : nullptr;
    if (open && shows(*open) &&
        (search_query.trimmed().isEmpty() ? in_view(*open)
                                          : listing_position(open->id).has_value()))
        return;
    const auto& entries = listing();
    if (entries.empty()) {
        reader_message.reset();
    } else {
        // With five rows and the second removed (position 1), entry 1 is the former third row.
        // With the last removed (position 4), four entries remain and min(4, 3) opens the new last
        // one. Without a position the first entry opens.
        const std::size_t at = std::min(position.value_or(0), entries.size() - 1);
        reader_message = entries[at].representative;
    }
    // The preview mark belongs to the message it was set for and must not pass to the one opened
    // in its place.
    if (preview_marker && preview_marker != reader_message) preview_marker.reset();
    redraw = true;
}

// Call this after the edit, with the revision from before it. With `before` at 7 and the mailbox
// now at 8, a grouping stamped 7 becomes 8, while one stamped 5 stays stale and is rebuilt.
// Positions are kept as they are, so a change that adds, removes or reorders messages must not use
// it. The counts are left out on purpose, since a read flag alters the unread numbers.
void MailState::keep_groupings(std::uint64_t before, bool starred_changed) {
    for (FolderGrouping& g : groupings_)
        if (g.revision == before && !(starred_changed && g.role == FolderRole::Starred))
            g.revision = mailbox.revision;
    if (search_listing_ && search_listing_->revision == before)
        search_listing_->revision = mailbox.revision;
    if (index_revision_ == before) index_revision_ = mailbox.revision;
}

std::optional<std::size_t> MailState::apply_bulk(Document& doc, BulkOperation operation) {
    // A selected row stands for its whole conversation.
    std::vector<MessageId> ids = selection_messages(*this);
    if (ids.empty()) return std::nullopt;
    // Taken before the copies are split off, so the number reported includes them; it counts
    // messages, not selected rows.
    const std::size_t acted_on = ids.size();
    // A copy the folder in view lists moves by itself (views/listed_copies.cpp).
    std::vector<std::pair<MessageId, FolderKey>> copies;
    if (operation == BulkOperation::Archive || operation == BulkOperation::Trash)
        std::erase_if(ids, [&](const MessageId& id) {
            const auto copy = listed_copy_in_view(*mailbox.find(id));
            if (copy) copies.emplace_back(id, *copy);
            return copy.has_value();
        });
    // All or nothing: a single message filed outside Trash stops the whole purge before the
    // document is asked.
    if (operation == BulkOperation::DeletePermanently) {
        for (const MessageId& id : ids)
            if (mailbox.find(id)->folder != FolderRole::Trash) return std::nullopt;
    }
    // Built after the copies were taken out, so the document is asked to move just the messages
    // that change folder.
    const QStringList keys = keys_of(ids);
    // Only a change the document accepted reaches the server, and only for the
    // messages the document holds: the server must never do what the document
    // did not record.
    auto move_all = [&](FolderRole role) {
        for (const auto& [id, from] : copies)
            move_listed_copy(id, from, role);
        // When everything selected was a listed copy, there is nothing for the document to record
        // and the operation is complete.
        if (ids.empty()) return true;
        if (!accepted(doc, ids, action::Move{keys, folder_role_word(role)})) return false;
        for (const MessageId& id : ids) {
            // file_message() changes the folder in place, while the undo record and the server
            // command both need the folder the message came from.
            const MailMessage before = *mailbox.find(id);
            file_message(mailbox, id, role);
            moves.push_back({id, before.folder, role, before.folder_name});
            if (!is_present(doc, message_key(id))) continue;
            if (auto server = server_of(before)) queue_engine(move_command(*server, before, role));
        }
        return true;
    };
    // The whole batch shares one starting revision, and the stamps are carried over once after the
    // loop; every flag changed in between is covered by that single step.
    auto mark_all = [&](bool read) {
        if (!accepted(doc, ids, action::SetRead{keys, read})) return false;
        const std::uint64_t before = mailbox.revision;
        for (const MessageId& id : ids) {
            mailbox.set_read_flag(id, read);
            if (!is_present(doc, message_key(id))) continue;
            if (auto server = server_of(*mailbox.find(id)))
                queue_engine(sync_flags_command(*server, *mailbox.find(id)));
        }
        keep_groupings(before, false);
        return true;
    };
    auto purge_all = [&] {
        if (!accepted(doc, ids, action::Purge{keys})) return false;
        for (const MessageId& id : ids) {
            // The command has to be built before remove(), because afterwards find() no longer has
            // a message to give.
            if (auto server = server_of(*mailbox.find(id)))
                queue_engine(purge_command(*server, *mailbox.find(id)));
            mailbox.remove(id);
        }
        return true;
    };
    bool done = false;
    switch (operation) {
        case BulkOperation::Archive:
            done = move_all(FolderRole::Archive);
            break;
        case BulkOperation::Trash:
            done = move_all(FolderRole::Trash);
            break;
        case BulkOperation::DeletePermanently:
            done = purge_all();
            break;
        case BulkOperation::MarkRead:
            done = mark_all(true);
            break;
        case BulkOperation::MarkUnread:
            done = mark_all(false);
            break;
    }
    if (!done) return std::nullopt;
    redraw = true;
    return acted_on;
}

}  // namespace mail
