#pragma once

// One Mail window per session: a second `mail` started with a message file or
// a mailto: URI hands it to the running instance over the session bus and
// ends, instead of opening a second window. The running instance owns the bus
// name and serves a launcher object that takes the arguments.

#include <QObject>
#include <QStringList>
#include <functional>

#include "app/desktop/dbus_automation.h"  // kBusName, shared with the automation object
#include "host/core/result.h"

namespace mail {

inline constexpr const char* kLauncherPath = "/net/mailclient/Mail/Launcher";
inline constexpr const char* kLauncherInterface = "net.mailclient.Mail.Launcher";
// The running instance answers at once; a hung one must not keep the new
// process (and the user's click) waiting long.
inline constexpr int kHandOffTimeoutMs = 3000;
// Arguments handed over are few and short; more is not a launch.
inline constexpr int kMaxHandOffArguments = 16;
inline constexpr qsizetype kMaxHandOffArgumentChars = 2 * 1024 * 1024;

// The launcher object of the running instance: Open(as arguments).
class LauncherService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.mailclient.Mail.Launcher")

  public:
    explicit LauncherService(std::function<void(const QStringList&)> open)
        : open_(std::move(open)) {}

  public Q_SLOTS:
    // Opens a message file or a mailto: URI, or just raises the window.
    void Open(const QStringList& arguments);

  private:
    std::function<void(const QStringList&)> open_;
};

// In a new process: when another process owns the bus name, hands it the
// arguments and answers true. False (start normally) without a session bus,
// without a running instance, or when the hand-off fails.
bool hand_off_to_running_instance(const QStringList& arguments);

// In the running instance: owns the bus name and serves the launcher. Claiming
// the name or the path again from this same process succeeds (the automation
// object registers the same name).
host::Status register_launcher(LauncherService& service);

}  // namespace mail
