#pragma once

#include <QString>

#include "app/mail_app.h"

namespace mail {

// The sample accounts and mailbox every scene but "firstrun" starts from.
MailViewState sample_view_state();
// Puts the window into the state a scene names; unknown names keep the sample state.
void apply_scene(MailApp& app, const QString& scene);

}  // namespace mail
