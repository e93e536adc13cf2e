/*
 * Builds the launch descriptor through which the host starts Mail, and the pieces its callbacks
 * need. A start with a file as its first argument gives a bare viewer; any other normal start
 * loads the accounts, starts the engine and then adds automation, desktop search, notifications
 * and the launcher before it opens its arguments. A scene start gets sample state, no engine and a
 * temporary folder. Arguments handed over later by a second process go through the same
 * open_arguments as those of the first start.
 */
#include "app/entry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>

#include "accounts/account_list.h"
#include "actions/resources.h"
#include "actions/vocabulary.h"
#include "app/desktop/dbus_automation.h"
#include "app/desktop/new_mail_notifier.h"
#include "app/desktop/shell_search_provider.h"
#include "app/desktop/single_instance.h"
#include "app/mail_app.h"
#include "app/message_viewer.h"
#include "app/scenes/sample_scene.h"
#include "app/scenes/scenes.h"
#include "engine/engine.h"
#include "engine/live/live_backend.h"
#include "host/core/actions/action.h"
#include "host/core/document/persist.h"
#include "host/core/log.h"
#include "host/core/paths.h"
#include "host/ui/web/document_engine.h"
#include "host/ui/window.h"

namespace mail {

namespace {

// The document opener handed to the launcher: the mail document in the data folder.
host::Result<host::launch::DocumentBox> open_mail_document(const QString&) {
    auto store = host::persist::open_default();
    if (!store) return host::Error{store.error()};
    // The document belongs to the store, so the box is given the shared store along with the raw
    // pointer into it.
    std::shared_ptr<host::persist::Store> shared = std::move(store).value();
    return host::launch::DocumentBox(shared, &shared->document());
}

// Sign-in pages open in the desktop's browser. The engine thread asks; the
// desktop call is made on the UI thread, which owns everything Gui.
host::Status open_in_browser(const QUrl& url) {
    // The blocking call is what lets the lambda capture `opened` by reference and the result be
    // read right after. It must not be made on the UI thread itself: that thread would wait for a
    // queue only it can empty, and deadlock.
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
    options.attachments = staged_attachments();
    return make_live_backend_with(std::move(options));
}

// Scenes keep their device-local state in a throwaway folder, never the user's.
std::shared_ptr<QTemporaryDir> scene_state_dir() {
    // QTemporaryDir deletes the folder when the last shared owner goes, so the caller has to hold
    // the pointer for as long as the scene uses the path.
    auto dir = std::make_shared<QTemporaryDir>(QDir::tempPath() + "/quor-mail-sample-XXXXXX");
    if (!dir->isValid()) {
        host::log::warn("scene runs without device-local state", {{"error", dir->errorString()}});
        return nullptr;
    }
    return dir;
}

// A message file handed over by a second process opens in a viewer window of
// its own, as it would have in that process.
void open_viewer_window(const QString& path, MailApp& app) {
    auto viewer = MessageViewer::open(path);
    if (!viewer) {
        app.state().status_text = viewer.error();
        app.request_layout();
        return;
    }
    auto document = std::make_shared<host::crdt::Document>();
    // The window gets only a raw pointer to the document. The copy of the shared pointer in the
    // lambda below is released with the window's connections, in the QObject destructor, which
    // runs after HostWindow's own.
    auto* window =
        new host::HostWindow(std::move(viewer).value(), document.get(), host::Theme::dark());
    QObject::connect(window, &QObject::destroyed, [document] {});  // keeps it while shown
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Mail");
    window->resize(900, 760);
    window->show();
}

// Raises the first visible host window it finds and stops there; with none shown it does nothing.
void raise_main_window() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && dynamic_cast<host::HostWindow*>(widget)) {
            widget->raise();
            widget->activateWindow();
            return;
        }
}

// Arguments of this start or of a later one handed over: a mailto: URI fills
// the compose panel, a file opens in a viewer.
void open_arguments(MailApp& app, const QStringList& arguments) {
    for (const QString& argument : arguments) {
        // The mailto: test comes first so that a URI is not taken for a file path. Empty arguments
        // are skipped, and an empty list opens nothing, which leaves a plain second launch to
        // raise the window.
        if (auto fields = parse_mailto(argument))
            app.open_mailto(*fields);
        else if (!argument.isEmpty())
            open_viewer_window(argument, app);
    }
}

void serve_launcher(MailApp& app) {
    auto service = std::make_shared<LauncherService>([&app](const QStringList& arguments) {
        open_arguments(app, arguments);
        raise_main_window();
    });
    // The app takes the service only once it is served. On failure this function holds the last
    // reference, so the object goes away on return and Mail runs without taking launches from
    // other processes.
    if (host::Status served = register_launcher(*service); !served) {
        host::log::info("launcher not served", {{"error", served.error()}});
        return;
    }
    app.keep_alive(service);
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
    // front() needs at least one argument; launch_descriptor calls this only when the list is not
    // empty.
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
    // Without this the folder would be deleted when the function returns, while the app still uses
    // its path.
    if (dir) app->keep_alive(dir);
    app->set_reader_engine(std::make_unique<host::web::DocumentEngine>(), true);
    apply_scene(*app, scene);
    return app;
}

QSize scene_window_size_for(const host::launch::LaunchContext& context) {
    // Goes through the same scene_or_default as create_scene_widget, so that size and content
    // belong to one scene.
    return scene_window_size(scene_or_default(context.scene));
}

host::launch::LaunchDescriptor launch_descriptor() {
    host::launch::LaunchDescriptor descriptor;
    descriptor.app_id = host::kAppId;
    descriptor.scene_names = scene_names();
    descriptor.url_schemes = {"mailto"};
    descriptor.mime_types = {"message/rfc822"};
    auto& callbacks = descriptor.callbacks;
    callbacks.create_root_widget = [](host::launch::StartupContext& context) {
        const QStringList& arguments = context.launch.arguments;
        // Only the first argument decides. With note.eml first, the viewer is returned before the
        // launcher is served, so this process takes no launches from later ones; with a mailto:
        // URI first, or no argument at all, the full app starts.
        if (!arguments.isEmpty() && !is_mailto(arguments.front()))
            return create_viewer_widget(context);
        auto app = create_root_widget(context);
        start_automation(*app);
        start_search_provider(*app, raise_main_window);
        start_new_mail_notifier(*app, raise_main_window);
        serve_launcher(*app);
        open_arguments(*app, arguments);
        return host::launch::WidgetBox(std::move(app));
    };
    callbacks.hand_off = [](const host::launch::LaunchContext& context) {
        return hand_off_to_running_instance(context.arguments);
    };
    callbacks.create_scene_widget = [](const host::launch::LaunchContext& context) {
        auto app = create_scene_widget(context);
        start_automation(*app);
        start_search_provider(*app, raise_main_window);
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
