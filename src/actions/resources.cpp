#include "actions/resources.h"

#include <QUuid>
#include <map>

#include "actions/resource_moves.h"
#include "actions/vocabulary.h"
#include "host/core/format.h"

namespace mail {

namespace {

using host::actions::ActionArgs;
using host::actions::ActionMark;
using host::actions::ActionParam;
using host::actions::ActionSpec;
using host::actions::Availability;
using host::actions::BuiltAction;
using host::actions::Json;
using host::actions::Resource;

// The well-known folders in tree order (the sidebar's), with their names.
constexpr std::pair<FolderRole, const char*> kTreeFolders[] = {
    {FolderRole::Inbox, "Inbox"},   {FolderRole::Starred, "Starred"}, {FolderRole::Sent, "Sent"},
    {FolderRole::Drafts, "Drafts"}, {FolderRole::Archive, "Archive"}, {FolderRole::Junk, "Junk"},
    {FolderRole::Trash, "Trash"},
};

QString folder_name(FolderRole role) {
    for (const auto& [candidate, name] : kTreeFolders)
        if (candidate == role) return name;
    return {};
}

// Folders are the active account's: "mail.folder:inbox" lists its inbox.
QString active_key(const MailboxSnapshot& snapshot) {
    return snapshot.active_account < snapshot.accounts.size()
               ? account_key(snapshot.accounts[snapshot.active_account].config.email)
               : QString();
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString subject_or_placeholder(const QString& subject) {
    return subject.isEmpty() ? QString("(no subject)") : subject;
}

// ---- arguments -------------------------------------------------------------

// The string items of `ids`, in order; a missing argument is an empty list.
QStringList ids_argument(const ActionArgs& args) {
    QStringList ids;
    if (!args.is_object()) return ids;
    auto it = args.find("ids");
    if (it == args.end() || !it->is_array()) return ids;
    for (const Json& item : *it)
        if (item.is_string()) ids << QString::fromStdString(item.get<std::string>());
    return ids;
}

// A named text argument; missing or not a string reads as empty.
QString text_argument(const ActionArgs& args, const char* name) {
    if (!args.is_object()) return {};
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

ActionParam ids_param(const char* description) {
    Json items{{"type", "string"}, {"minLength", 1}, {"maxLength", kMaxActionIdLength}};
    return {"ids", description,
            Json{{"type", "array"},
                 {"minItems", 1},
                 {"maxItems", kMaxActionIds},
                 {"items", std::move(items)}}};
}

ActionParam text_param(const char* name, const char* description) {
    return {name, description, Json{{"type", "string"}}};
}

// ---- action kinds ----------------------------------------------------------

ActionSpec base(const char* id, QString label, ActionMark mark) {
    ActionSpec spec;
    spec.id = id;
    spec.label = std::move(label);
    spec.mark = mark;
    return spec;
}

ActionSpec view_operation(const char* id, QString label, MailOperation operation) {
    ActionSpec spec = base(id, std::move(label), ActionMark::View);
    spec.build = [operation](const ActionArgs&) {
        return BuiltAction::ok(encode_mail_operation(operation));
    };
    return spec;
}

ActionSpec effect_operation(const char* id, QString label, MailOperation operation) {
    ActionSpec spec = view_operation(id, std::move(label), std::move(operation));
    spec.mark = ActionMark::Effect;
    return spec;
}

ActionSpec fixed_change(const char* id, QString label, MailAction action) {
    ActionSpec spec = base(id, std::move(label), ActionMark::Change);
    spec.build = [action](const ActionArgs&) {
        return BuiltAction::ok(encode_mail_action(action));
    };
    return spec;
}

// A bulk action over `ids`; `make` turns the ids into the action.
template <class Make>
ActionSpec ids_change(const char* id, const char* label, const char* description, Make make) {
    ActionSpec spec = base(id, label, ActionMark::Change);
    spec.params.push_back(ids_param(description));
    spec.input_hint = "message ids…";
    spec.build = [make](const ActionArgs& args) {
        return BuiltAction::ok(encode_mail_action(make(ids_argument(args))));
    };
    return spec;
}

// A prompt for one text, trimmed and handed to `make`.
template <class Make>
ActionSpec text_input(const char* id, QString label, const char* description, const char* hint,
                      Make make) {
    ActionSpec spec = base(id, std::move(label), ActionMark::TextInput);
    spec.params.push_back(text_param("value", description));
    spec.input_hint = hint;
    spec.build = [make](const ActionArgs& args) {
        return BuiltAction::ok(encode_mail_action(make(text_argument(args, "value").trimmed())));
    };
    return spec;
}

// ---- mailbox ---------------------------------------------------------------

ActionSpec invitation_action(bool connected) {
    ActionSpec spec =
        base("prepare-calendar-invitation", "Prepare calendar invitation", ActionMark::Effect);
    spec.params = {text_param("to", "Invitation recipient"),
                   text_param("subject", "Invitation subject"),
                   text_param("body", "Plain-text invitation message"),
                   text_param("calendar_ics", "Bounded text/calendar METHOD:REQUEST payload")};
    spec.input_hint = "recipient, subject and calendar payload";
    spec.contract_tags = {"mail", "calendar", "invitation", "device-local-sensitive"};
    if (!connected)
        spec.availability = Availability::unavailable(
            "account_offline", "Connect a Mail account before preparing an invitation");
    spec.build = [](const ActionArgs& args) {
        return BuiltAction::ok(encode_mail_operation(operation::PrepareCalendarInvitation{
            text_argument(args, "to"), text_argument(args, "subject"), text_argument(args, "body"),
            text_argument(args, "calendar_ics")}));
    };
    return spec;
}

std::vector<ActionSpec> mailbox_actions(bool connected) {
    std::vector<ActionSpec> actions;
    actions.push_back(view_operation("compose", "Compose message", operation::ComposeNew{}));
    actions.push_back(ids_change("archive-messages", "Archive messages",
                                 "Stable ids of loaded messages to archive together",
                                 [](QStringList ids) {
                                     return action::Move{ids, "archive"};
                                 }));
    actions.push_back(ids_change("move-messages-to-trash", "Move messages to Trash",
                                 "Stable ids of loaded messages to move to Trash together",
                                 [](QStringList ids) {
                                     return action::Move{ids, "trash"};
                                 }));
    actions.push_back(ids_change("mark-messages-read", "Mark messages read",
                                 "Stable ids of loaded messages to mark read together",
                                 [](QStringList ids) {
                                     return action::SetRead{ids, true};
                                 }));
    actions.push_back(ids_change("mark-messages-unread", "Mark messages unread",
                                 "Stable ids of loaded messages to mark unread together",
                                 [](QStringList ids) {
                                     return action::SetRead{ids, false};
                                 }));
    ActionSpec purge = ids_change("purge-trashed-messages", "Delete trashed messages permanently",
                                  "Stable ids of messages already in Trash to delete permanently",
                                  [](QStringList ids) { return action::Purge{ids}; });
    purge.destructive = true;
    actions.push_back(std::move(purge));
    ActionSpec refresh =
        effect_operation("refresh", "Refresh current folder", operation::RefreshCurrentFolder{});
    refresh.contract_tags = {"network", "mail", "refresh"};
    if (!connected)
        refresh.availability =
            Availability::unavailable("account_offline", "No connected mail account is available");
    actions.push_back(std::move(refresh));
    ActionSpec search = base("search-on-server", "Search on server", ActionMark::View);
    search.params.push_back(text_param("query", "Words to find in subject, people and body"));
    search.input_hint = "search words…";
    search.contract_tags = {"network", "mail", "search"};
    if (!connected)
        search.availability =
            Availability::unavailable("account_offline", "No connected mail account is available");
    search.build = [](const ActionArgs& args) {
        return BuiltAction::ok(
            encode_mail_operation(operation::SearchOnServer{text_argument(args, "query")}));
    };
    actions.push_back(std::move(search));
    actions.push_back(
        text_input("new-folder", "New folder", "Name", "folder name…", [](const QString& name) {
            return action::CreateFolder{QUuid::createUuid().toString(QUuid::WithoutBraces), name};
        }));
    actions.push_back(invitation_action(connected));
    return actions;
}

// ---- messages --------------------------------------------------------------

Resource attachment_resource(const MailMessage& message, std::size_t index) {
    const MessageAttachment& attachment = message.attachments[index];
    const QString key = message_key(message.id);
    Resource resource;
    resource.id = utf8(QString("mail.attachment:%1:%2").arg(key).arg(index));
    resource.kind = "mail.attachment";
    resource.label = attachment.filename + " · " + host::format::bytes(attachment.size);
    ActionSpec save = effect_operation("save", "Save attachment",
                                       operation::SaveAttachment{key, std::uint64_t(index)});
    save.contract_tags = {"mail", "attachment", "file-save"};
    if (!attachment.loaded)
        save.availability =
            Availability::unavailable("not_downloaded", "Attachment content is not downloaded yet");
    resource.actions.push_back(std::move(save));
    return resource;
}

// The account a message's changes go to: its own, or the active one.
QString account_of(const MailboxSnapshot& snapshot, const MailMessage& message) {
    return message.account.isEmpty() ? active_key(snapshot) : message.account;
}

Resource message_resource(const MailboxSnapshot& snapshot, const MailMessage& message) {
    return build_message_resource(message, snapshot.move_targets, account_of(snapshot, message));
}

// A conversation moves as a whole: one change naming each of its messages
// (in the folder in view) for every server folder of its account.
void add_thread_moves(const MailboxSnapshot& snapshot, std::vector<Resource>& threads) {
    for (Resource& thread : threads) {
        QStringList keys;
        for (const Resource& child : thread.children)
            keys << QString::fromStdString(child.id).mid(13);  // after "mail.message:"
        if (keys.isEmpty()) continue;
        const auto first = message_id_from_key(keys.front());
        const MailMessage* message = first ? snapshot.mailbox.find(*first) : nullptr;
        if (!message) continue;
        add_server_folder_moves(thread, keys, snapshot.move_targets, account_of(snapshot, *message),
                                {}, "Move conversation to");
    }
}

// Up to `limit` messages grouped into thread resources, visited oldest first.
std::vector<Resource> thread_resources(const MailboxSnapshot& snapshot, FolderRole role,
                                       const std::vector<const MailMessage*>& newest_first,
                                       std::size_t limit) {
    const std::size_t count = std::min(limit, newest_first.size());
    const std::vector<QString> keys = conversation_keys(newest_first, count);
    std::vector<Resource> threads;
    std::map<QString, std::size_t> by_key;
    const QString folder = folder_role_word(role);
    for (std::size_t i = count; i-- > 0;) {
        const MailMessage& message = *newest_first[i];
        auto [at, opened] = by_key.try_emplace(keys[i], threads.size());
        if (opened) {
            Resource thread;
            thread.id = utf8(QString("mail.thread:%1:%2").arg(folder, keys[i]));
            thread.kind = "mail.thread";
            thread.label = subject_or_placeholder(strip_reply_prefixes(message.subject));
            threads.push_back(std::move(thread));
        }
        threads[at->second].children.push_back(message_resource(snapshot, message));
    }
    add_thread_moves(snapshot, threads);
    return threads;
}

std::optional<Resource> resolve_thread(const MailboxSnapshot& snapshot, const QString& rest) {
    const qsizetype colon = rest.indexOf(':');
    if (colon < 0) return std::nullopt;
    const auto role = folder_role_from_word(rest.left(colon));
    const QString key = rest.mid(colon + 1);
    if (!role || key.isEmpty()) return std::nullopt;
    const auto list = snapshot.mailbox.folder_messages(*role, active_key(snapshot));
    const std::vector<QString> keys = conversation_keys(list, list.size());
    std::vector<const MailMessage*> members;  // newest first
    for (std::size_t i = 0; i < list.size(); ++i)
        if (keys[i] == key) members.push_back(list[i]);
    if (members.empty()) return std::nullopt;
    Resource thread;
    thread.id = utf8("mail.thread:" + rest);
    thread.kind = "mail.thread";
    // The listing's representative is the conversation's oldest message.
    thread.label = subject_or_placeholder(members.back()->subject);
    for (std::size_t i = 0; i < members.size() && i < kTreeMessagesPerFolder; ++i)
        thread.children.push_back(message_resource(snapshot, *members[i]));
    std::vector<Resource> one{std::move(thread)};
    add_thread_moves(snapshot, one);
    return std::move(one.front());
}

std::optional<Resource> resolve_attachment(const MailboxSnapshot& snapshot, const QString& rest,
                                           bool& index_parsed) {
    const qsizetype colon = rest.lastIndexOf(':');
    index_parsed = false;
    if (colon < 0) return std::nullopt;
    const QString digits = rest.mid(colon + 1);
    bool ok = !digits.isEmpty();
    for (QChar c : digits)
        ok = ok && c >= '0' && c <= '9';
    const qulonglong index = ok ? digits.toULongLong(&ok) : 0;
    if (!ok) return std::nullopt;
    index_parsed = true;
    const auto id = message_id_from_key(rest.left(colon));
    const MailMessage* message = id ? snapshot.mailbox.find(*id) : nullptr;
    if (!message || index >= message->attachments.size()) return std::nullopt;
    return attachment_resource(*message, std::size_t(index));
}

}  // namespace

QString strip_reply_prefixes(const QString& subject) {
    QString text = subject.trimmed();
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const char* prefix : {"re:", "fwd:", "fw:"}) {
            if (text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
                text = text.mid(qsizetype(qstrlen(prefix))).trimmed();
                stripped = true;
            }
        }
    }
    return text;
}

QString mailbox_label(const MailboxSnapshot& snapshot) {
    if (snapshot.active_account >= snapshot.accounts.size()) return "Mailbox";
    const QString& email = snapshot.accounts[snapshot.active_account].config.email;
    return email.isEmpty() ? QString("Mailbox") : email;
}

bool has_connected_account(const MailboxSnapshot& snapshot) {
    return snapshot.worker_running && mailbox_label(snapshot) != "Mailbox";
}

Resource build_message_resource(const MailMessage& message) {
    const QString key = message_key(message.id);
    Resource resource;
    resource.id = utf8("mail.message:" + key);
    resource.kind = "mail.message";
    resource.label =
        (message.starred ? QString("★ ") : QString()) + subject_or_placeholder(message.subject);
    auto& actions = resource.actions;
    actions.push_back(view_operation("open", "Open message", operation::RevealMessage{key}));
    actions.push_back(
        view_operation("inspect", "Preview without marking read", operation::InspectMessage{key}));
    actions.push_back(view_operation("reply", "Reply", operation::Reply{key}));
    actions.push_back(view_operation("reply-all", "Reply all", operation::ReplyAll{key}));
    actions.push_back(view_operation("forward", "Forward", operation::Forward{key}));
    actions.push_back(fixed_change("read", message.read ? "Mark unread" : "Mark read",
                                   action::SetRead{{key}, !message.read}));
    actions.push_back(fixed_change("star", message.starred ? "Unstar" : "Star",
                                   action::SetStarred{{key}, !message.starred}));
    actions.push_back(fixed_change("archive", "Archive", action::Move{{key}, "archive"}));
    const bool trashed = message.folder == FolderRole::Trash;
    ActionSpec remove = trashed ? fixed_change("delete", "Delete permanently", action::Purge{{key}})
                                : fixed_change("delete", "Delete", action::Move{{key}, "trash"});
    remove.destructive = true;
    actions.push_back(std::move(remove));
    actions.push_back(
        text_input("add-label", "Add label…", "Label", "label…", [key](const QString& label) {
            return action::AddLabel{{key}, label};
        }));
    for (qsizetype n = 0; n < message.labels.size(); ++n) {
        const QString label = message.labels[n];
        const std::string id = "remove-label-" + std::to_string(n);
        ActionSpec spec =
            fixed_change("", "Remove label “" + label + "”", action::RemoveLabel{{key}, label});
        spec.id = id;
        actions.push_back(std::move(spec));
    }
    for (std::size_t i = 0; i < message.attachments.size(); ++i)
        resource.children.push_back(attachment_resource(message, i));
    return resource;
}

Resource build_message_resource(const MailMessage& message,
                                const std::vector<ServerFolderTarget>& folders,
                                const QString& account) {
    Resource resource = build_message_resource(message);
    const QByteArray current = message.folder == FolderRole::Other ? message.folder_name : "";
    add_server_folder_moves(resource, {message_key(message.id)}, folders, account, current,
                            "Move to");
    return resource;
}

Resource build_folder_resource(const MailboxSnapshot& snapshot, FolderRole role) {
    const QString word = folder_role_word(role);
    Resource folder;
    folder.id = utf8("mail.folder:" + word);
    folder.kind = "mail.folder";
    folder.label = folder_name(role);
    folder.actions.push_back(view_operation("open", "Open folder", operation::RevealFolder{word}));
    if (role == FolderRole::Drafts && snapshot.draft_open) {
        ActionSpec discard = fixed_change("discard-draft", "Discard draft", action::DiscardDraft{});
        discard.destructive = true;
        folder.actions.push_back(std::move(discard));
        Resource draft;
        draft.id = "mail.draft:current";
        draft.kind = "mail.draft";
        draft.label = "Current draft";
        draft.actions.push_back(
            view_operation("open", "Continue editing", operation::RevealDraft{}));
        ActionSpec drop = fixed_change("discard", "Discard", action::DiscardDraft{});
        drop.destructive = true;
        draft.actions.push_back(std::move(drop));
        folder.children.push_back(std::move(draft));
    }
    if (role == snapshot.folder) {
        auto threads = thread_resources(
            snapshot, role, snapshot.mailbox.folder_messages(role, active_key(snapshot)),
            kTreeMessagesPerFolder);
        for (Resource& thread : threads)
            folder.children.push_back(std::move(thread));
    }
    return folder;
}

Resource build_custom_folder_resource(const QString& id, const QString& name) {
    Resource folder;
    folder.id = utf8("mail.folder:" + id);
    folder.kind = "mail.folder";
    folder.label = name;
    folder.actions.push_back(
        text_input("rename", "Rename folder", "Name", "folder name…", [id](const QString& text) {
            return action::RenameFolder{id, text};
        }));
    ActionSpec remove = fixed_change("delete-folder", "Delete folder", action::DeleteFolder{id});
    remove.destructive = true;
    folder.actions.push_back(std::move(remove));
    return folder;
}

Resource build_server_folder_resource(const QByteArray& mailbox, const QString& path) {
    const QString id = server_folder_id(mailbox);
    Resource folder;
    folder.id = utf8("mail.folder:" + id);
    folder.kind = "mail.folder";
    folder.label = path;
    folder.actions.push_back(view_operation("open", "Open folder", operation::RevealFolder{id}));
    return folder;
}

Resource build_mailbox_resource(const MailboxSnapshot& snapshot) {
    Resource root;
    root.id = kMailboxResourceId;
    root.kind = "mail.mailbox";
    root.label = mailbox_label(snapshot);
    root.actions = mailbox_actions(has_connected_account(snapshot));
    return root;
}

Resource build_resource_tree(const MailboxSnapshot& snapshot) {
    Resource root = build_mailbox_resource(snapshot);
    Resource accounts;
    accounts.id = "mail.accounts";
    accounts.kind = "mail.account.collection";
    accounts.label = "Accounts";
    for (std::size_t i = 0; i < snapshot.accounts.size(); ++i) {
        const AccountRecord& record = snapshot.accounts[i];
        Resource account;
        account.id = utf8("mail.account:" + record.id);
        account.kind = "mail.account";
        account.label =
            account_label(record) + (i == snapshot.active_account ? " · Active" : QString());
        account.actions.push_back(
            view_operation("open", "Open account", operation::RevealAccount{record.id}));
        accounts.children.push_back(std::move(account));
    }
    root.children.push_back(std::move(accounts));
    for (const auto& [role, name] : kTreeFolders)
        root.children.push_back(build_folder_resource(snapshot, role));
    for (const auto& [mailbox, path] : snapshot.server_folders)
        root.children.push_back(build_server_folder_resource(mailbox, path));
    for (const auto& [id, name] : snapshot.custom_folders)
        root.children.push_back(build_custom_folder_resource(id, name));
    return root;
}

std::vector<Resource> top_level_resources(const MailboxSnapshot& snapshot) {
    std::vector<Resource> out{build_resource_tree(snapshot)};
    if (auto status = resolve_resource(snapshot, kSearchStatusResourceId))
        out.push_back(std::move(*status));
    return out;
}

std::optional<Resource> resolve_resource(const MailboxSnapshot& snapshot, std::string_view id) {
    const QString text = QString::fromUtf8(id.data(), qsizetype(id.size()));
    if (text.startsWith("mail.message:")) {
        const auto key = message_id_from_key(text.mid(13));
        const MailMessage* message = key ? snapshot.mailbox.find(*key) : nullptr;
        if (!message) return std::nullopt;
        return message_resource(snapshot, *message);
    }
    if (text.startsWith("mail.attachment:")) {
        bool index_parsed = false;
        auto found = resolve_attachment(snapshot, text.mid(16), index_parsed);
        if (index_parsed) return found;
    }
    if (text.startsWith("mail.thread:")) return resolve_thread(snapshot, text.mid(12));
    if (text == kSearchStatusResourceId) {
        if (!snapshot.search_error) return std::nullopt;
        Resource status;
        status.id = kSearchStatusResourceId;
        status.kind = "mail.search_status";
        status.label = "Search index unavailable: " + *snapshot.search_error;
        return status;
    }
    const Resource tree = build_resource_tree(snapshot);
    if (const Resource* found = host::actions::find_resource(tree, id)) return *found;
    return std::nullopt;
}

void register_mail_actions(host::actions::ActionRegistry& registry) {
    register_mail_action_handler(registry);
}

}  // namespace mail
