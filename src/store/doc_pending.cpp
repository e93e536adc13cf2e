/*
 * Keeps the changes the server has yet to apply apart from the values it reported, and reconciles
 * the two. A mark under "pending" shields its field: the record functions merge a fetched or
 * cached message into "flags" but leave marked fields alone, and a matching report or a
 * confirmation takes the mark away. Steps inside one transaction build on each other, so reads
 * through doc are relied on to see what tx has already written.
 */
#include "store/doc_pending.h"

#include "store/doc_folder.h"

namespace mail {

namespace {

using host::crdt::kRoot;
using host::crdt::Transaction;

constexpr const char* kPending = "pending";
constexpr const char* kFlags = "flags";

std::string utf8(const QString& text) {
    return text.toStdString();
}

using stored_folder::Place;

// A text that names no folder gives the same answer as a missing one, so callers need only one
// check.
std::optional<Place> place_at(const Document& doc, ObjId map, const char* name) {
    auto text = doc.get_text(map, name);
    if (!text) return std::nullopt;
    return stored_folder::from_text(*text);
}

// A folder of a pending mark, as ChangedFields and PendingChange hold it.
std::optional<Place> place_of(const std::optional<FolderRole>& role, const QByteArray& mailbox) {
    if (!role) return std::nullopt;
    // A mailbox beside a role is dropped, so two places with the same role compare equal whatever
    // name was left next to them.
    return Place{*role, *role == FolderRole::Other ? mailbox : QByteArray()};
}

// Stores a folder of a pending mark; Other without a mailbox names none.
void put_place(Transaction& tx, ObjId entry, const char* name, const std::optional<Place>& place) {
    // A place without a text removes the key, so an older folder can't linger under that name.
    const auto text = place ? stored_folder::text_of(*place) : std::nullopt;
    if (text)
        tx.put(entry, name, *text);
    else
        tx.remove(entry, name);
}

// "from" is read only beside a readable "folder", since an origin means something only while a
// move waits. The result may have nothing asked, and callers test for that.
PendingChange read_entry(const Document& doc, ObjId entry, const QString& key) {
    PendingChange out{key, {}, {}};
    out.asked.read = doc.get_bool(entry, "read");
    out.asked.starred = doc.get_bool(entry, "starred");
    if (const auto asked = place_at(doc, entry, "folder")) {
        out.asked.folder = asked->role;
        out.asked.folder_name = asked->mailbox;
        if (const auto from = place_at(doc, entry, "from")) {
            out.from = from->role;
            out.from_name = from->mailbox;
        }
    }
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
    // Read again after the removals: this must see them, or an emptied entry would stay listed
    // under "pending".
    const PendingChange left = read_entry(doc, *entry, key);
    if (left.asked.empty()) tx.remove(*doc.get_map(kRoot, kPending), utf8(key));
}

// Runs the body in a transaction and returns the status of its commit. When the caller already has
// one open, this one joins it.
template <class Body>
host::Status transact(Document& doc, Body&& body) {
    auto tx = doc.transaction();
    body(tx);
    return tx.commit();
}

}  // namespace

// Works in the caller's transaction and must run before the caller stores the new folder in
// "flags", because the stored place is what becomes "from".
void pending::mark(Document& doc, Transaction& tx, const QString& key, const ChangedFields& asked) {
    if (asked.empty()) return;
    // Taken before any write below; afterwards the entry would always show a folder and a first
    // move would be mistaken for a later one.
    const std::optional<PendingChange> before = pending_of(doc, key);
    const ObjId entry = tx.ensure_map(tx.ensure_map(kRoot, kPending), utf8(key));
    if (asked.read) tx.put(entry, "read", *asked.read);
    if (asked.starred) tx.put(entry, "starred", *asked.starred);
    if (asked.folder) {
        // Where the server has it: unchanged while an earlier move waits.
        const std::optional<Place> from = before && before->asked.folder
                                              ? place_of(before->from, before->from_name)
                                              : stored_place(doc, key);
        // Example: with Inbox stored, a move to Projects records folder Projects, from Inbox. A
        // second move to Trash before the first is confirmed changes folder to Trash and leaves
        // from at Inbox.
        put_place(tx, entry, "folder", place_of(asked.folder, asked.folder_name));
        put_place(tx, entry, "from", from);
    }
}

std::optional<PendingChange> pending_of(const Document& doc, const QString& key) {
    auto entry = pending_entry(doc, key);
    if (!entry) return std::nullopt;
    PendingChange change = read_entry(doc, *entry, key);
    // An entry without a single readable request counts as nothing pending.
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
    // The first test matters: two unset optionals compare equal, which would pass for a
    // confirmation of something never asked.
    const bool read = asked.read && asked.read == carried.read;
    const bool starred = asked.starred && asked.starred == carried.starred;
    const std::optional<Place> carried_place = place_of(carried.folder, carried.folder_name);
    const bool folder = asked.folder && place_of(asked.folder, asked.folder_name) == carried_place;
    // Example: Trash is asked and the command carried Projects. The folder mark stays, and "from"
    // becomes Projects because the server has the message there now.
    const bool moved_since = asked.folder && carried.folder && !folder;
    // Nothing matched, so no transaction is opened.
    if (!read && !starred && !folder && !moved_since) return host::ok_status();
    return transact(doc, [&](Transaction& tx) {
        // A later move waits: the server now has the message where this one put it.
        if (moved_since) put_place(tx, *pending_entry(doc, key), "from", carried_place);
        clear_fields(doc, tx, key, read, starred, folder);
    });
}

host::Status drop_pending(Document& doc, const QString& key, const ChangedFields& fields) {
    if (!pending_of(doc, key)) return host::ok_status();
    return transact(doc, [&](Transaction& tx) {
        // Only which fields are set counts, not their values. Giving up the folder also removes
        // "from"; the values in "flags" are not touched here.
        clear_fields(doc, tx, key, fields.read.has_value(), fields.starred.has_value(),
                     fields.folder.has_value());
    });
}

// `settled` may be null. It is set before the commit, so it says nothing about whether the write
// succeeded; a Starred listing never settles a message, as its folder stays unknown.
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
        // An unset stored value differs from both true and false, so a first sighting is written
        // too. flags() creates the maps, hence it is called only when there is something to put.
        if (!asked.read && read_of(doc, key) != message.read) tx.put(flags(), "read", message.read);
        if (!asked.starred && starred_of(doc, key) != message.starred)
            tx.put(flags(), "starred", message.starred);
        // A server folder is a stored folder like a role: its mailbox is compared too.
        const std::optional<Place> stored = stored_place(doc, key);
        const Place reported = stored_folder::of_message(message);
        const auto reported_text = stored_folder::text_of(reported);
        // False as well for a server folder reported without a mailbox, which has no text to
        // store.
        const bool says_folder =
            reported_text && (message.folder != FolderRole::Starred || !stored);
        if (says_folder && !asked.folder && stored != reported)
            tx.put(flags(), "folder", *reported_text);
        // Without a requested folder place_of gives none, which never equals a reported place, so
        // this is false then.
        const bool folder_done =
            says_folder && place_of(asked.folder, asked.folder_name) == reported;
        // The document now holds exactly what the server said, nothing pending.
        if (settled)
            *settled = message.folder != FolderRole::Starred &&
                       (!asked.read || asked.read == message.read) &&
                       (!asked.starred || asked.starred == message.starred) &&
                       (!asked.folder || folder_done);
        // Example: a move from Inbox to Trash waits. A report of Trash clears the mark; a report
        // of Projects keeps it and sets "from" to Projects. The entry looked up last still exists
        // then, because a waiting folder keeps clear_fields from removing it.
        if (!pending) return;
        // The server reports what was asked: it has applied the change.
        clear_fields(doc, tx, key, asked.read == message.read, asked.starred == message.starred,
                     folder_done);
        // A move that still waits keeps where the server has the message now.
        if (says_folder && asked.folder && !folder_done &&
            place_of(pending->from, pending->from_name) != reported)
            put_place(tx, *pending_entry(doc, key), "from", reported);
    });
}

