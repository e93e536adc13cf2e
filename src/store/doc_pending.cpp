#include "store/doc_pending.h"

namespace mail {

namespace {

using host::crdt::kRoot;
using host::crdt::Transaction;

constexpr const char* kPending = "pending";
constexpr const char* kFlags = "flags";

std::string utf8(const QString& text) {
    return text.toStdString();
}

std::optional<FolderRole> role_at(const Document& doc, ObjId map, const char* name) {
    auto word = doc.get_text(map, name);
    if (!word) return std::nullopt;
    return folder_role_from_word(QString::fromStdString(*word));
}

PendingChange read_entry(const Document& doc, ObjId entry, const QString& key) {
    PendingChange out{key, {}, {}};
    out.asked.read = doc.get_bool(entry, "read");
    out.asked.starred = doc.get_bool(entry, "starred");
    out.asked.folder = role_at(doc, entry, "folder");
    if (out.asked.folder) out.from = role_at(doc, entry, "from");
    return out;
}

std::optional<ObjId> pending_entry(const Document& doc, const QString& key) {
    auto pending = doc.get_map(kRoot, kPending);
    if (!pending) return std::nullopt;
    return doc.get_map(*pending, utf8(key));
}

// Removes the given fields of the message's pending entry, and the entry once
// nothing is left in it (so listing what is pending stays short).
void clear_fields(const Document& doc, Transaction& tx, const QString& key, bool read, bool starred,
                  bool folder) {
    auto entry = pending_entry(doc, key);
    if (!entry) return;
    if (read) tx.remove(*entry, "read");
    if (starred) tx.remove(*entry, "starred");
    if (folder) {
        tx.remove(*entry, "folder");
        tx.remove(*entry, "from");
    }
    const PendingChange left = read_entry(doc, *entry, key);
    if (left.asked.empty()) tx.remove(*doc.get_map(kRoot, kPending), utf8(key));
}

template <class Body>
host::Status transact(Document& doc, Body&& body) {
    auto tx = doc.transaction();
    body(tx);
    return tx.commit();
}

}  // namespace

void pending::mark(Document& doc, Transaction& tx, const QString& key, const ChangedFields& asked) {
    if (asked.empty()) return;
    const std::optional<PendingChange> before = pending_of(doc, key);
    const ObjId entry = tx.ensure_map(tx.ensure_map(kRoot, kPending), utf8(key));
    if (asked.read) tx.put(entry, "read", *asked.read);
    if (asked.starred) tx.put(entry, "starred", *asked.starred);
    if (asked.folder) {
        // Where the server has it: unchanged while an earlier move waits.
        const std::optional<FolderRole> from =
            before && before->asked.folder ? before->from : folder_of(doc, key);
        tx.put(entry, "folder", utf8(folder_role_word(*asked.folder)));
        if (from)
            tx.put(entry, "from", utf8(folder_role_word(*from)));
        else
            tx.remove(entry, "from");
    }
}

std::optional<PendingChange> pending_of(const Document& doc, const QString& key) {
    auto entry = pending_entry(doc, key);
    if (!entry) return std::nullopt;
    PendingChange change = read_entry(doc, *entry, key);
    if (change.asked.empty()) return std::nullopt;
    return change;
}

std::vector<PendingChange> pending_changes(const Document& doc) {
    std::vector<PendingChange> out;
    auto pending = doc.get_map(kRoot, kPending);
    if (!pending) return out;
    for (const std::string& key : doc.keys(*pending)) {
        auto entry = doc.get_map(*pending, key);
        if (!entry) continue;
        PendingChange change = read_entry(doc, *entry, QString::fromStdString(key));
        if (!change.asked.empty()) out.push_back(std::move(change));
    }
    return out;
}

host::Status confirm_change(Document& doc, const QString& key, const ChangedFields& carried) {
    const std::optional<PendingChange> pending = pending_of(doc, key);
    if (!pending) return host::ok_status();
    const ChangedFields& asked = pending->asked;
    const bool read = asked.read && asked.read == carried.read;
    const bool starred = asked.starred && asked.starred == carried.starred;
    const bool folder = asked.folder && asked.folder == carried.folder;
    const bool moved_since = asked.folder && carried.folder && !folder;
    if (!read && !starred && !folder && !moved_since) return host::ok_status();
    return transact(doc, [&](Transaction& tx) {
        // A later move waits: the server now has the message where this one put it.
        if (moved_since)
            tx.put(*pending_entry(doc, key), "from", utf8(folder_role_word(*carried.folder)));
        clear_fields(doc, tx, key, read, starred, folder);
    });
}

host::Status drop_pending(Document& doc, const QString& key, const ChangedFields& fields) {
    if (!pending_of(doc, key)) return host::ok_status();
    return transact(doc, [&](Transaction& tx) {
        clear_fields(doc, tx, key, fields.read.has_value(), fields.starred.has_value(),
                     fields.folder.has_value());
    });
}

host::Status record_server_state(Document& doc, const MailMessage& message, bool* settled) {
    const QString key = message_key(message.id);
    return transact(doc, [&](Transaction& tx) {
        (void)mark_present(doc, key);
        const std::optional<PendingChange> pending = pending_of(doc, key);
        ChangedFields asked;
        if (pending) asked = pending->asked;
        // Only what differs is written, so an unchanged fetch leaves the
        // document (and its clock) as it was.
        auto flags = [&] { return tx.ensure_map(tx.ensure_map(kRoot, kFlags), utf8(key)); };
        if (!asked.read && read_of(doc, key) != message.read) tx.put(flags(), "read", message.read);
        if (!asked.starred && starred_of(doc, key) != message.starred)
            tx.put(flags(), "starred", message.starred);
        const std::optional<FolderRole> stored = folder_of(doc, key);
        const bool says_folder = message.folder != FolderRole::Starred || !stored;
        if (says_folder && !asked.folder && stored != message.folder)
            tx.put(flags(), "folder", utf8(folder_role_word(message.folder)));
        const bool folder_done = says_folder && asked.folder == message.folder;
        // The document now holds exactly what the server said, nothing pending.
        if (settled)
            *settled = message.folder != FolderRole::Starred &&
                       (!asked.read || asked.read == message.read) &&
                       (!asked.starred || asked.starred == message.starred) &&
                       (!asked.folder || folder_done);
        if (!pending) return;
        // The server reports what was asked: it has applied the change.
        clear_fields(doc, tx, key, asked.read == message.read, asked.starred == message.starred,
                     folder_done);
        // A move that still waits keeps where the server has the message now.
        if (says_folder && asked.folder && !folder_done && pending->from != message.folder)
            tx.put(*pending_entry(doc, key), "from", utf8(folder_role_word(message.folder)));
    });
}

host::Status record_server_state(Document& doc, const MailMessage& message) {
    return record_server_state(doc, message, nullptr);
}

host::Status record_cached_state(Document& doc, const MailMessage& message, bool* settled) {
    const QString key = message_key(message.id);
    return transact(doc, [&](Transaction& tx) {
        (void)mark_present(doc, key);
        auto flags = [&] { return tx.ensure_map(tx.ensure_map(kRoot, kFlags), utf8(key)); };
        const std::optional<bool> read = read_of(doc, key);
        const std::optional<bool> starred = starred_of(doc, key);
        const std::optional<FolderRole> folder = folder_of(doc, key);
        if (!read) tx.put(flags(), "read", message.read);
        if (!starred) tx.put(flags(), "starred", message.starred);
        if (!folder) tx.put(flags(), "folder", utf8(folder_role_word(message.folder)));
        if (settled)
            *settled = message.folder != FolderRole::Starred &&
                       read.value_or(message.read) == message.read &&
                       starred.value_or(message.starred) == message.starred &&
                       folder.value_or(message.folder) == message.folder && !pending_of(doc, key);
    });
}

host::Status record_cached_state(Document& doc, const MailMessage& message) {
    return record_cached_state(doc, message, nullptr);
}

host::Status record_server_states(Document& doc, const std::vector<MailMessage>& messages) {
    return transact(doc, [&](Transaction&) {
        for (const auto& message : messages)
            (void)record_server_state(doc, message);
    });
}

}  // namespace mail
