#pragma once

#include <QString>
#include <memory>

#include "app/mail_app.h"

namespace mail {

// The shared state of a scene: the sample accounts and mailbox, or for
// "firstrun" no account at all.
std::shared_ptr<MailState> scene_state(const QString& scene);
// Puts the window into the state a scene names; unknown names keep the sample state.
void apply_scene(MailApp& app, const QString& scene);
// The server out of reach over the saved mail ("offline_cache"), and the
// reader waiting for a body ("loading_body"); offline_scenes.cpp.
void apply_offline_scene(MailApp& app, const QString& scene);
// An account's own server folders, nested, one of them open
// ("server_folders"; server_folder_scenes.cpp).
void apply_server_folder_scene(MailApp& app);
// The compose panel of the "compose", "compose_narrow" and "reply" scenes.
void apply_compose_scene(MailApp& app, const QString& scene);
// The setup sheet of the "setup", "setup_narrow", "setup_add", "setup_oauth" and "error" scenes.
void apply_setup_scene(MailApp& app, const QString& scene);

}  // namespace mail
