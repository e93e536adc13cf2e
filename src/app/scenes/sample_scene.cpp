/*
 * Builds the state a demonstration scene starts from, then steers the window into the situation
 * the scene shows. scene_state fills a MailState with sample accounts and mail; apply_scene
 * expects an app holding such a state and changes it in place. Many steps write fields directly
 * instead of replaying a person's input, so order matters: folders and queries are set before the
 * lists that depend on them are read. Several scenes are handed on to functions of their own.
 */
#include "app/scenes/sample_scene.h"

#include <algorithm>

#include "engine/sample/sample.h"
#include "views/panes/conversation.h"

namespace mail {

namespace {

// The second sample account's own mail, for the scene with two accounts open
// side by side: its server has no Archive or Junk, so its sidebar lists none.
void add_second_account(MailState& state) {
    if (state.accounts.size() < 2) return;
    // The sample mail is the first account's here, so it stays out of the
    // second account's folders while that one is active.
    const QString first = account_key(state.accounts[0].config.email);
    for (MailMessage& message : state.mailbox.messages)
        if (message.account.isEmpty()) message.account = first;
    // The accounts were written straight into the messages, so the revision is moved by hand; the
    // search catalogue, for one, skips its refresh while the revision stands still.
    state.mailbox.renew_revision();
    const QString key = account_key(state.accounts[1].config.email);
    const struct {
        const char* name;
        const char* email;
        const char* subject;
        const char* body;
        FolderRole folder;
        bool read;
        int minutes_ago;
    } rows[] = {
        {"Priya Natarajan", "priya@northwind.example", "Quarterly planning: agenda draft",
         "Here is the first cut of the agenda for Thursday.", FolderRole::Inbox, false, 12},
        {"Build bot", "ci@northwind.example", "Nightly build passed on main",
         "All 1,204 checks passed.", FolderRole::Inbox, false, 95},
        {"Tomás Ruiz", "tomas@northwind.example", "Re: Office move on the 14th",
         "Boxes arrive on Monday; label yours by Wednesday.", FolderRole::Inbox, true, 300},
        {"You at Northwind", "you@northwind.example", "Slides for the review",
         "Attached are the slides we talked about.", FolderRole::Sent, true, 600},
    };
    for (const auto& row : rows) {
        MailMessage m;
        m.account = key;
        // Minutes and sender together keep the ids apart; the rows use 12, 95, 300 and 600. The
        // next line derives the message's id from this one, so this must be set first.
        m.message_id = QString("<%1.%2@northwind.example>").arg(row.minutes_ago).arg(row.email);
        m.id = account_message_id(key, m.message_id);
        m.from = MailAddress::make(row.name, row.email);
        m.to = {MailAddress::make("You at Northwind", "you@northwind.example")};
        m.subject = row.subject;
        m.body = row.body;
        m.folder = row.folder;
        m.read = row.read;
        m.date = kSampleNow - row.minutes_ago;
        state.mailbox.insert(std::move(m));
    }
    state.server_roles.insert(key, {FolderRole::Inbox, FolderRole::Sent, FolderRole::Drafts,
                                    FolderRole::Trash, FolderRole::Starred});
    state.accounts[1].collapsed = false;
    // The account is switched before the grouping is read, so that the reader opens a message of
    // the second account and not one of the sample mail.
    state.active_account = 1;
    const auto& inbox = state.grouping(FolderRole::Inbox).entries;
    if (!inbox.empty()) state.reader_message = inbox.front().representative;
}

// The sample account's listing: its roles and a dozen folders of its own,
// nested under a parent that holds only folders.
void add_server_folders(MailState& state) {
    if (state.accounts.empty()) return;
    std::vector<ServerMailbox> boxes;
    auto add = [&](const char* name, QStringList path, std::optional<FolderRole> role = {},
                   bool selectable = true) {
        boxes.push_back({name, std::move(path), role, selectable, std::nullopt, std::nullopt});
    };
    add("INBOX", {"Inbox"}, FolderRole::Inbox);
    add("Sent", {"Sent"}, FolderRole::Sent);
    add("Archive", {"Archive"}, FolderRole::Archive);
    add("Trash", {"Trash"}, FolderRole::Trash);
    // The one box that cannot be opened itself; Projects and Receipts also have children but stay
    // selectable.
    add("Clients", {"Clients"}, std::nullopt, false);
    add("Clients/Northwind", {"Clients", "Northwind"});
    add("Clients/Contoso", {"Clients", "Contoso"});
    add("Newsletters", {"Newsletters"});
    add("Projects", {"Projects"});
    add("Projects/2026", {"Projects", "2026"});
    add("Projects/2026/Launch", {"Projects", "2026", "Launch"});
    add("Projects/Spatial audio", {"Projects", "Spatial audio"});
    add("Receipts", {"Receipts"});
    add("Receipts/2026", {"Receipts", "2026"});
    add("Travel", {"Travel"});
    add("Family", {"Family"});
    const QString key = account_key(state.accounts.front().config.email);
    state.server_roles.insert(
        key, {FolderRole::Inbox, FolderRole::Sent, FolderRole::Archive, FolderRole::Trash});
    // The list is given away here, so an add call after this line would no longer reach the
    // account.
    state.server_mailboxes.insert(key, std::move(boxes));
}

}  // namespace

std::shared_ptr<MailState> scene_state(const QString& scene) {
    if (scene == "firstrun")
        return std::make_shared<MailState>(std::vector<AccountRecord>{}, 0, host::ImageStore());
    auto state = std::make_shared<MailState>(sample_accounts(), 0, host::ImageStore());
    for (MailMessage& message : sample_mailbox())
        state->mailbox.insert(std::move(message));
    // This scene is built here and has no branch in apply_scene. The sample mail must already be
    // inserted, since the helper assigns messages without an account to the first one.
    if (scene == "many_accounts") add_second_account(*state);
    return state;
}

// At most one branch of the chain runs; names without one, such as "wide" or "mid", leave the
// state as scene_state built it.
void apply_scene(MailApp& app, const QString& scene) {
    MailState& state = app.state();
    // Gives the first inbox message in the folder's order, or the first unread one on request. It
    // is null when none fits, and the callers then leave the reader as it is.
    auto first_inbox = [&state](bool unread_only) -> const MailMessage* {
        for (const MailMessage* m : state.mailbox.folder_messages(FolderRole::Inbox))
            if (!unread_only || !m->read) return m;
        return nullptr;
    };
    if (scene == "narrow_detail") {
        if (const MailMessage* m = first_inbox(false)) state.reader_message = m->id;
        app.shell().snap(host::NavPage::Detail);
    } else if (scene == "narrow_drawer") {
        app.shell().snap_sidebar();
    } else if (scene == "html_mail") {
        for (const MailMessage* m : state.mailbox.folder_messages(FolderRole::Inbox))
            if (m->html_body) {
                state.reader_message = m->id;
                break;
            }
    } else if (scene == "preview") {
        // A preview leaves the message's read state alone.
        if (const MailMessage* m = first_inbox(true)) state.preview_message(m->id);
        // Requests queued up to here are dropped, so the app has none of them left to carry out.
        state.requests.clear();
    } else if (scene == "search") {
        state.search_query = "spatial";
        state.focus_search = true;
        state.search_focused = true;
        // Read after the query is set, so the front entry is a match; with no match the reader
        // keeps what it had.
        const auto matches = state.visible_messages();
        if (!matches.empty()) state.reader_message = matches.front().representative;
    } else if (scene == "search_server") {
        // A search for what the window lacks, sent and not answered yet.
        state.search_query = "roadmap";
        state.search_on_server();
        // Dropping the queued request keeps the search waiting, as no answer can come.
        state.requests.clear();
        const auto matches = state.visible_messages();
        if (!matches.empty()) state.reader_message = matches.front().representative;
    } else if (scene == "bulk") {
        const auto inbox = state.mailbox.folder_messages(FolderRole::Inbox);
        for (std::size_t i = 0; i < inbox.size() && i < 2; ++i)
            state.toggle_bulk_selection(inbox[i]->id);
    } else if (scene == "bulk_purge_confirmation") {
        const auto inbox = state.mailbox.folder_messages(FolderRole::Inbox);
        std::vector<MessageId> moved;
        for (std::size_t i = 0; i < inbox.size() && i < 2; ++i)
            moved.push_back(inbox[i]->id);
        // The ids were gathered before the first move, because set_folder changes what the inbox
        // contains.
        for (const MessageId& id : moved) {
            state.mailbox.set_folder(id, FolderRole::Trash);
            state.toggle_bulk_selection(id);
        }
        state.folder = FolderRole::Trash;
        state.reader_message.reset();
        app.open_purge_confirmation(std::nullopt);
    } else if (scene == "context_menu") {
        // The sample window opens no message by itself; the scene shows the
        // first conversation, as a click on its row would, and its menu.
        const auto listing = folder_listing(state.mailbox, state.folder);
        if (!listing.empty()) state.reader_message = listing.front().representative;
        // The point is a fixed window position, chosen within the 1280 by 800 window this scene
        // gets by default; a change of that size or of the row layout calls for a new one.
        if (state.reader_message) app.open_context_menu(*state.reader_message, QPointF(790, 206));
    } else if (scene == "context_menu_move") {
        // The menu's "Move to…" list of an account with folders of its own,
        // more of them than the card shows at once.
        add_server_folders(state);
        const auto listing = folder_listing(state.mailbox, state.folder);
        if (!listing.empty()) state.reader_message = listing.front().representative;
        if (state.reader_message) app.open_context_menu(*state.reader_message, QPointF(790, 120));
        // End and Up reach the last entry but one, Right enters its list and six Downs walk along
        // it. The sequence therefore depends on the order of the menu's entries.
        for (int key : {Qt::Key_End, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down,
                        Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down})
            app.handle_event(host::KeyEvent{true, key, {}, {}});
    } else if (scene == "undo_toast") {
        // A conversation of several messages was just archived: the toast
        // offers all of it back.
        const auto listing = folder_listing(state.mailbox, state.folder);
        auto chosen = std::find_if(listing.begin(), listing.end(),
                                   [](const VisibleEntry& e) { return e.count > 1; });
        // Without a conversation of several messages the first entry serves; an empty listing
        // leaves chosen at the end and nothing is moved.
        if (chosen == listing.end()) chosen = listing.begin();
        if (chosen != listing.end()) {
            const std::size_t position = std::size_t(chosen - listing.begin());
            const MailMessage& row = *state.mailbox.find(chosen->representative);
            // The moves are recorded in full before any is made, because m->folder must still name
            // the folder an undo returns to.
            for (const MailMessage* m : reader_conversation(state, row))
                state.moves.push_back({m->id, m->folder, FolderRole::Archive});
            for (const MovedMessage& moved : state.moves)
                state.mailbox.set_folder(moved.id, FolderRole::Archive);
            state.reopen_after_removal(position);
        }
    } else if (scene == "tooltip") {
        // The pointer rests on the reader's Archive button.
        const auto listing = folder_listing(state.mailbox, state.folder);
        if (!listing.empty()) state.reader_message = listing.front().representative;
        // Another fixed point: it must be adjusted when the reader's buttons move.
        app.rest_pointer(QPointF(752, 30));
    } else if (scene == "loading") {
        app.set_operation_running(true);
        state.status_text = "Syncing Inbox…";
    } else if (scene == "empty") {
        state.mailbox = MessageCollection();
    } else if (scene == "offline") {
        state.status_text = "You’re offline · Showing downloaded mail";
    } else if (scene == "offline_cache" || scene == "loading_body") {
        apply_offline_scene(app, scene);
    } else if (scene == "server_folders") {
        apply_server_folder_scene(app);
    }
    // Both are called for every scene, also those handled above; apply_setup_scene ignores names
    // that are not its own.
    apply_compose_scene(app, scene);
    apply_setup_scene(app, scene);
    app.request_layout();
}

}  // namespace mail
