#include "app/scenes/sample_scene.h"

namespace mail {

namespace {

// The last sync of the scenes: an hour and a half before the window opened.
constexpr std::int64_t kSyncedMinutesAgo = 95;

}  // namespace

void apply_offline_scene(MailApp& app, const QString& scene) {
    MailState& state = app.state();
    const AccountRecord* account = state.active();
    if (!account) return;
    const QString key = account_key(account->config.email);
    if (scene == "offline_cache") {
        // The server could not be reached; the inbox shows what was saved at
        // the last sync, the newest conversation open as a start leaves it.
        state.connection.offline.insert(key);
        state.connection.synced_at[{key, FolderRole::Inbox}] =
            std::int64_t(state.now_minutes) - kSyncedMinutesAgo;
        const auto& entries = state.grouping(FolderRole::Inbox).entries;
        if (!entries.empty()) state.reader_message = entries.front().representative;
        return;
    }
    // loading_body: the newest message was listed from the cache's headers and
    // its body is on its way.
    const auto inbox = state.mailbox.folder_messages(FolderRole::Inbox);
    const MailMessage* newest = nullptr;
    for (const MailMessage* m : inbox)
        if (!m->thread_ref && (!newest || m->date > newest->date)) newest = m;
    if (!newest) return;
    const MessageId id = newest->id;
    if (MailMessage* held = state.mailbox.find_mut(id)) {
        held->body.clear();
        held->html_body.reset();
        held->attachments.clear();
        held->body_loaded = false;
        state.mailbox.renew_revision();
    }
    state.reader_message = id;
}

}  // namespace mail
