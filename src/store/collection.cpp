/*
 * Keeps the messages in insertion order in one vector and answers lookups, folder lists, counts,
 * searches and conversation grouping from it. Lookups by id use a map of positions that is rebuilt
 * when the vector's size no longer matches, and the methods that change a message find it that way
 * before they draw a new revision. folder_listing takes a newest-first list from folder_messages
 * and groups it by the keys of conversation_keys. Even const lookups may rewrite the mutable
 * index, so concurrent readers need a lock, and pointers handed out last only until the vector
 * next grows or shrinks.
 */
#include "store/collection.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

namespace mail {

// fetch_add returns the value before the addition, so the first caller gets 1. Relaxed order is
// enough: the number only has to be unique and guards no other data.
std::uint64_t next_collection_revision() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

// The stable sort lets messages with equal dates keep the order in which the caller collected
// them.
void sort_newest_first(std::vector<const MailMessage*>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const MailMessage* a, const MailMessage* b) { return a->date > b->date; });
}

QString sender_text(const MailMessage& message) {
    return message.from.name && !message.from.name->isEmpty() ? *message.from.name
                                                              : message.from.email;
}

// The query must already be in lower case, as search_messages passes it. The address is tested on
// its own because sender_text gives only the name when there is one.
bool matches(const MailMessage& message, const QString& query) {
    return message.subject.toLower().contains(query) ||
           sender_text(message).toLower().contains(query) ||
           message.from.email.toLower().contains(query) || message.body.toLower().contains(query);
}

}  // namespace

std::size_t MessageIdHash::operator()(const MessageId& id) const {
    // Ids are hashes or random UUIDs already: their first bytes spread well.
    std::uint64_t head = 0;
    // Copying the bytes avoids a misaligned read. Ids that share their first eight bytes merely
    // land in one bucket, where the full comparison tells them apart.
    std::memcpy(&head, id.data(), sizeof head);
    return std::size_t(head);
}

// emplace keeps the first position it is given, so if an id occurs twice, find() returns the
// earlier message.
void MessageCollection::reindex() const {
    index_.positions.clear();
    index_.positions.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i)
        index_.positions.emplace(messages[i].id, i);
    index_.covered = messages.size();
}

const MailMessage* MessageCollection::find(const MessageId& id) const {
    // A different size means that entries were added or removed directly in `messages`.
    if (index_.covered != messages.size()) reindex();
    auto it = index_.positions.find(id);
    // A miss is believed without a rebuild once the sizes agree, which is why a message must not
    // be swapped for another in place: the new id would not be found.
    if (it == index_.positions.end()) return nullptr;
    // The position is checked against the message itself, since one removal plus one addition
    // leaves the size equal while the entries between them have shifted.
    if (it->second < messages.size() && messages[it->second].id == id) return &messages[it->second];
    // Entries were moved behind the index's back: look again from scratch.
    reindex();
    it = index_.positions.find(id);
    return it == index_.positions.end() ? nullptr : &messages[it->second];
}

// Casting const away is allowed because this method runs on a non-const collection. Callers must
// not change the id through the pointer, as the index would still hold the old one.
MailMessage* MessageCollection::find_mut(const MessageId& id) {
    return const_cast<MailMessage*>(std::as_const(*this).find(id));
}

void MessageCollection::note_inserted(const MessageId& id) {
    if (inserted_.all) return;
    // The same id may be logged repeatedly and counts each time. The entry after number 25,000
    // switches to `all` and drops the list, which has no use once every message is to be visited.
    if (inserted_.ids.size() < Inserted::kLimit) {
        inserted_.ids.push_back(id);
    } else {
        inserted_.all = true;
        inserted_.ids.clear();
    }
}

void MessageCollection::insert(MailMessage message) {
    // The id is logged before the message is moved from.
    note_inserted(message.id);
    insert_overlaid(std::move(message));
}

void MessageCollection::insert_overlaid(MailMessage message) {
    if (MailMessage* existing = find_mut(message.id)) {
        *existing = std::move(message);
    } else {
        // find() left the index covering every message; the new one joins it.
        index_.positions.emplace(message.id, messages.size());
        // The position stored above is the size before this push: with three messages held, the
        // new one sits at 3. Raising `covered` along with it spares the next find() a rebuild, so
        // a bulk insert stays linear.
        messages.push_back(std::move(message));
        index_.covered = messages.size();
    }
    renew_revision();
}

