/*
 * Builds the resource tree from a mailbox snapshot and finds single resources by identifier.
 * build_resource_tree() starts from the mailbox root and hangs accounts, role folders, server
 * folders and custom folders below it; only the folder in view gets conversation children.
 * resolve_resource() answers messages, threads and indexed attachments without the tree and builds
 * a whole one for identifiers it has no shortcut for. Nothing here carries out a change: an
 * action's build callback only returns it encoded.
 */
#include "actions/resources.h"

#include <QUuid>

#include "actions/message_resources.h"
#include "actions/resource_specs.h"
#include "actions/vocabulary.h"

namespace mail {

namespace {

using host::actions::ActionArgs;
using host::actions::ActionMark;
using host::actions::ActionSpec;
using host::actions::Availability;
using host::actions::BuiltAction;
using host::actions::Resource;
using namespace spec;

// The well-known folders in tree order (the sidebar's), with their names.
constexpr std::pair<FolderRole, const char*> kTreeFolders[] = {
    {FolderRole::Inbox, "Inbox"},   {FolderRole::Starred, "Starred"}, {FolderRole::Sent, "Sent"},
    {FolderRole::Drafts, "Drafts"}, {FolderRole::Archive, "Archive"}, {FolderRole::Junk, "Junk"},
    {FolderRole::Trash, "Trash"},
};

// Gives an empty name for a role outside kTreeFolders, such as Other.
QString folder_name(FolderRole role) {
    for (const auto& [candidate, name] : kTreeFolders)
        if (candidate == role) return name;
    return {};
}

ActionSpec invitation_action(bool connected) {
    ActionSpec spec =
        base("prepare-calendar-invitation", "Prepare calendar invitation", ActionMark::Effect);
    spec.params = {text_param("to", "Invitation recipient"),
                   text_param("subject", "Invitation subject"),
                   text_param("body", "Plain-text invitation message"),
                   text_param("calendar_ics", "Bounded text/calendar METHOD:REQUEST payload")};
    spec.input_hint = "recipient, subject and calendar payload";
    spec.contract_tags = {"mail", "calendar", "invitation", "device-local-sensitive"};
    // Without a connection the action stays listed, marked with a reason, so a caller can show why
    // it is unavailable.
    if (!connected)
        spec.availability = Availability::unavailable(
            "account_offline", "Connect a Mail account before preparing an invitation");
    // The four texts are passed on as given, without the trimming text_input does; a missing one
    // becomes empty.
    spec.build = [](const ActionArgs& args) {
        return BuiltAction::ok(encode_mail_operation(operation::PrepareCalendarInvitation{
            text_argument(args, "to"), text_argument(args, "subject"), text_argument(args, "body"),
            text_argument(args, "calendar_ics")}));
    };
    return spec;
}

// The list is the same with or without a connection; `connected` only decides whether refresh,
// server search and the invitation are available. The other actions are offered offline too.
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
    // Kept in a variable so it can be flagged destructive before it joins the list; the move to
    // Trash carries no such flag.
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
    // Built from base() because text_input encodes a mail action, while a search is an operation;
    // its parameter is also named "query", where text_input uses "value".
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
            // The id is drawn when the action is built, not when the spec is made, so running one
            // "new-folder" spec twice encodes two folders with different ids.
            return action::CreateFolder{QUuid::createUuid().toString(QUuid::WithoutBraces), name};
        }));
    actions.push_back(invitation_action(connected));
    return actions;
}

}  // namespace

QString mailbox_label(const MailboxSnapshot& snapshot) {
    // The active index may point past the list, as index 0 does when there are no accounts, so it
    // must be checked before it is used.
    if (snapshot.active_account >= snapshot.accounts.size()) return "Mailbox";
    const QString& email = snapshot.accounts[snapshot.active_account].config.email;
    return email.isEmpty() ? QString("Mailbox") : email;
}

// The label doubles as the test for an address: "Mailbox" stands for no active account or an empty
// email. Changing that fallback text in only one of the two functions would make a mailbox without
// an address count as connected while the worker runs.
bool has_connected_account(const MailboxSnapshot& snapshot) {
    return snapshot.worker_running && mailbox_label(snapshot) != "Mailbox";
}

