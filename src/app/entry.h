#pragma once

#include <QSize>
#include <memory>

#include "host/ui/app.h"
#include "host/ui/launch.h"

namespace mail {

class MailApp;

// Mail's launch descriptor: identifier, scenes, callbacks and persistence.
host::launch::LaunchDescriptor launch_descriptor();

// Sets the window title and registers the "mail.action" handler.
void configure_app(host::App& app);
// The normal start: the user's accounts and the mail worker.
std::unique_ptr<MailApp> create_root_widget(host::launch::StartupContext& context);
// The start with a message file named: a read-only reader for it, or none with
// the reason in context.failure.
host::launch::WidgetBox create_viewer_widget(host::launch::StartupContext& context);
// A demonstration scene on the sample mailbox, with no worker and no user data.
std::unique_ptr<MailApp> create_scene_widget(const host::launch::LaunchContext& context);
QSize scene_window_size_for(const host::launch::LaunchContext& context);

}  // namespace mail
