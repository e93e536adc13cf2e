/*
 * Reads and writes the mail state held in a CRDT document: flags, folder and labels of each
 * message, whether it is present or purged, the folder names and a single draft, each kind in its
 * own map under the root. Readers return nothing for what was never recorded, which keeps
 * "unknown" apart from "false". apply_mail_action is the entry for user actions: it checks or
 * filters the ids, then calls the writers inside one transaction, which they join. A purge is
 * final here, since no function clears its mark.
 */
#include "store/doc.h"

#include "store/doc_folder.h"
#include "store/doc_pending.h"
#include "store/draft_bounds.h"
#include "store/draft_json.h"

namespace mail {

namespace {

using host::crdt::kRoot;
using host::crdt::Transaction;

constexpr const char* kFlags = "flags";
constexpr const char* kMessages = "messages";
constexpr const char* kFolders = "folders";
constexpr const char* kDraft = "draft";
// store_draft pairs these by position with its own array of fields, so both must keep the same
// order and length.
constexpr const char* kDraftTexts[] = {"to", "cc", "bcc", "subject", "body"};
// Every key that store_draft can write has to be listed, or discard_draft would leave its value
// behind for the next draft.
constexpr const char* kDraftKeys[] = {"to",          "cc",         "bcc",          "subject",
                                      "body",        "html_body",  "calendar_ics", "attachments",
                                      "in_reply_to", "references", "forwards",     "from_account"};

constexpr std::size_t kMaxLabelChars = 128;
constexpr std::size_t kMaxFolderNameChars = 96;
// An id over this length makes the action do nothing, whereas labels and names are passed through
// clean_text with their limits.
constexpr std::size_t kMaxFolderIdChars = 128;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The map at root/first/second, when both steps are maps.
std::optional<ObjId> find_map(const Document& doc, const char* first, const std::string& second) {
    auto parent = doc.get_map(kRoot, first);
    if (!parent) return std::nullopt;
    return doc.get_map(*parent, second);
}

// None when the message has no flags map or this flag was never written.
std::optional<bool> flag_of(const Document& doc, const QString& key, const char* name) {
    auto flags = find_map(doc, kFlags, utf8(key));
    if (!flags) return std::nullopt;
    return doc.get_bool(*flags, name);
}

// Creates both maps when they are missing, so it belongs in writers only; readers use find_map.
ObjId message_flags(Transaction& tx, const QString& key) {
    return ensure_map(tx, ensure_map(tx, kRoot, kFlags), utf8(key));
}

// Runs body in one transaction (joining the caller's, if open) and commits it.
template <class Body>
host::Status transact(Document& doc, Body&& body) {
    // Joining lets apply_mail_action call the public writers from within its own transaction, so
    // that a change to many messages is committed as one.
    auto tx = doc.transaction();
    body(tx);
    return tx.commit();
}

// Counts a character outside the basic plane, such as an emoji, as one, where QString::size()
// would count two.
std::size_t code_points(const QString& text) {
    return std::size_t(text.toUcs4().size());
}

// Ids of absent messages are dropped silently, so an action on a mix of ids still reaches the
// present ones.
QStringList present_only(const Document& doc, const QStringList& ids) {
    QStringList out;
    for (const auto& id : ids)
        if (is_present(doc, id)) out.push_back(id);
    return out;
}

}  // namespace

ObjId ensure_map(Transaction& tx, ObjId parent, std::string_view key) {
    return tx.ensure_map(parent, key);
}

ObjId ensure_list(Transaction& tx, ObjId parent, std::string_view key) {
    return tx.ensure_list(parent, key);
}

bool is_present(const Document& doc, const QString& key) {
    const std::string k = utf8(key);
    // An entry under messages decides alone. Only a key without one falls through to the flags
    // map, where having any flags at all counts as present.
    if (auto messages = doc.get_map(kRoot, kMessages); messages && doc.contains(*messages, k)) {
        auto entry = doc.get_map(*messages, k);
        // The key exists but does not hold a map, so nothing in it can say that the message is
        // present.
        if (!entry) return false;
        // The getters return optionals: a missing "purged" passes the first test, while a missing
        // "present" fails the second.
        return doc.get_bool(*entry, "purged") != true && doc.get_bool(*entry, "present") == true;
    }
    auto flags = doc.get_map(kRoot, kFlags);
    return flags && doc.contains(*flags, k);
}

host::Status mark_present(Document& doc, const QString& key) {
    // An empty key names no message and is not an error.
    if (key.isEmpty()) return host::ok_status();
    return transact(doc, [&](Transaction& tx) {
        const ObjId entry = ensure_map(tx, ensure_map(tx, kRoot, kMessages), utf8(key));
        // Written only when it changes, so a fetch of known mail writes nothing.
        if (doc.get_bool(entry, "purged") != true && doc.get_bool(entry, "present") != true)
            tx.put(entry, "present", true);
    });
}

host::Status mark_purged(Document& doc, const QString& key) {
    return transact(doc, [&](Transaction& tx) {
        const ObjId entry = ensure_map(tx, ensure_map(tx, kRoot, kMessages), utf8(key));
        // Both values are written so that is_present and is_hidden agree, whichever of them they
        // look at.
        tx.put(entry, "purged", true);
        tx.put(entry, "present", false);
    });
}

// This is not the opposite of is_present. A message the document has never heard of is neither
// hidden nor present, and a missing "present" does not hide it; only an explicit false or a purge
// does.
bool is_hidden(const Document& doc, const QString& key) {
    auto entry = find_map(doc, kMessages, utf8(key));
    if (!entry) return false;
    return doc.get_bool(*entry, "purged") == true || doc.get_bool(*entry, "present") == false;
}

std::optional<bool> read_of(const Document& doc, const QString& key) {
    return flag_of(doc, key, "read");
}

std::optional<bool> starred_of(const Document& doc, const QString& key) {
    return flag_of(doc, key, "starred");
}

// None when no folder was recorded, and also when from_text cannot read the recorded text.
std::optional<stored_folder::Place> stored_place(const Document& doc, const QString& key) {
    auto flags = find_map(doc, kFlags, utf8(key));
    if (!flags) return std::nullopt;
    auto text = doc.get_text(*flags, "folder");
    if (!text) return std::nullopt;
    return stored_folder::from_text(*text);
}

std::optional<FolderRole> folder_of(const Document& doc, const QString& key) {
    const auto place = stored_place(doc, key);
    if (!place) return std::nullopt;
    return place->role;
}

QByteArray folder_name_of(const Document& doc, const QString& key) {
    const auto place = stored_place(doc, key);
    return place ? place->mailbox : QByteArray();
}

// Writing any flag creates the message's flags entry, and is_present accepts that as presence when
// the message has no entry under messages. The same goes for the other writers that use
// message_flags.
host::Status write_read(Document& doc, const QString& key, bool read) {
    return transact(doc, [&](Transaction& tx) { tx.put(message_flags(tx, key), "read", read); });
}

host::Status write_starred(Document& doc, const QString& key, bool starred) {
    return transact(doc,
                    [&](Transaction& tx) { tx.put(message_flags(tx, key), "starred", starred); });
}

host::Status write_folder(Document& doc, const QString& key, FolderRole role,
                          const QByteArray& mailbox) {
    const auto text = stored_folder::text_of({role, mailbox});
    // A place that has no text form is left unwritten, and the call still reports success.
    if (!text) return host::ok_status();
    return transact(doc, [&](Transaction& tx) { tx.put(message_flags(tx, key), "folder", *text); });
}

QStringList labels_of(const Document& doc, const QString& key) {
    QStringList out;
    auto flags = find_map(doc, kFlags, utf8(key));
    if (!flags) return out;
    auto list = doc.get_list(*flags, "labels");
    if (!list) return out;
    // Items that are not text are passed over.
    for (const auto& item : doc.items(*list))
        if (auto* text = std::get_if<std::string>(&item.value))
            out.push_back(QString::fromStdString(*text));
    return out;
}

host::Status add_label(Document& doc, const QString& key, const QString& label) {
    if (label.isEmpty()) return host::ok_status();
    return transact(doc, [&](Transaction& tx) {
        const ObjId list = ensure_list(tx, message_flags(tx, key), "labels");
        const std::string text = utf8(label);
        // A label already in the list is not added again. The comparison is exact, so "Work" and
        // "work" are two labels.
        for (const auto& item : doc.items(list))
            if (auto* existing = std::get_if<std::string>(&item.value);
                existing && *existing == text)
                return;
        tx.push(list, text);
    });
}

host::Status remove_label(Document& doc, const QString& key, const QString& label) {
    auto flags = find_map(doc, kFlags, utf8(key));
    // A message without flags or labels has nothing to remove, which is a success and opens no
    // transaction.
    if (!flags) return host::ok_status();
    auto list = doc.get_list(*flags, "labels");
    if (!list) return host::ok_status();
    const std::string text = utf8(label);
    for (const auto& item : doc.items(*list)) {
        auto* existing = std::get_if<std::string>(&item.value);
        if (!existing || *existing != text) continue;
        // The item is named by its own id instead of its position in the list.
        return transact(doc, [&](Transaction& tx) { tx.remove_item(*list, item.id); });
    }
    return host::ok_status();
}

// An id that already exists gets the new name; there is no error for a duplicate.
host::Status create_folder(Document& doc, const QString& id, const QString& name) {
    if (id.isEmpty()) return host::ok_status();
    return transact(doc, [&](Transaction& tx) {
        tx.put(ensure_map(tx, kRoot, kFolders), utf8(id), utf8(name));
    });
}

host::Status rename_folder(Document& doc, const QString& id, const QString& name) {
    auto folders = doc.get_map(kRoot, kFolders);
    // Renaming never creates: a rename that comes after the folder's deletion does not bring it
    // back.
    if (!folders || !doc.contains(*folders, utf8(id))) return host::ok_status();
    return transact(doc, [&](Transaction& tx) { tx.put(*folders, utf8(id), utf8(name)); });
}

// Only the entry with the name goes. Messages whose flags place them in this folder keep that
// place.
host::Status delete_folder(Document& doc, const QString& id) {
    auto folders = doc.get_map(kRoot, kFolders);
    if (!folders || !doc.contains(*folders, utf8(id))) return host::ok_status();
    return transact(doc, [&](Transaction& tx) { tx.remove(*folders, utf8(id)); });
}

std::vector<std::pair<QString, QString>> list_folders(const Document& doc) {
    std::vector<std::pair<QString, QString>> out;
    auto folders = doc.get_map(kRoot, kFolders);
    if (!folders) return out;
    // Entries whose value is not text are left out.
    for (const auto& id : doc.keys(*folders))
        if (auto name = doc.get_text(*folders, id))
            out.emplace_back(QString::fromStdString(id), QString::fromStdString(*name));
    return out;
}

// None only when no draft map exists. After discard_draft the map is still there without its keys,
// so this returns a draft with empty fields, which draft_has_content can tell apart.
std::optional<DraftData> load_draft(const Document& doc) {
    auto draft = doc.get_map(kRoot, kDraft);
    if (!draft) return std::nullopt;
    auto text = [&](const char* key) -> QString {
        auto value = doc.get_text(*draft, key);
        return value ? QString::fromStdString(*value) : QString();
    };
    DraftData out;
    out.to = text("to");
    out.cc = text("cc");
    out.bcc = text("bcc");
    out.subject = text("subject");
    out.body = text("body");
    if (auto html = doc.get_text(*draft, "html_body"))
        out.html_body = QString::fromStdString(*html);
    if (auto ics = doc.get_text(*draft, "calendar_ics")) {
        const QString calendar = QString::fromStdString(*ics);
        // A calendar outside the bounds is dropped while the rest of the draft still loads.
        if (is_bounded_calendar(calendar)) out.calendar_ics = calendar;
    }
    if (auto stored = doc.get_text(*draft, "attachments")) {
        // The list is stored as JSON text. If it does not parse, or does not describe attachments,
        // the draft opens without them instead of failing; what does parse is cleaned again before
        // use.
        auto parsed = json::parse_strict(*stored);
        if (parsed) {
            auto list = attachments_from_json(parsed.value());
            if (list) out.attachments = clean_attachment_list(list.value());
        }
    }
    if (auto parent = doc.get_text(*draft, "in_reply_to"))
        out.in_reply_to = clean_message_id(QString::fromStdString(*parent));
    // The ids are stored in one text separated by spaces, so they are split again here and then
    // cleaned.
    if (auto references = doc.get_text(*draft, "references"))
        out.references =
            clean_references(QString::fromStdString(*references).split(' ', Qt::SkipEmptyParts));
    if (auto original = doc.get_text(*draft, "forwards"))
        out.forwards = clean_message_id(QString::fromStdString(*original));
    if (auto from = doc.get_text(*draft, "from_account"))
        out.from_account = account_key(QString::fromStdString(*from));
    return out;
}

// Only these five fields count, and white space does not: a subject of two blanks with nothing
// else is no content, and neither are attachments or HTML alone.
bool draft_has_content(const DraftData& draft) {
    return !draft.to.trimmed().isEmpty() || !draft.cc.trimmed().isEmpty() ||
           !draft.bcc.trimmed().isEmpty() || !draft.subject.trimmed().isEmpty() ||
           !draft.body.trimmed().isEmpty();
}

host::Status store_draft(Document& doc, const DraftData& draft) {
    return transact(doc, [&](Transaction& tx) {
        const ObjId map = ensure_map(tx, kRoot, kDraft);
        // Same order as kDraftTexts. These five are written even when empty, which replaces the
        // text of the draft stored before.
        const QString* texts[] = {&draft.to, &draft.cc, &draft.bcc, &draft.subject, &draft.body};
        for (std::size_t i = 0; i < 5; ++i)
            tx.put(map, kDraftTexts[i], utf8(*texts[i]));
        // Both optional parts follow the draft: a plain draft saved over a rich
        // one must not be shown (or sent) with the older HTML.
        if (draft.html_body)
            tx.put(map, "html_body", utf8(*draft.html_body));
        else
            tx.remove(map, "html_body");
        if (draft.calendar_ics)
            tx.put(map, "calendar_ics", utf8(*draft.calendar_ics));
        else
            tx.remove(map, "calendar_ics");
        // An empty list is written too, so attachments of an earlier draft do not survive.
        tx.put(map, "attachments", attachments_text(clean_attachment_list(draft.attachments)));
        // The message a reply answers, kept so a reopened draft still threads.
        if (draft.in_reply_to)
            tx.put(map, "in_reply_to", utf8(*draft.in_reply_to));
        else
            tx.remove(map, "in_reply_to");
        // Cleaning comes before the test for emptiness, so a list in which no entry survives
        // removes the key instead of storing an empty text.
        const QStringList references = clean_references(draft.references);
        if (references.isEmpty())
            tx.remove(map, "references");
        else
            tx.put(map, "references", utf8(references.join(' ')));
        // An id that cleaning rejects is treated like no id: the older value is removed, not kept.
        const std::optional<QString> forwards =
            draft.forwards ? clean_message_id(*draft.forwards) : std::nullopt;
        if (forwards)
            tx.put(map, "forwards", utf8(*forwards));
        else
            tx.remove(map, "forwards");
        if (draft.from_account.isEmpty())
            tx.remove(map, "from_account");
        else
            tx.put(map, "from_account", utf8(account_key(draft.from_account)));
    });
}

host::Status discard_draft(Document& doc) {
    return transact(doc, [&](Transaction& tx) {
        // The keys are removed one by one and the map itself stays in place for the next draft.
        const ObjId map = ensure_map(tx, kRoot, kDraft);
        for (const char* key : kDraftKeys)
            tx.remove(map, key);
    });
}

// Mostly forgiving: absent ids are skipped, and unusable labels, names or places give success
// without a change. Purge is the exception and refuses the whole request.
host::Status apply_mail_action(Document& doc, const MailAction& mail_action) {
    return std::visit(
        [&doc](const auto& a) -> host::Status {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, action::SetRead>) {
                // Filtered before anything is written, because writing a flag could itself make an
                // unknown id count as present.
                const QStringList ids = present_only(doc, a.ids);
                // Pending until the server confirms it (doc_pending.cpp).
                return transact(doc, [&](Transaction& tx) {
                    for (const auto& id : ids) {
                        // The pending mark and the flag are written in the same transaction, so
                        // neither is committed without the other.
                        pending::mark(doc, tx, id, {.read = a.read});
                        (void)write_read(doc, id, a.read);
                    }
                });
            } else if constexpr (std::is_same_v<T, action::SetStarred>) {
                const QStringList ids = present_only(doc, a.ids);
                return transact(doc, [&](Transaction& tx) {
                    for (const auto& id : ids) {
                        pending::mark(doc, tx, id, {.starred = a.starred});
                        (void)write_starred(doc, id, a.starred);
                    }
                });
            } else if constexpr (std::is_same_v<T, action::Move>) {
                // A role word, or a server folder's id; the window checks
                // that the message's account lists that mailbox.
                const auto place = stored_folder::from_text(utf8(a.folder));
                // Text that names neither a role nor a server folder moves nothing.
                if (!place) return host::ok_status();
                const QStringList ids = present_only(doc, a.ids);
                return transact(doc, [&](Transaction& tx) {
                    for (const auto& id : ids) {
                        pending::mark(doc, tx, id,
                                      {.folder = place->role, .folder_name = place->mailbox});
                        (void)write_folder(doc, id, place->role, place->mailbox);
                    }
                });
            } else if constexpr (std::is_same_v<T, action::Purge>) {
                // An empty request is refused as well, instead of passing as a purge of nothing.
                if (a.ids.isEmpty()) return host::Error{kPurgeRefused};
                // All ids are checked before the first is marked, so one unsuitable id leaves
                // every message untouched. With ids A in Trash and B in the inbox, A is not purged
                // either. A message without a recorded folder is refused too, since none is not
                // Trash.
                for (const auto& id : a.ids)
                    if (!is_present(doc, id) || folder_of(doc, id) != FolderRole::Trash)
                        return host::Error{kPurgeRefused};
                return transact(doc, [&](Transaction&) {
                    for (const auto& id : a.ids)
                        (void)mark_purged(doc, id);
                });
            } else if constexpr (std::is_same_v<T, action::AddLabel> ||
                                 std::is_same_v<T, action::RemoveLabel>) {
                // Adding and removing clean the label in the same way, so a removal typed like the
                // addition finds the stored text.
                const QString label = clean_text(a.label, kMaxLabelChars, false);
                if (label.isEmpty()) return host::ok_status();
                const QStringList ids = present_only(doc, a.ids);
                return transact(doc, [&](Transaction&) {
                    for (const auto& id : ids) {
                        if constexpr (std::is_same_v<T, action::AddLabel>)
                            (void)add_label(doc, id, label);
                        else
                            (void)remove_label(doc, id, label);
                    }
                });
            } else if constexpr (std::is_same_v<T, action::CreateFolder> ||
                                 std::is_same_v<T, action::RenameFolder>) {
                // An overlong id is ignored and not shortened, because a shortened one would name
                // a different folder.
                if (code_points(a.id) > kMaxFolderIdChars) return host::ok_status();
                const QString name = clean_text(a.name, kMaxFolderNameChars, false);
                if (name.isEmpty()) return host::ok_status();
                if constexpr (std::is_same_v<T, action::CreateFolder>)
                    return create_folder(doc, a.id, name);
                else
                    return rename_folder(doc, a.id, name);
            } else if constexpr (std::is_same_v<T, action::DeleteFolder>) {
                if (code_points(a.id) > kMaxFolderIdChars) return host::ok_status();
                return delete_folder(doc, a.id);
            } else if constexpr (std::is_same_v<T, action::SaveDraft>) {
                // The draft is cleaned as a whole first; store_draft itself writes the five plain
                // texts as it gets them.
                return store_draft(doc, clean_draft(a.draft));
            } else {
                // Whatever action has no branch above ends here and empties the draft, so a new
                // action type needs its own branch before this one.
                return discard_draft(doc);
            }
        },
        mail_action);
}

}  // namespace mail
