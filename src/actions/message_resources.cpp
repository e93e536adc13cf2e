#include "actions/message_resources.h"

#include <map>

#include "actions/resource_moves.h"
#include "actions/resource_specs.h"
#include "host/core/format.h"

namespace mail {

using host::actions::ActionSpec;
using host::actions::Availability;
using host::actions::Resource;
using namespace spec;

QString snapshot_account(const MailboxSnapshot& snapshot) {
    return snapshot.active_account < snapshot.accounts.size()
               ? account_key(snapshot.accounts[snapshot.active_account].config.email)
               : QString();
}

namespace {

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
    return message.account.isEmpty() ? snapshot_account(snapshot) : message.account;
}

// A conversation moves as a whole: one change naming each of its messages
// (in the folder in view) for every server folder of its account.
void add_thread_moves(const MailboxSnapshot& snapshot, Resource& thread,
                      const std::vector<const MailMessage*>& members) {
    if (members.empty()) return;
    QStringList keys;
    for (const MailMessage* member : members)
        keys << message_key(member->id);
    add_server_folder_moves(thread, keys, snapshot.move_targets,
                            account_of(snapshot, *members.front()), {}, "Move conversation to");
}

}  // namespace

Resource message_resource(const MailboxSnapshot& snapshot, const MailMessage& message) {
    return build_message_resource(message, snapshot.move_targets, account_of(snapshot, message));
}

std::vector<Resource> thread_resources(const MailboxSnapshot& snapshot, const QString& folder,
                                       const std::vector<const MailMessage*>& newest_first,
                                       std::size_t limit) {
    const std::size_t count = std::min(limit, newest_first.size());
    const std::vector<QString> keys = conversation_keys(newest_first, count);
    std::vector<Resource> threads;
    std::vector<std::vector<const MailMessage*>> members;  // each thread's, as its children
    std::map<QString, std::size_t> by_key;
    for (std::size_t i = count; i-- > 0;) {
        const MailMessage& message = *newest_first[i];
        auto [at, opened] = by_key.try_emplace(keys[i], threads.size());
        if (opened) {
            Resource thread;
            thread.id = utf8(QString("mail.thread:%1:%2").arg(folder, keys[i]));
            thread.kind = "mail.thread";
            thread.label = subject_or_placeholder(strip_reply_prefixes(message.subject));
            threads.push_back(std::move(thread));
            members.emplace_back();
        }
        threads[at->second].children.push_back(message_resource(snapshot, message));
        members[at->second].push_back(&message);
    }
    for (std::size_t i = 0; i < threads.size(); ++i)
        add_thread_moves(snapshot, threads[i], members[i]);
    return threads;
}

std::optional<Resource> resolve_thread(const MailboxSnapshot& snapshot, const QString& rest) {
    const qsizetype colon = rest.lastIndexOf(':');
    if (colon < 0) return std::nullopt;
    const auto role = folder_role_from_word(rest.left(colon));
    const auto mailbox = server_folder_from_id(rest.left(colon));
    const QString key = rest.mid(colon + 1);
    if ((!role && !mailbox) || key.isEmpty()) return std::nullopt;
    const auto list =
        mailbox ? server_folder_listing(snapshot, *mailbox) : folder_listing(snapshot, *role);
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
    if (members.size() > kTreeMessagesPerFolder) members.resize(kTreeMessagesPerFolder);
    for (const MailMessage* member : members)
        thread.children.push_back(message_resource(snapshot, *member));
    add_thread_moves(snapshot, thread, members);
    return thread;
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

std::vector<const MailMessage*> folder_listing(const MailboxSnapshot& snapshot, FolderRole role) {
    if (snapshot.listed) return snapshot.listed(role);
    return snapshot.mailbox.folder_messages(role, snapshot_account(snapshot));
}

std::vector<const MailMessage*> server_folder_listing(const MailboxSnapshot& snapshot,
                                                      const QByteArray& mailbox) {
    if (snapshot.listed_in) return snapshot.listed_in(mailbox);
    const QString account = snapshot_account(snapshot);
    std::vector<const MailMessage*> out;
    for (const MailMessage* message : snapshot.mailbox.folder_messages(FolderRole::Other, account))
        if (message->folder_name == mailbox) out.push_back(message);
    return out;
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

}  // namespace mail
