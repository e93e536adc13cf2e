/*
 * Passes a launch between two processes over the session bus: the new one calls Open on the owner
 * of the name, and the owner forwards the arguments to its callback. A new process must try the
 * hand-off before it registers the launcher, or it would find itself as the running instance.
 */
#include "app/desktop/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "host/core/log.h"

namespace mail {

void LauncherService::Open(const QStringList& arguments) {
    // Cut on the receiving side, whatever the caller sent: of 20 arguments the first 16 pass, and
    // a string over the limit is shortened, not refused.
    QStringList bounded;
    for (const QString& argument : arguments.mid(0, kMaxHandOffArguments))
        bounded.append(argument.left(kMaxHandOffArgumentChars));
    host::log::info("launch handed over", {{"arguments", int(bounded.size())}});
    if (open_) open_(bounded);
}

bool hand_off_to_running_instance(const QStringList& arguments) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusConnectionInterface* names = bus.interface();
    if (!names || !names->isServiceRegistered(kBusName).value()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kBusName, kLauncherPath, kLauncherInterface, "Open");
    call << arguments;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kHandOffTimeoutMs);
    // A timeout also arrives as an error message, so a hung owner costs the new process up to 3000
    // ms before it starts normally.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        host::log::warn("running instance did not take the launch",
                        {{"error", reply.errorMessage()}});
        return false;
    }
    return true;
}

host::Status register_launcher(LauncherService& service) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return host::Error{"the session bus is not available"};
    QDBusConnectionInterface* names = bus.interface();
    const bool ours = names && names->serviceOwner(kBusName).value() == bus.baseService();
    if (!ours && !bus.registerService(kBusName))
        return host::Error{"could not claim " + QString(kBusName) + ": " +
                           bus.lastError().message()};
    // The same object already at the path counts as success; another object there makes
    // registerObject fail.
    if (bus.objectRegisteredAt(kLauncherPath) == &service) return host::ok_status();
    if (!bus.registerObject(kLauncherPath, &service, QDBusConnection::ExportAllSlots))
        return host::Error{"could not serve " + QString(kLauncherPath)};
    return host::ok_status();
}

}  // namespace mail
