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
    }
    filing_.retry(sessions_.of(settings), settings, credentials);
}

}  // namespace mail