bool MessageCollection::remove(const MessageId& id) {
    if (!contains(id)) return false;
    std::erase_if(messages, [&](const MailMessage& message) { return message.id == id; });
    // Every position behind the removed entry has shifted, so the whole index is built anew.
    reindex();
    renew_revision();
    return true;
}

std::size_t MessageCollection::remove_where(const std::function<bool(const MailMessage&)>& gone) {
    const auto removed = std::size_t(std::erase_if(messages, gone));
    // Nothing removed means no new revision, so views are not made to refresh for nothing.
    if (removed == 0) return 0;
    reindex();
    renew_revision();
    return removed;
}

std::optional<bool> MessageCollection::toggle_starred(const MessageId& id) {
    MailMessage* message = find_mut(id);
    if (!message) return std::nullopt;
    message->starred = !message->starred;
    note_inserted(id);
    renew_revision();
    return message->starred;
}

// True means the message was found, not that it changed: moving it to the folder it is already in
// neither logs it nor renews the revision. set_read_flag works the same way.
bool MessageCollection::set_folder(const MessageId& id, FolderRole role) {
    MailMessage* message = find_mut(id);
    if (!message) return false;
    if (message->folder != role) {
        message->folder = role;
        note_inserted(id);
        renew_revision();
    }
    return true;
}

bool MessageCollection::set_read_flag(const MessageId& id, bool read) {
    MailMessage* message = find_mut(id);
    if (!message) return false;
    if (message->read != read) {
        message->read = read;
        note_inserted(id);
        renew_revision();
    }
    return true;
}

bool MessageCollection::delete_message(const MessageId& id) {
    const MailMessage* message = find(id);
    if (!message) return false;
    // Deleting twice therefore removes a message: the first call moves it to Trash, the second
    // erases it.
    return message->folder == FolderRole::Trash ? remove(id) : set_folder(id, FolderRole::Trash);
}

// Starred is a view over the flag, not a place, so a starred inbox message is listed and counted
// in both folders.
bool in_folder(const MailMessage& message, FolderRole role) {
    if (role == FolderRole::Starred) return message.starred && message.folder != FolderRole::Trash;
    return message.folder == role;
}

bool of_account(const MailMessage& message, const QString& account) {
    return message.account.isEmpty() || message.account == account;
}

std::vector<const MailMessage*> MessageCollection::folder_messages(
    FolderRole role, const std::optional<QString>& account) const {
    std::vector<const MailMessage*> out;
    for (const MailMessage& message : messages)
        if (in_folder(message, role) && (!account || of_account(message, *account)))
            out.push_back(&message);
    sort_newest_first(out);
    return out;
}

std::size_t MessageCollection::folder_count(FolderRole role) const {
    return std::size_t(std::count_if(messages.begin(), messages.end(),
                                     [&](const MailMessage& m) { return in_folder(m, role); }));
}

std::size_t MessageCollection::unread_count(FolderRole role) const {
    return std::size_t(std::count_if(messages.begin(), messages.end(), [&](const MailMessage& m) {
        return in_folder(m, role) && !m.read;
    }));
}

// Both limits report truncation only when something was really left out. With a scan limit of 2,
// two eligible messages give no truncation, while a third sets it. Messages skipped for their
// folder or account do not use up the scan limit.
SearchResult MessageCollection::search_messages(const QString& query,
                                                std::optional<FolderRole> folder,
                                                std::size_t scan_limit, std::size_t result_limit,
                                                const std::optional<QString>& account) const {
    SearchResult result;
    const QString needle = query.trimmed().toLower();
    // A blank query finds nothing instead of matching every message.
    if (needle.isEmpty() || scan_limit == 0 || result_limit == 0) return result;
    std::vector<const MailMessage*> found;
    // Walking backwards makes the limits favour the messages inserted last; the sort by date
    // afterwards only orders those that were kept.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        const MailMessage& message = *it;
        if (folder ? !in_folder(message, *folder) : message.folder == FolderRole::Trash) continue;
        if (account && !of_account(message, *account)) continue;
        if (result.scanned >= scan_limit) {
            result.truncated = true;
            break;
        }
        ++result.scanned;
        if (!matches(message, needle)) continue;
        if (found.size() >= result_limit) {
            result.truncated = true;
            break;
        }
        found.push_back(&message);
    }
    sort_newest_first(found);
    for (const MailMessage* message : found)
        result.matches.push_back(message->id);
    return result;
}

// The second trim handles space inside the brackets: " < a@b > " becomes "a@b", and "<>" leaves
// nothing.
std::optional<QString> normalised_message_id(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString id = text->trimmed();
    while (id.startsWith('<'))
        id.remove(0, 1);
    while (id.endsWith('>'))
        id.chop(1);
    id = id.trimmed();
    if (id.isEmpty()) return std::nullopt;
    return id;
}

