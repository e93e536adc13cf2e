#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "host/core/result.h"
#include "host/ui/app.h"
#include "host/ui/widget.h"

namespace host::launch {

// What the launcher knows about this start: the scene asked for on the command
// line (none for a normal start) and the remaining arguments.
struct LaunchContext {
    std::optional<QString> scene;
    QStringList arguments;
};

// Given to the normal root widget: the application's persisted document, when
// the application asked for one and it opened.
struct StartupContext {
    crdt::Document* document = nullptr;
    LaunchContext launch;
    // Set by a root-widget callback that builds nothing, to say why.
    QString failure;
};

using WidgetBox = std::unique_ptr<Widget>;
using DocumentBox = std::shared_ptr<crdt::Document>;
using PersistenceOpener = std::function<Result<DocumentBox>(const QString& app_id)>;

// The optional callbacks, in slot order. Unset slots keep the host's default.
struct Callbacks {
    std::function<WidgetBox(StartupContext&)> create_root_widget;
    std::function<WidgetBox(const LaunchContext&)> create_scene_widget;
    std::function<void(App&)> configure_app;
    std::function<QSize(const LaunchContext&)> scene_window_size;
    // Whether the application can draw a complete first frame without input
    // (needed for --screenshot).
    std::function<bool()> renders_headless;
    std::function<void(const QString& path)> open_file;
    std::function<void(const QString& url)> open_url;
    std::function<void()> suspended;
    std::function<void()> resumed;
    std::function<bool()> quit_requested;
    std::function<void()> theme_changed;
    std::function<void(qreal scale)> text_scale_changed;
    std::function<void(const QStringList& paths)> files_dropped;
    std::function<void(const QString& id)> notification_activated;
    // Asked before any window is built (not for scenes): true when another
    // running instance took the arguments, and this process ends at once.
    std::function<bool(const LaunchContext&)> hand_off;
};

struct LaunchDescriptor {
    QString app_id;
    QStringList font_files;     // extra fonts to load
    QStringList url_schemes;    // schemes the application handles (a URI argument opens the
                                // normal window, not a file view)
    QStringList mime_types;     // file types it opens
    QStringList resource_dirs;  // extra resource folders
    QStringList scene_names;    // accepted by --scene, in the order --help lists them
    Callbacks callbacks;
    PersistenceOpener persistence;  // opens the application's document; may be empty
    bool accessibility = true;      // describe the window to assistive technology
    bool single_instance = false;   // refuse a second running instance
    bool remember_window_size = true;
    bool smooth_scrolling = true;
};

// Parses the command line, builds the window and runs the event loop; returns
// the process's exit status. Failures before the window exists end the process
// with a message on standard error and status 1.
int run_or_exit(const LaunchDescriptor& descriptor, int argc, char** argv);

}  // namespace host::launch
