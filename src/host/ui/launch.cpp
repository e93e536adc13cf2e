#include "host/ui/launch.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QImageWriter>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cstdio>

#include "host/core/actions/action.h"
#include "host/core/document/crdt.h"
#include "host/core/log.h"
#include "host/ui/quit_signals.h"
#include "host/ui/window.h"

namespace host::launch {

namespace {

void fail(const QString& message) {
    std::fprintf(stderr, "mail: %s\n", message.toLocal8Bit().constData());
}

QString usage(const LaunchDescriptor& descriptor, const QCommandLineParser& parser) {
    QString text = parser.helpText().replace(QRegularExpression("^Usage: \\S+"), "Usage: mail");
    text += "\nScenes (demonstration states on the built-in sample mailbox):\n";
    QString line = " ";
    for (const QString& name : descriptor.scene_names) {
        if (line.size() + name.size() > 78) {
            text += line + '\n';
            line = " ";
        }
        line += ' ' + name;
    }
    return text + line + '\n';
}

QSize window_size(const LaunchDescriptor& descriptor, const LaunchContext& context) {
    const auto& size_of = descriptor.callbacks.scene_window_size;
    QSize size = size_of ? size_of(context) : QSize(1280, 800);
    return size.isValid() ? size : QSize(1280, 800);
}

// The dark theme at the user's text scale: MAIL_TEXT_SCALE (0.5 to 4), else 1.
Theme user_theme() {
    Theme theme = Theme::dark();
    bool ok = false;
    const double scale = qEnvironmentVariable("MAIL_TEXT_SCALE").toDouble(&ok);
    if (ok && scale > 0) theme.type.scale = std::clamp(scale, 0.5, 4.0);
    return theme;
}

int save_screenshot(Widget& root, crdt::Document* document, const QSize& size,
                    const QString& path) {
    const QImage frame = render_settled_frame(root, document, size, user_theme());
    QImageWriter writer(path, "png");
    if (!writer.write(frame)) {
        fail(QString("could not write %1: %2").arg(path, writer.errorString()));
        return 1;
    }
    return 0;
}

}  // namespace

int run_or_exit(const LaunchDescriptor& descriptor, int argc, char** argv) {
    // The command line is read before Qt starts, so --help and mistakes are
    // answered even where no display exists.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription("Mail, a desktop e-mail client.");
    const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
    const QCommandLineOption scene("scene", "Start in the named demonstration scene.", "name");
    const QCommandLineOption screenshot(
        "screenshot", "Render the first complete frame to a PNG file and exit.", "file");
    parser.addOption(help);
    parser.addOption(scene);
    parser.addOption(screenshot);
    parser.addPositionalArgument("files", "Files to open.", "[files...]");
    if (!parser.parse(arguments)) {
        fail(parser.errorText() + " (see --help)");
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(usage(descriptor, parser).toLocal8Bit().constData(), stdout);
        return 0;
    }

    // A screenshot needs no display: choose the offscreen platform before Qt
    // looks for one, whatever the caller's environment says.
    if (parser.isSet(screenshot)) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName("Mail");
    QApplication::setDesktopFileName(descriptor.app_id);

    LaunchContext context;
    if (parser.isSet(scene)) context.scene = parser.value(scene);
    context.arguments = parser.positionalArguments();

    actions::ActionRegistry registry;
    App app(registry);
    if (descriptor.callbacks.configure_app) descriptor.callbacks.configure_app(app);

    if (!context.scene && descriptor.callbacks.hand_off && descriptor.callbacks.hand_off(context))
        return 0;

    // Scenes run on sample data with a document that lives in memory only, so
    // they never touch the user's.
    DocumentBox document;
    // Opening a file is a look at that file only: nothing of the user's is
    // touched. A URI of a scheme the application handles opens the window.
    const bool opens_uri =
        !context.arguments.isEmpty() &&
        descriptor.url_schemes.contains(QUrl(context.arguments.front()).scheme().toLower());
    if (context.scene || (!context.arguments.isEmpty() && !opens_uri)) {
        document = std::make_shared<crdt::Document>();
    } else if (descriptor.persistence) {
        auto opened = descriptor.persistence(descriptor.app_id);
        if (!opened) {
            fail(opened.error());
            return 1;
        }
        document = std::move(opened).value();
    }

    WidgetBox root;
    QString failure = "the application built no window";
    if (context.scene && descriptor.callbacks.create_scene_widget) {
        root = descriptor.callbacks.create_scene_widget(context);
    } else if (descriptor.callbacks.create_root_widget) {
        StartupContext startup{document.get(), context, {}};
        root = descriptor.callbacks.create_root_widget(startup);
        if (!startup.failure.isEmpty()) failure = startup.failure;
    }
    if (!root) {
        fail(failure);
        return 1;
    }

    const QSize size = window_size(descriptor, context);
    if (parser.isSet(screenshot))
        return save_screenshot(*root, document.get(), size, parser.value(screenshot));

    // Declared before the window so that the window (and with it the root
    // widget's clean-up) goes first when a signal ends the loop.
    QuitOnSignals quit_on_signals;
    HostWindow window(std::move(root), document.get(), user_theme());
    window.setWindowTitle(app.window_title());
    window.resize(size);
    window.setMinimumSize(360, 420);
    window.show();
    log::info("window shown", {{"width", size.width()}, {"height", size.height()}});
    return application.exec();
}

}  // namespace host::launch