namespace {

// normalised_message_id without copying: a view into the message's own text.
QStringView normalised_view(const std::optional<QString>& text) {
    // The view borrows the caller's text and must not outlive it. Its stripping has to stay the
    // same as in normalised_message_id.
    if (!text) return {};
    QStringView id = QStringView(*text).trimmed();
    while (id.startsWith(u'<'))
        id = id.mid(1);
    while (id.endsWith(u'>'))
        id.chop(1);
    return id.trimmed();
}

}  // namespace

std::vector<QString> conversation_keys(const std::vector<const MailMessage*>& list,
                                       std::size_t count) {
    // Only the first `count` messages get keys, yet the whole list is indexed, so a parent further
    // down is still found.
    count = std::min(count, list.size());
    // Views into the messages' own Message-ID texts: building the index copies
    // nothing, which matters for folders of many thousands of messages.
    QHash<QStringView, std::size_t> by_message_id;
    by_message_id.reserve(qsizetype(list.size()));
    // When two messages carry the same Message-ID, the later insert replaces the earlier, so
    // replies attach to the one further down the list.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (QStringView id = normalised_view(list[i]->message_id); !id.isEmpty())
            by_message_id.insert(id, i);

    // Keys are UUID texts, so a key never carries a server's raw header text.
    auto key_of_id = [](QStringView normalised) {
        return message_key(message_id_hash(normalised.toString()).value_or(MessageId{}));
    };
    auto own_key = [&](std::size_t at) {
        QStringView id = normalised_view(list[at]->message_id);
        return !id.isEmpty() ? key_of_id(id) : message_key(list[at]->id);
    };

    // Each message follows its thread reference up to a root, a parent outside
    // the list or a loop; every message on the way shares the key found, so
    // each one is walked once. A loop (two messages naming each other) has no
    // root: its members agree on the smallest of their own keys.
    std::vector<QString> keys(list.size());
    std::vector<std::ptrdiff_t> walk_of(list.size(), -1);  // which walk visited the message
    for (std::size_t start = 0; start < count; ++start) {
        if (!keys[start].isNull()) continue;
        std::vector<std::size_t> path;
        std::size_t at = start;
        QString key;
        for (;;) {
            if (!keys[at].isNull()) {
                key = keys[at];
                break;
            }
            // Meeting a message of the current walk again closes a loop. For the path 0, 1, 2 and
            // back to 1, the loop is 1 and 2; message 0 only leads into it, so its own key is not
            // compared, but it receives the result.
            if (walk_of[at] == std::ptrdiff_t(start)) {
                const auto loop = std::find(path.begin(), path.end(), at);
                key = own_key(*loop);
                for (auto it = loop; it != path.end(); ++it)
                    key = std::min(key, own_key(*it));
                break;
            }
            walk_of[at] = std::ptrdiff_t(start);
            path.push_back(at);
            QStringView parent = normalised_view(list[at]->thread_ref);
            if (parent.isEmpty()) {
                key = own_key(at);
                break;
            }
            auto next = by_message_id.constFind(parent);
            if (next == by_message_id.constEnd()) {
                // The absent parent's hashed Message-ID serves as the key, so two replies to it
                // share a conversation. It is also the key the parent would get as a root, if it
                // were listed.
                key = key_of_id(parent);
                break;
            }
            at = *next;
        }
        for (std::size_t member : path)
            keys[member] = key;
    }
    // Walks may have given keys to messages beyond `count`; those are dropped.
    keys.resize(count);
    return keys;
}

std::vector<ListingEntry> folder_listing(const MessageCollection& mailbox, FolderRole role) {
    const std::vector<const MailMessage*> list = mailbox.folder_messages(role);
    const std::vector<QString> keys = conversation_keys(list, list.size());
    // Conversations in the order their newest message appears (the list is newest first).
    std::vector<QString> order;
    std::map<QString, std::vector<std::size_t>> conversations;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto& members = conversations[keys[i]];
        if (members.empty()) order.push_back(keys[i]);
        members.push_back(i);
    }
    std::vector<ListingEntry> out;
    for (const QString& key : order) {
        const auto& members = conversations[key];
        // The last member is the oldest, so a conversation is placed by its newest message but
        // represented by its oldest. If A and C of the list A, B, C belong together, the result is
        // C with 2, then B with 1.
        out.push_back({list[members.back()]->id, members.size()});
    }
    return out;
}

}  // namespace mail