Resource build_folder_resource(const MailboxSnapshot& snapshot, FolderRole role) {
    const QString word = folder_role_word(role);
    Resource folder;
    folder.id = utf8("mail.folder:" + word);
    folder.kind = "mail.folder";
    folder.label = folder_name(role);
    folder.actions.push_back(view_operation("open", "Open folder", operation::RevealFolder{word}));
    // An open draft can be discarded from two places, the folder and a child with its own id; both
    // actions encode the same DiscardDraft, and both disappear once no draft is open.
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
    // Conversations are listed for the folder in view alone, taken from at most 100 of its newest
    // messages. In Drafts they follow the draft child.
    if (role == snapshot.folder) {
        auto threads = thread_resources(snapshot, word, folder_listing(snapshot, role),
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
    // The id is captured and only the name is typed in, so the rename still targets this folder if
    // its label has changed meanwhile.
    folder.actions.push_back(
        text_input("rename", "Rename folder", "Name", "folder name…", [id](const QString& text) {
            return action::RenameFolder{id, text};
        }));
    ActionSpec remove = fixed_change("delete-folder", "Delete folder", action::DeleteFolder{id});
    remove.destructive = true;
    folder.actions.push_back(std::move(remove));
    return folder;
}

Resource build_server_folder_resource(const MailboxSnapshot& snapshot, const QByteArray& mailbox,
                                      const QString& path) {
    // One id serves the resource, its "open" operation and the thread ids, so all three name the
    // folder alike.
    const QString id = server_folder_id(mailbox);
    Resource folder;
    folder.id = utf8("mail.folder:" + id);
    folder.kind = "mail.folder";
    folder.label = path;
    folder.actions.push_back(view_operation("open", "Open folder", operation::RevealFolder{id}));
    // The role alone is not enough: server folders share the role Other, so the mailbox name must
    // match too, or each of them would get conversations at once.
    if (snapshot.folder == FolderRole::Other && snapshot.folder_mailbox == mailbox) {
        auto threads = thread_resources(snapshot, id, server_folder_listing(snapshot, mailbox),
                                        kTreeMessagesPerFolder);
        for (Resource& thread : threads)
            folder.children.push_back(std::move(thread));
    }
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
        // With active_account 1, the second account's label ends in " · Active" and the others
        // stay plain.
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
        root.children.push_back(build_server_folder_resource(snapshot, mailbox, path));
    for (const auto& [id, name] : snapshot.custom_folders)
        root.children.push_back(build_custom_folder_resource(id, name));
    return root;
}

std::vector<Resource> top_level_resources(const MailboxSnapshot& snapshot) {
    std::vector<Resource> out{build_resource_tree(snapshot)};
    // The status sits beside the tree, not in it. Resolving it returns before a second tree is
    // built, and gives nothing when there is no search error.
    if (auto status = resolve_resource(snapshot, kSearchStatusResourceId))
        out.push_back(std::move(*status));
    return out;
}

std::optional<Resource> resolve_resource(const MailboxSnapshot& snapshot, std::string_view id) {
    const QString text = QString::fromUtf8(id.data(), qsizetype(id.size()));
    if (text.startsWith("mail.message:")) {
        // 13 is the length of "mail.message:". The lookup covers the whole collection, so a
        // message outside the folder in view, or beyond the 100 the tree draws on, still resolves.
        const auto key = message_id_from_key(text.mid(13));
        const MailMessage* message = key ? snapshot.mailbox.find(*key) : nullptr;
        if (!message) return std::nullopt;
        return message_resource(snapshot, *message);
    }
    if (text.startsWith("mail.attachment:")) {
        bool index_parsed = false;
        // A parsed index settles the answer, even when it is none; an identifier without one falls
        // through to the tree lookup.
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
    // The tree is local and `found` points into it, so the match is returned as a copy before the
    // tree goes away.
    const Resource tree = build_resource_tree(snapshot);
    if (const Resource* found = host::actions::find_resource(tree, id)) return *found;
    return std::nullopt;
}

void register_mail_actions(host::actions::ActionRegistry& registry) {
    register_mail_action_handler(registry);
}

}  // namespace mail
