// The main tree: what assistive technology reads while no overlay is open.
// Bounds come from the panes' hit regions, the same rectangles the pointer
// reacts to, so a node's bounds are exactly where its control is drawn.
#include <map>
#include <set>

#include "accounts/config.h"
#include "app/access/access_tree.h"
#include "host/core/format.h"
#include "host/ui/access/access_role.h"
#include "views/panes/conversation.h"

namespace mail {

namespace role = host::access_role;

namespace {

// The ending for a counted noun: "1 message", but "0 messages" and "2 messages".
QString plural(std::size_t n) {
    return n == 1 ? QString() : QString("s");
}

// The defaults show all three panes, so an empty initializer stands for the wide layout.
struct PaneVisibility {
    bool sidebar = true;
    bool list = true;
    bool reader = true;
};

// The narrow layout shows one pane at a time: the drawer, else the reader
// page, else the list.
PaneVisibility visible_panes(const MailState& state) {
    // The values below are in the order sidebar, list, reader. The drawer is tested first, so it
    // wins when a reader page is also set.
    if (!state.narrow) return {};
    if (state.sidebar_shown) return {true, false, false};
    if (state.reader_page) return {false, false, true};
    return {false, true, false};
}

// Tests the same flags in the same order as visible_panes. The two must stay in step, or the root
// would announce a pane that is not in the tree.
QString current_view(const MailState& state) {
    if (!state.narrow) return "folders, message list, and reading pane";
    if (state.sidebar_shown) return "folder drawer";
    if (state.reader_page) return "reading pane";
    return "message list";
}

// The first region of the pane that passes the test; an empty rectangle when
// none does (a control scrolled out of view or not laid out yet).
template <typename Test>
QRectF region_rect(const Pane& pane, Test test) {
    // If several regions match, the first in the pane's own order wins.
    for (const HitRegion& region : pane.hit_regions())
        if (test(region)) return region.rect;
    return {};
}

// The detail counts only for BulkAction, where several buttons share one target and differ by
// operation. For other targets it is ignored, so the default of 0 does not have to match.
QRectF target_rect(const Pane& pane, HitTarget target, std::uint8_t detail = 0) {
    return region_rect(pane, [&](const HitRegion& r) {
        return r.target == target && (target != HitTarget::BulkAction || r.detail == detail);
    });
}

// The last field is the semantic target identifier, the string by which a caller names this
// control.
host::AccessNode button(const QString& name, const QString& id, const QRectF& rect) {
    return {role::kButton, name, {}, rect, {}, id};
}

// The account's server folders without a role, nested as the sidebar nests
// them; a parent that cannot be opened is a plain item without a target.
void add_server_folders(host::AccessNode& account, const MailState& state, const Pane& pane,
                        std::size_t index) {
    // Entry d is the latest item at depth d, so the chain from the account down to the current row
    // can be followed without searching.
    std::vector<host::AccessNode*> open_parents;  // the last item at each depth
    for (const ServerFolderRow& folder : server_folder_rows(state, index)) {
        // Folders without a role all share FolderRole::Other, so the mailbox name has to match
        // too, and the account as well because two accounts may use the same name.
        const bool shown = index == state.active_account && state.folder == FolderRole::Other &&
                           state.folder_name == folder.mailbox;
        host::AccessNode row{
            role::kTreeItem,
            folder.label,
            {},
            region_rect(pane,
                        [&](const HitRegion& r) {
                            return r.target == HitTarget::ServerFolderRow && r.index == index &&
                                   r.mailbox == folder.mailbox;
                        }),
            {},
            folder.selectable
                ? QString("mail.folder:%1:%2").arg(index).arg(server_folder_id(folder.mailbox))
                : QString()};
        row.states.selected = shown;
        // Cuts the chain back to the ancestors of this row. For depths 0, 1, 1, 0 the second and
        // third rows hang under the first, and the fourth goes back to the account. A depth that
        // skips a level, such as 0 then 3, hangs under the last item instead of reading past the
        // end.
        open_parents.resize(std::min(open_parents.size(), folder.depth));
        host::AccessNode& holder = open_parents.empty() ? account : *open_parents.back();
        holder.children.push_back(std::move(row));
        // Taken after the push, when the row has its final place. Adding a later sibling may move
        // the earlier ones, but their pointers are dropped by the resize first; the ancestors that
        // remain sit in other lists.
        open_parents.push_back(&holder.children.back());
    }
}

// Builds one item per account with its folders as children. Identifiers use the account's position
// in state.accounts, so they hold only as long as that order does.
host::AccessNode sidebar_tree(const MailState& state, const Pane& pane) {
    host::AccessNode tree{role::kTree, "Mail folders", {}, pane.bounds(), {}};
    for (std::size_t i = 0; i < state.accounts.size(); ++i) {
        const AccountRecord& account = state.accounts[i];
        const bool active = i == state.active_account;
        host::AccessNode item{role::kTreeItem,
                              account_label(account),
                              {},
                              region_rect(pane,
                                          [&](const HitRegion& r) {
                                              // Account and folder rows are matched by account
                                              // index too, which target_rect does not compare;
                                              // without it, every account would get the first
                                              // account's rectangle.
                                              return r.target == HitTarget::AccountRow &&
                                                     r.index == i;
                                          }),
                              {},
                              QString("mail.account:%1").arg(i)};
        // The active account is marked as well as the folder in view, so two nested items can be
        // selected at once.
        item.states.selected = active;
        item.states.expanded = !account.collapsed;
        // A collapsed account keeps its own item but gets no children, and its expanded state is
        // false.
        if (!account.collapsed) {
            for (FolderRole folder : sidebar_folders(state, i)) {
                host::AccessNode row{
                    role::kTreeItem,
                    folder_display_name(folder),
                    {},
                    region_rect(pane,
                                [&](const HitRegion& r) {
                                    // For folder rows the detail holds the role as a number, so
                                    // account index and role together pick the row.
                                    return r.target == HitTarget::FolderRow && r.index == i &&
                                           r.detail == std::uint8_t(folder);
                                }),
                    {},
                    QString("mail.folder:%1:%2").arg(i).arg(folder_role_word(folder))};
                // The folder in view, so a listener knows where they are.
                row.states.selected = active && folder == state.folder;
                item.children.push_back(std::move(row));
            }
            // Runs after the folders with a role, so the server folders follow them under the same
            // account item.
            add_server_folders(item, state, pane, i);
        }
        tree.children.push_back(std::move(item));
    }
    return tree;
}

// Selected messages still in the mailbox, and whether every one is in Trash.
struct SelectionCount {
    // With nothing counted all_trash keeps its starting value of true, so it means something only
    // together with count > 0.
    std::size_t count = 0;
    bool all_trash = true;
};

SelectionCount count_selection(const MailState& state) {
    SelectionCount out;
    for (const MessageId& id : state.bulk_selection) {
        // A selected id may no longer be in the mailbox; it is skipped. Three selected ids of
        // which one is gone give a count of 2.
        if (const MailMessage* message = state.mailbox.find(id)) {
            ++out.count;
            out.all_trash = out.all_trash && message->folder == FolderRole::Trash;
        }
    }
    return out;
}

// Builds the batch buttons in the order they are read out. The last is either purge or delete, not
// both, decided by what count_selection finds.
host::AccessNode bulk_toolbar(const MailState& state, const Pane& pane) {
    const SelectionCount selection = count_selection(state);
    host::AccessNode bar{role::kToolbar, QString("%1 selected").arg(selection.count), {}, {}, {}};
    // Appends one button with a target such as "mail.bulk:archive"; the order of the calls is the
    // order in the tree.
    auto bulk = [&](const char* name, const char* verb, QRectF rect) {
        bar.children.push_back(button(name, QString("mail.bulk:") + verb, rect));
    };
    bulk("Select all visible messages", "select-all", target_rect(pane, HitTarget::SelectAll));
    bulk("Archive selected messages", "archive",
         target_rect(pane, HitTarget::BulkAction, std::uint8_t(BulkOperation::Archive)));
    bulk("Mark selected messages read", "read",
         target_rect(pane, HitTarget::BulkAction, std::uint8_t(BulkOperation::MarkRead)));
    bulk("Mark selected messages unread", "unread",
         target_rect(pane, HitTarget::BulkAction, std::uint8_t(BulkOperation::MarkUnread)));
    // Permanent deletion is offered only when nothing but trashed mail is selected.
    if (selection.count > 0 && selection.all_trash)
        bulk("Delete selected trashed messages permanently", "purge",
             target_rect(pane, HitTarget::BulkAction,
                         std::uint8_t(BulkOperation::DeletePermanently)));
    else
        bulk("Move selected messages to Trash", "delete",
             target_rect(pane, HitTarget::BulkAction, std::uint8_t(BulkOperation::Trash)));
    // The toolbar has no region of its own, so its bounds are the union of its buttons. A button
    // without a region has a null rectangle, which united ignores.
    for (const host::AccessNode& child : bar.children)
        bar.bounds = bar.bounds.united(child.bounds);
    return bar;
}

// The children come in a fixed order: the selection toggle, the batch toolbar in bulk mode, the
// messages, then the offer to search on the server.
host::AccessNode message_list(const MailState& state, const Pane& pane) {
    const QString folder = state.folder_title();
    // A query of blanks alone does not count as a search.
    const bool searching = !state.search_query.trimmed().isEmpty();
    host::AccessNode list{role::kList,
                          searching ? "Search results in " + folder : folder + " messages",
                          {},
                          pane.bounds(),
                          {}};
    list.children.push_back(
        button(state.bulk_mode ? "Done selecting messages" : "Select messages for bulk actions",
               "mail.bulk:toggle", target_rect(pane, HitTarget::BulkToggle)));
    if (state.bulk_mode) list.children.push_back(bulk_toolbar(state, pane));

    // Collects the message rows once, so each message below needs a lookup and not a scan of all
    // regions. emplace keeps the first rectangle of a repeated message, the same rule as in
    // region_rect.
    std::map<MessageId, QRectF> rows;
    for (const HitRegion& region : pane.hit_regions())
        if (region.target == HitTarget::MessageRow) rows.emplace(region.message, region.rect);
    const std::set<MessageId> selected(state.bulk_selection.begin(), state.bulk_selection.end());

    // Entries are resolved before any item is built, because each item states the total. If one of
    // ten entries is not in the mailbox, the others count as 1 to 9 of 9, without a gap.
    std::vector<std::pair<const MailMessage*, std::size_t>> entries;
    for (const VisibleEntry& entry : state.visible_messages())
        if (const MailMessage* message = state.mailbox.find(entry.representative))
            entries.emplace_back(message, entry.count);
    const int size = int(entries.size());
    for (int i = 0; i < size; ++i) {
        const auto& [message, count] = entries[std::size_t(i)];
        // A draft is announced by its subject after the word Draft, other mail by its sender and
        // subject.
        const QString label = message->folder == FolderRole::Drafts
                                  ? "Draft: " + message->subject
                                  : sender_display_name(message->from) + ": " + message->subject;
        const auto row = rows.find(message->id);
        host::AccessNode item{
            role::kListItem,
            label,
            count >= 2 ? QString("%1 messages in this conversation").arg(count) : QString(),
            row == rows.end() ? QRectF() : row->second,
            {},
            "mail.message:" + message_key(message->id)};
        if (QString snippet = folded_snippet(message->body); !snippet.isEmpty())
            item.value = std::move(snippet);
        // Positions start at 1 and count messages only, not the buttons that share this list.
        item.position = host::AccessPosition{i + 1, size};
        // In bulk mode selected means picked for the batch; otherwise it marks the message open in
        // the reader, and with none open no item is selected.
        item.states.selected =
            state.bulk_mode ? selected.count(message->id) > 0 : state.reader_message == message->id;
        list.children.push_back(std::move(item));
    }
    // After the results: the search on the server for what the window lacks.
    if (state.server_search_offered() && !state.bulk_mode)
        list.children.push_back(button(state.server_search_label(), kServerSearchTarget,
                                       target_rect(pane, HitTarget::SearchServer)));
    // Tests entries and not the children, which already hold the toggle button even when no
    // message is shown.
    if (entries.empty())
        list.description = searching ? QString("No matching messages") : "No messages in " + folder;
    return list;
}

// Describes the open message as a document: the command toolbar, then the text of every message in
// the conversation, then the attachments of the open message alone.
host::AccessNode open_message_document(const MailState& state, const Pane& pane,
                                       const MailMessage& open) {
    const auto conversation = reader_conversation(state, open);
    QString description = QString("Current message from %1; %2 message%3 in this conversation")
                              .arg(sender_display_name(open.from))
                              .arg(conversation.size())
                              .arg(plural(conversation.size()));
    if (state.preview_marker == open.id)
        description += "; previewing without changing its read state";
    host::AccessNode document{
        role::kDocument, "Reading: " + open.subject, description, pane.bounds(), {}};

    // The key goes into each command and attachment target, so a target names its message and not
    // just whatever is open when it arrives.
    const QString key = message_key(open.id);
    host::AccessNode toolbar{role::kToolbar, "Message actions", {}, {}, {}};
    // Ties each spoken name to its verb and its region in the pane. The verbs must be ones
    // parse_reader_target accepts, or the button's target would be refused.
    const struct {
        const char* name;
        const char* verb;
        HitTarget target;
    } commands[] = {
        {"Reply", "reply", HitTarget::ReaderReply},
        {"Archive", "archive", HitTarget::ReaderArchive},
        {"Delete", "delete", HitTarget::ReaderDelete},
        {"Toggle star", "star", HitTarget::ReaderStar},
        {"Toggle read", "read", HitTarget::ReaderMarkUnread},
    };
    // A command without a region still gets its button, with an empty rectangle that does not
    // widen the toolbar.
    for (const auto& command : commands) {
        const QRectF rect = target_rect(pane, command.target);
        toolbar.bounds = toolbar.bounds.united(rect);
        toolbar.children.push_back(
            button(command.name, QString("mail.reader:%1:%2").arg(key, QLatin1String(command.verb)),
                   rect));
    }
    document.children.push_back(std::move(toolbar));

    // The full body goes into the value. These panes carry neither bounds nor a target, so they
    // can be read but not invoked.
    for (const MailMessage* message : conversation) {
        host::AccessNode text{
            role::kPane, "From " + sender_display_name(message->from), {}, {}, {}};
        text.value = message->body;
        document.children.push_back(std::move(text));
    }
    for (std::size_t i = 0; i < open.attachments.size(); ++i) {
        const MessageAttachment& attachment = open.attachments[i];
        QRectF chip;
        // A chip belongs to a message and an attachment index, so both are compared. Without a
        // match the rectangle stays empty and the button is still added.
        for (const AttachmentChip& c : pane.attachment_chips())
            if (c.message == open.id && c.index == i) chip = c.rect;
        // The index in the target starts at 0: the first attachment ends in "save-attachment:0".
        host::AccessNode save =
            button(QString("Save attachment %1 (%2)")
                       .arg(attachment.filename, host::format::bytes(attachment.size)),
                   QString("mail.reader:%1:save-attachment:%2").arg(key).arg(i), chip);
        if (!attachment.loaded) save.description = "Download this attachment before saving it";
        document.children.push_back(std::move(save));
    }
    return document;
}

host::AccessNode reader(const MailState& state, const Pane& pane) {
    // Bulk mode is tested first, so an open message is not described while selecting, and its
    // command buttons are absent from the tree.
    if (state.bulk_mode)
        return {role::kPane,
                QString("%1 selected").arg(count_selection(state).count),
                "Choose a batch action in the message list. Individual message actions are "
                "paused while selecting.",
                pane.bounds(),
                {}};
    // Null both when nothing is open and when the open id is no longer in the mailbox; either way
    // the reader falls through to the empty pane below.
    const MailMessage* open =
        state.reader_message ? state.mailbox.find(*state.reader_message) : nullptr;
    if (open) return open_message_document(state, pane, *open);
    return {role::kPane,
            "No conversation selected",
            "Select a conversation to read",
            pane.bounds(),
            {}};
}

}  // namespace

// Children are added in reading order: progress, status, then sidebar, list and reader.
host::AccessNode main_access_tree(const MainTreeSources& sources) {
    const MailState& state = sources.state;
    host::AccessNode root{
        role::kApplication, "Mail", "Current view: " + current_view(state), sources.bounds, {}};
    if (sources.operation_running) {
        host::AccessNode progress{role::kProgress, "Syncing mail", {}, {}, {}};
        progress.states.busy = true;
        root.children.push_back(std::move(progress));
    }
    if (state.status_text) root.children.push_back({role::kStatus, *state.status_text, {}, {}, {}});
    // A pane the narrow layout hides is left out of the tree altogether, not added with a hidden
    // mark.
    const PaneVisibility visible = visible_panes(state);
    if (visible.sidebar) root.children.push_back(sidebar_tree(state, sources.sidebar));
    if (visible.list) root.children.push_back(message_list(state, sources.list));
    if (visible.reader) root.children.push_back(reader(state, sources.reader));
    return root;
}

}  // namespace mail
