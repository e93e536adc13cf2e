// The work the live backend does for an account beside its commands.
#include "engine/live/live_backend.h"

namespace mail {

void LiveBackend::account_work(const EngineCommand& command, const Credentials& credentials,
                               const EventSender& events) {
    const StoredConfig& settings = *command.settings;
    const bool starts_watch =
        command.kind() == CommandKind::Connect || command.kind() == CommandKind::FetchFolder;
    if (options_.watch_new_mail && starts_watch) {
        // Asked again at each reconnection, so an access token is refreshed.
        watchers_.watch(
            settings,
            [settings, environment = options_.credentials] {
                return resolve_credentials(settings, environment);
            },
            imap_, events);
        const auto* fetch = std::get_if<EngineCommand::FetchFolder>(&command.payload);
        if (!fetch || fetch->folder == FolderRole::Inbox) tell_watch_what_the_cache_knows(settings);
    }
    filing_.retry(sessions_.of(settings), settings, credentials);
}

// After a fetch the cache holds what the server had at its SELECT; the watch
// compares its own SELECT with that, so mail filed in between is not missed.
void LiveBackend::tell_watch_what_the_cache_knows(const StoredConfig& settings) {
    auto cache = sessions_.of(settings).cache();
    if (!cache) return;
    auto state = cache.value()->mailbox_state("INBOX");
    if (!state || !state.value() || state.value()->uid_validity == 0) return;
    InboxKnown known{state.value()->uid_validity, state.value()->uid_next,
                     state.value()->highest_modseq, std::nullopt};
    if (auto counts = cache.value()->counts("INBOX")) known.exists = quint32(counts.value().total);
    watchers_.cache_knows(account_key(settings.email), known);
}

}  // namespace mail
