// Laying the mail document over the window's mailbox: whole, or only where
// something changed since the last time.
#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "store/doc.h"
#include "store/doc_folder.h"
#include "store/doc_records.h"

namespace mail {

namespace {

using host::crdt::kRoot;
using host::crdt::ObjKind;
using host::crdt::place_id;

constexpr const char* kFlags = "flags";
constexpr const char* kMessages = "messages";
constexpr const char* kPending = "pending";

std::string utf8(const QString& text) {
    return text.toStdString();
}

bool entry_hides(const Document& doc, ObjId entries, const std::string& key) {
    auto entry = doc.get_map(entries, key);
    return entry &&
           (doc.get_bool(*entry, "purged") == true || doc.get_bool(*entry, "present") == false);
}

// The id of the map at root/name, as ensure_map names it when it is not there yet.
ObjId root_map(const Document& doc, const char* name) {
    auto map = doc.get_map(kRoot, name);
    return map ? *map : place_id(kRoot, name, ObjKind::Map);
}

// The stored values of a message over it: a pending change, else what the
// server last said (record_server_state keeps them so).
bool apply_stored(const Document& doc, const DocRecord& s, MailMessage& message) {
    bool changed = false;
    if (s.read && *s.read != message.read) {
        message.read = *s.read;
        changed = true;
    }
    if (s.starred && *s.starred != message.starred) {
        message.starred = *s.starred;
        changed = true;
    }
    if (s.folder) {
        // A server folder comes with its mailbox; a role leaves none beside it.
        auto place = stored_folder::from_text(*s.folder);
        if (place && (place->role != message.folder || place->mailbox != message.folder_name)) {
            message.folder = place->role;
            message.folder_name = place->mailbox;
            changed = true;
        }
    }
    if (s.labels) {
        QStringList labels;
        for (const auto& item : doc.items(*s.labels))
            if (auto* text = std::get_if<std::string>(&item.value))
                labels.push_back(QString::fromStdString(*text));
        if (labels != message.labels) {
            message.labels = std::move(labels);
            changed = true;
        }
    }
    return changed;
}

// apply_stored with the values of flags/key, read one by one.
bool apply_flags(const Document& doc, ObjId flags, const std::string& key, MailMessage& message) {
    auto entry = doc.get_map(flags, key);
    if (!entry) return false;
    DocRecord stored;
    stored.read = doc.get_bool(*entry, "read");
    stored.starred = doc.get_bool(*entry, "starred");
    if (auto* text = std::get_if<std::string>(doc.find_value(*entry, "folder")))
        stored.folder = *text;
    stored.labels = doc.get_list(*entry, "labels");
    return apply_stored(doc, stored, message);
}

// The whole overlay in one pass; false (and nothing done) when the records
// could not be read.
bool overlay_in_one_pass(const Document& doc, MessageCollection& collection, ObjId entries,
                         ObjId flags, std::vector<std::string>& keys) {
    const auto stored = read_records(doc, entries, flags, std::nullopt,
                                     std::vector<std::string_view>(keys.begin(), keys.end()));
    if (!stored) return false;
    auto& messages = collection.messages;
    bool changed = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const DocRecord& s = (*stored)[i];
        const bool hidden = s.other_entry ? entry_hides(doc, entries, keys[i])
                                          : s.own_entry && (s.purged == true || s.present == false);
        if (hidden) continue;
        const bool applied = s.other_flags ? apply_flags(doc, flags, keys[i], messages[i])
                             : s.own_flags ? apply_stored(doc, s, messages[i])
                                           : false;
        if (applied) changed = true;
        if (kept != i) messages[kept] = std::move(messages[i]);
        ++kept;
    }
    if (kept != messages.size()) {
        messages.resize(kept);
        changed = true;
    }
    if (changed) collection.renew_revision();
    return true;
}

}  // namespace

