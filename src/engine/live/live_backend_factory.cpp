#include "engine/engine.h"
#include "engine/live/live_backend.h"

namespace mail {

// The IMAP backend with the real vault, endpoints and trusted authorities. The
// application that can open a browser builds its own options with open_url set.
host::Result<std::unique_ptr<MailBackend>> make_live_backend() {
    return make_live_backend_with(default_live_options());
}

}  // namespace mail