host::Status record_server_state(Document& doc, const MailMessage& message) {
    return record_server_state(doc, message, nullptr);
}

// Fills gaps only: a stored value stays even when the cached one differs, and pending marks are
// neither cleared nor updated.
host::Status record_cached_state(Document& doc, const MailMessage& message, bool* settled) {
    const QString key = message_key(message.id);
    return transact(doc, [&](Transaction& tx) {
        (void)mark_present(doc, key);
        auto flags = [&] { return tx.ensure_map(tx.ensure_map(kRoot, kFlags), utf8(key)); };
        // All three are read before the writes below, so `settled` can still tell a value that was
        // missing from one that was already there.
        const std::optional<bool> read = read_of(doc, key);
        const std::optional<bool> starred = starred_of(doc, key);
        const std::optional<Place> folder = stored_place(doc, key);
        const Place reported = stored_folder::of_message(message);
        const auto reported_text = stored_folder::text_of(reported);
        if (!read) tx.put(flags(), "read", message.read);
        if (!starred) tx.put(flags(), "starred", message.starred);
        if (!folder && reported_text) tx.put(flags(), "folder", *reported_text);
        // A missing value counts as equal, having just been filled from the message. Stored unread
        // against cached read gives false, and so does any pending change, even one that asks for
        // the cached value.
        if (settled)
            *settled = message.folder != FolderRole::Starred && reported_text &&
                       read.value_or(message.read) == message.read &&
                       starred.value_or(message.starred) == message.starred &&
                       folder.value_or(reported) == reported && !pending_of(doc, key);
    });
}

host::Status record_cached_state(Document& doc, const MailMessage& message) {
    return record_cached_state(doc, message, nullptr);
}

host::Status record_server_states(Document& doc, const std::vector<MailMessage>& messages) {
    // Each call's transaction joins this one, so a fetch commits once, and a message listed twice
    // is compared with what its first listing wrote.
    return transact(doc, [&](Transaction&) {
        for (const auto& message : messages)
            (void)record_server_state(doc, message);
    });
}

}  // namespace mail
