#include "app/scenes/sample_scene.h"

#include "engine/sample/sample.h"

namespace mail {

std::shared_ptr<MailState> scene_state(const QString& scene) {
    if (scene == "firstrun")
        return std::make_shared<MailState>(std::vector<AccountRecord>{}, 0, host::ImageStore());
    auto state = std::make_shared<MailState>(sample_accounts(), 0, host::ImageStore());
    for (MailMessage& message : sample_mailbox())
        state->mailbox.insert(std::move(message));
    return state;
}

void apply_scene(MailApp& app, const QString& scene) {
    MailState& state = app.state();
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
        state.requests.clear();
    } else if (scene == "search") {
        state.search_query = "spatial";
        state.focus_search = true;
        state.search_focused = true;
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
        if (state.reader_message) app.open_context_menu(*state.reader_message, QPointF(790, 206));
    } else if (scene == "loading") {
        app.set_operation_running(true);
        state.status_text = "Syncing Inbox…";
    } else if (scene == "empty") {
        state.mailbox = MessageCollection();
    } else if (scene == "offline") {
        state.status_text = "You’re offline · Showing downloaded mail";
    } else if (scene == "offline_cache" || scene == "loading_body") {
        apply_offline_scene(app, scene);
    }
    apply_compose_scene(app, scene);
    apply_setup_scene(app, scene);
    app.request_layout();
}

}  // namespace mail
