#include "engine/engine.h"

namespace mail {

// Replaced by the IMAP/SMTP backend once it exists; until then start_engine
// falls back to the offline backend and says why in its warning.
host::Result<std::unique_ptr<MailBackend>> make_live_backend() {
    return host::Error{QStringLiteral("this build has no live mail backend")};
}

}  // namespace mail
