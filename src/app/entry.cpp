#include "app/entry.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>

#include "accounts/account_list.h"
#include "actions/resources.h"
#include "actions/vocabulary.h"
#include "app/dbus_automation.h"
#include "app/mail_app.h"
#include "app/message_viewer.h"
#include "app/sample_scene.h"
#include "app/scenes.h"
#include "engine/engine.h"
#include "engine/live_backend.h"
#include "host/core/action.h"
#include "host/core/log.h"
#include "host/core/paths.h"
#include "host/core/persist.h"
#include "host/ui/web/document_engine.h"

namespace mail {

namespace {

// The document opener handed to the launcher: the mail document in the data folder.
host::Result<host::launch::DocumentBox> open_mail_document(const QString&) {
    auto store = host::persist::open_default();
    if (!store) return host::Error{store.error()};
    std::shared_ptr<host::persist::Store> shared = std::move(store).value();
    return host::launch::DocumentBox(shared, &shared->document());
}

// Sign-in pages open in the desktop's browser. The engine thread asks; the
// desktop call is made on the UI thread, which owns everything Gui.
host::Status open_in_browser(const QUrl& url) {
    bool opened = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { opened = QDesktopServices::openUrl(url); },
        Qt::BlockingQueuedConnection);
    if (!opened) return host::Error{"could not open the sign-in page in a browser"};
    return host::ok_status();
}

host::Result<std::unique_ptr<MailBackend>> make_desktop_backend() {
    LiveBackendOptions options = default_live_options();
    options.open_url = open_in_browser;
    return make_live_backend_with(std::move(options));
}

// Scenes keep their device-local state in a throwaway folder, never the user's.
std::shared_ptr<QTemporaryDir> scene_state_dir() {
    auto dir = std::make_shared<QTemporaryDir>(QDir::tempPath() + "/quor-mail-sample-XXXXXX");
    if (!dir->isValid()) {
        host::log::warn("scene runs without device-local state", {{"error", dir->errorString()}});
        return nullptr;
    }
    return dir;
}

}  // namespace

void configure_app(host::App& app) {
    app.set_window_title("Mail");
    register_mail_actions(app.action_registry_mut());
}

std::unique_ptr<MailApp> create_root_widget(host::launch::StartupContext&) {
    AccountList list = load_accounts();
    auto state =
        std::make_shared<MailState>(std::move(list.accounts), list.active, host::ImageStore());
    state->status_text = list.problem;
    // The live backend when it can run here, the offline one otherwise.
    auto app = std::make_unique<MailApp>(std::move(state), start_engine(make_desktop_backend),
                                         StateLocation::config_root());
    app->set_reader_engine(std::make_unique<host::web::DocumentEngine>(), true);
    return app;
}

host::launch::WidgetBox create_viewer_widget(host::launch::StartupContext& context) {
    auto viewer = MessageViewer::open(context.launch.arguments.front());
    if (!viewer) {
        context.failure = viewer.error();
        return nullptr;
    }
    return std::move(viewer).value();
}

std::unique_ptr<MailApp> create_scene_widget(const host::launch::LaunchContext& context) {
    const QString scene = scene_or_default(context.scene);
    auto dir = scene_state_dir();
    const StateLocation location =
        dir ? StateLocation::in_directory(dir->path()) : StateLocation::nowhere();
    auto app = std::make_unique<MailApp>(scene_state(scene), std::nullopt, location);
    if (dir) app->keep_alive(dir);
    app->set_reader_engine(std::make_unique<host::web::DocumentEngine>(), true);
    apply_scene(*app, scene);
    return app;
}

QSize scene_window_size_for(const host::launch::LaunchContext& context) {
    return scene_window_size(scene_or_default(context.scene));
}

host::launch::LaunchDescriptor launch_descriptor() {
    host::launch::LaunchDescriptor descriptor;
    descriptor.app_id = host::kAppId;
    descriptor.scene_names = scene_names();
    auto& callbacks = descriptor.callbacks;
    callbacks.create_root_widget = [](host::launch::StartupContext& context) {
        if (!context.launch.arguments.isEmpty()) return create_viewer_widget(context);
        auto app = create_root_widget(context);
        start_automation(*app);
        return host::launch::WidgetBox(std::move(app));
    };
    callbacks.create_scene_widget = [](const host::launch::LaunchContext& context) {
        auto app = create_scene_widget(context);
        start_automation(*app);
        return host::launch::WidgetBox(std::move(app));
    };
    callbacks.configure_app = configure_app;
    callbacks.scene_window_size = scene_window_size_for;
    callbacks.renders_headless = [] { return true; };
    descriptor.persistence = open_mail_document;
    descriptor.accessibility = true;
    descriptor.single_instance = false;
    descriptor.remember_window_size = true;
    descriptor.smooth_scrolling = true;
    return descriptor;
}

}  // namespace mail