void overlay(const Document& doc, MessageCollection& collection) {
    collection.inserted_ = {};
    collection.inserted_.all = false;
    bool changed = false;
    auto& messages = collection.messages;
    std::vector<std::string> keys;
    keys.reserve(messages.size());
    for (const auto& message : messages)
        keys.push_back(utf8(message_key(message.id)));

    const auto entries = doc.get_map(kRoot, kMessages);
    const auto flags = doc.get_map(kRoot, kFlags);
    // Messages beyond what the cache holds (a whole folder) are read in one
    // pass over the document's stored records instead of message by message.
    if (entries && flags && worth_one_pass(doc, keys.size()) &&
        overlay_in_one_pass(doc, collection, *entries, *flags, keys))
        return;

    // 1. Hidden messages leave the collection. A stored document is read on
    // demand: the messages are visited in the order of its records.
    if (entries) {
        std::vector<bool> hidden(messages.size());
        doc.visit_in_storage_order(*entries, keys, [&](std::size_t i) {
            hidden[i] = entry_hides(doc, *entries, keys[i]);
        });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (hidden[i]) continue;
            if (kept != i) {
                messages[kept] = std::move(messages[i]);
                keys[kept] = std::move(keys[i]);
            }
            ++kept;
        }
        if (kept != messages.size()) {
            messages.resize(kept);
            keys.resize(kept);
            changed = true;
        }
    }

    // 2. The stored values.
    if (flags) {
        doc.visit_in_storage_order(*flags, keys, [&](std::size_t i) {
            if (apply_flags(doc, *flags, keys[i], messages[i])) changed = true;
        });
    }
    if (changed) collection.renew_revision();
}

WrittenMessages::WrittenMessages(const Document& doc, const std::vector<ObjId>& written)
    : touched_(written.begin(), written.end()),
      flags_(root_map(doc, kFlags), ObjKind::Map),
      entries_(root_map(doc, kMessages), ObjKind::Map),
      pending_(root_map(doc, kPending), ObjKind::Map) {
    for (const ObjId& id : touched_)
        mask_ |= 1ull << (id.actor & 63);
}

bool WrittenMessages::contains(const MessageId& id) const {
    if (touched_.empty()) return false;
    // Objects made by ensure_map and ensure_list are named by their place, so
    // a message's objects are known from its key without reading anything.
    char text[36];
    message_key_chars(id, text);
    const std::string_view key(text, sizeof text);
    const ObjId own_flags = flags_(key);
    return hit(own_flags) || hit(entries_(key)) ||
           hit(place_id(own_flags, "labels", ObjKind::List)) || hit(pending_(key));
}

std::vector<MessageId> messages_written(const Document& doc, const MessageCollection& collection,
                                        const std::vector<ObjId>& written) {
    std::vector<MessageId> out;
    const WrittenMessages touched(doc, written);
    if (touched.empty()) return out;
    for (const MailMessage& message : collection.messages)
        if (touched.contains(message.id)) out.push_back(message.id);
    return out;
}

bool overlay_changes(const Document& doc, MessageCollection& collection,
                     std::uint64_t journal_revision) {
    if (collection.inserted_.all) return false;
    const auto written = doc.journal().since(journal_revision);
    if (!written) return false;
    std::vector<MessageId> ids = messages_written(doc, collection, *written);
    ids.insert(ids.end(), collection.inserted_.ids.begin(), collection.inserted_.ids.end());
    collection.inserted_.ids.clear();
    if (ids.empty()) return true;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    bool changed = false;
    const auto entries = doc.get_map(kRoot, kMessages);
    const auto flags = doc.get_map(kRoot, kFlags);
    std::unordered_set<MessageId, MessageIdHash> hidden;
    for (const MessageId& id : ids) {
        MailMessage* message = collection.find_mut(id);
        if (!message) continue;
        const std::string key = utf8(message_key(id));
        if (entries && entry_hides(doc, *entries, key)) {
            hidden.insert(id);
            continue;
        }
        if (flags && apply_flags(doc, *flags, key, *message)) changed = true;
    }
    if (!hidden.empty() &&
        collection.remove_where([&](const MailMessage& m) { return hidden.contains(m.id); }) > 0)
        changed = true;
    if (changed) collection.renew_revision();
    return true;
}

}  // namespace mail
