/*
 * Starts the worker with the live backend when the factory delivers one, and otherwise logs the
 * reason and starts it with the offline backend.
 */
#include "engine/engine.h"
#include "engine/offline_backend.h"
#include "host/core/log.h"

namespace mail {

EngineHandle start_engine(const BackendFactory& make_live) {
    host::Result<std::unique_ptr<MailBackend>> live =
        make_live ? make_live()
                  : host::Result<std::unique_ptr<MailBackend>>(
                        host::Error{QStringLiteral("no live backend factory")});
    // Success with a null pointer also counts as unavailable, so the worker is not handed an empty
    // backend.
    if (live && live.value()) return spawn_worker(std::move(live).value());
    const QString error =
        live ? QStringLiteral("the live backend factory returned nothing") : live.error();
    host::log::warn(QStringLiteral("live engine unavailable, using offline backend"),
                    {{"error", error}});
    return spawn_worker(std::make_unique<OfflineBackend>(validating_builder(staged_attachments())));
}

}  // namespace mail
