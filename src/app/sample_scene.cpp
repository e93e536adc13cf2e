/*
 * Fills a view state with sample accounts and messages, then adjusts a running app's state to show
 * a named scene. A scene changes only the fields it needs, so it builds on whatever the state
 * already holds, and an unknown name changes nothing.
 */
#include "app/sample_scene.h"

#include "engine/sample.h"

namespace mail {

MailViewState sample_view_state() {
    MailViewState state;
    state.accounts = sample_accounts();
    state.messages = sample_mailbox();
    return state;
}

void apply_scene(MailApp& app, const QString& scene) {
    MailViewState& state = app.state_mut();
    // Returns the first match in list order, or null, in which case the callers leave
    // reader_message alone. The pointer refers into state.messages, so only the id is kept.
    auto first_inbox = [&state](bool unread_only) -> const MailMessage* {
        for (const MailMessage& m : state.messages)
            if (m.folder == FolderRole::Inbox && (!unread_only || !m.read)) return &m;
        return nullptr;
    };
    if (scene == "narrow_detail" || scene == "html_mail") {
        if (const MailMessage* m = first_inbox(false)) state.reader_message = m->id;
    } else if (scene == "preview") {
        // A preview leaves the message's read state alone.
        if (const MailMessage* m = first_inbox(true)) state.reader_message = m->id;
    } else if (scene == "loading") {
        state.operation_running = true;
        state.status_text = "Syncing Inbox…";
    } else if (scene == "empty") {
        state.messages.clear();
    } else if (scene == "offline") {
        state.status_text = "You’re offline · Showing downloaded mail";
    }
}

}  // namespace mail
