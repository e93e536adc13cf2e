/*
 * Runs one FileChooser call on the desktop portal and reports its outcome through a callback.
 * call() subscribes to the request's Response signal, watches for the portal leaving the bus, then
 * sends the call. A Response, a failed call and a vanished portal all end in answer(), which lets
 * the first one through and schedules the object's deletion. close() ends the request without an
 * answer.
 */
#include "app/desktop/portal_request.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QUuid>

#include "host/core/log.h"

namespace mail {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// The portal answers Response with 0 (chosen), 1 (cancelled) or 2 (other end).
constexpr uint kResponseChosen = 0;
constexpr uint kResponseCancelled = 1;

}  // namespace

bool portal_bus_connected() {
    return QDBusConnection::sessionBus().isConnected();
}

// The request has no parent and deletes itself, so a caller that keeps the pointer needs a
// QPointer.
PortalRequest* PortalRequest::start(const QString& method, const QString& title,
                                    QVariantMap options, std::function<void(PortalAnswer)> done) {
    auto* request = new PortalRequest(std::move(done));
    request->call(method, title, std::move(options));
    return request;
}

void PortalRequest::call(const QString& method, const QString& title, QVariantMap options) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The handle token lets us subscribe before the call returns, so a fast
    // answer cannot be missed.
    const QString token = "mail" + QUuid::createUuid().toString(QUuid::Id128);
    // The portal derives the request path from the caller's unique name without its colon and with
    // dots as underscores: ":1.42" gives ".../request/1_42/" followed by the token. The path built
    // here has to match that, or Response never reaches us.
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    handle_ = QString("%1/request/%2/%3").arg(kPortalPath, sender, token);
    bus.connect(kPortalService, handle_, kRequest, "Response", this,
                SLOT(response(uint, QVariantMap)));
    // A portal that exits mid-dialog never answers; its leaving the bus ends the request.
    auto* watcher = new QDBusServiceWatcher(kPortalService, bus,
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        answer({PortalAnswer::Kind::Ended, {}, {}});
    });
    options.insert("handle_token", token);
    QDBusMessage message =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kFileChooser, method);
    // The empty first argument is the parent window: the dialog is tied to none.
    message << QString() << title << options;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, &PortalRequest::called);
}

void PortalRequest::called(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    // The returned path is not needed, since handle_ was worked out beforehand.
    if (!reply.isError()) return;  // the answer comes with Response
    host::log::info("file chooser portal unavailable", {{"error", reply.error().message()}});
    answer({PortalAnswer::Kind::Unavailable, {}, reply.error().message()});
}

void PortalRequest::response(uint code, const QVariantMap& results) {
    PortalAnswer result;
    if (code == kResponseChosen) {
        result.kind = PortalAnswer::Kind::Chosen;
        // An empty or missing list yields an empty URL, which is not a local file, so both pickers
        // report it as Failed.
        result.url = QUrl(results.value("uris").toStringList().value(0));
    } else if (code == kResponseCancelled) {
        result.kind = PortalAnswer::Kind::Cancelled;
    }
    // Any other code leaves the default kind, Ended.
    answer(std::move(result));
}

// The callback is emptied before it runs, so a second outcome before the deferred deletion, such
// as the portal exiting right after its Response, is dropped.
void PortalRequest::answer(PortalAnswer answer) {
    if (done_) std::exchange(done_, nullptr)(std::move(answer));
    deleteLater();
}

void PortalRequest::close() {
    // Dropped first, so a Response already on its way finds no callback.
    done_ = nullptr;
    QDBusMessage message =
        QDBusMessage::createMethodCall(kPortalService, handle_, kRequest, "Close");
    QDBusConnection::sessionBus().asyncCall(message);
    deleteLater();
}

}  // namespace mail
