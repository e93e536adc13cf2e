/*
 * Shows new mail as a desktop notification and opens the message when it is clicked. announce()
 * sends an asynchronous Notify call and, when the reply arrives, records the notification's id and
 * message; the two signal handlers compare against that record to recognise our notification.
 * start_new_mail_notifier connects this to the app, feeding it notices and turning a click into
 * the message's "open" action.
 */
#include "app/desktop/new_mail_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <utility>

#include "app/mail_app.h"
#include "host/core/log.h"
#include "host/core/paths.h"

namespace mail {

namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";
// The desktop file and its icon are both named after the application id.
constexpr const char* kAppIcon = host::kAppId;
// In the notification protocol this key stands for a click on the notification itself rather than
// on a separate button.
constexpr const char* kDefaultAction = "default";

}  // namespace

NewMailNotifier::NewMailNotifier(std::function<void(const MessageId&)> open,
                                 std::function<bool()> window_active, QDBusConnection connection)
    : open_(std::move(open)),
      window_active_(std::move(window_active)),
      connection_(std::move(connection)) {}

// Called by each announce() that gets as far as sending; the flag makes it a no-op once both
// signals are connected.
void NewMailNotifier::subscribe() {
    if (subscribed_) return;
    // Signals are matched on the well-known name, so a service that starts
    // later (or restarts) still reaches us.
    subscribed_ =
        connection_.connect(kNotificationsService, kNotificationsPath, kInterface, "ActionInvoked",
                            this, SLOT(action_invoked(uint, QString))) &&
        connection_.connect(kNotificationsService, kNotificationsPath, kInterface,
                            "NotificationClosed", this, SLOT(notification_closed(uint, uint)));
}

// Gives up quietly when there is nothing to tell, when the inbox is in view in an active window,
// or when there is no bus. The missing bus and a failed Notify share one flag, so the log gets a
// single line however many notices follow.
void NewMailNotifier::announce(const NewMailNotice& notice, bool inbox_in_view) {
    if (notice.count <= 0) return;
    if (inbox_in_view && window_active_ && window_active_()) return;
    if (!connection_.isConnected()) {
        if (!std::exchange(unavailable_logged_, true))
            host::log::info("new mail notifications are not available",
                            {{"error", "no session bus"}});
        return;
    }
    // Subscribing before the call goes out means a quick click cannot come before we listen.
    subscribe();
    const NoticeTexts texts = notice_texts(notice);
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                       kInterface, "Notify");
    const QVariantMap hints{{"desktop-entry", QString(kAppIcon)},
                            {"category", QString("email.arrived")}};
    // The argument types must match Notify's D-Bus signature, hence 0u and int(-1). An id of 0
    // asks for a new notification, a non-zero one replaces that notification in place; -1 leaves
    // the display time to the server. Actions are listed as pairs of key and label.
    call << QString(kAppName) << (shown_open_ ? shown_id_ : 0u) << QString(kAppIcon)
         << texts.summary << texts.body << QStringList{kDefaultAction, "Open"} << hints << int(-1);
    // Ties the reply to its call. If a second notice goes out while the first is unanswered,
    // generation_ is 2 when the reply for 1 arrives, and that reply is ignored instead of
    // overwriting the record.
    const std::uint64_t generation = ++generation_;
    const MessageId message = notice.newest;
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, generation, message] {
                watcher->deleteLater();
                QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    // The subject and sender stay out of the log: only the bus's error.
                    if (!std::exchange(unavailable_logged_, true))
                        host::log::info("new mail notifications are not available",
                                        {{"error", reply.error().name()}});
                    return;
                }
                if (generation != generation_) return;  // a newer one replaced it
                shown_id_ = reply.value();
                shown_open_ = true;
                shown_message_ = message;
            });
}

// The service's signals can also concern other programs' notifications, so only the recorded id
// counts. The test for 0 matters before the first reply, when shown_id_ is still 0.
void NewMailNotifier::action_invoked(uint id, const QString& action_key) {
    if (id == 0 || id != shown_id_ || action_key != kDefaultAction || !shown_message_) return;
    if (open_) open_(*shown_message_);
}

// The reason does not matter: once closed, the next announce() sends 0 and gets a fresh
// notification.
void NewMailNotifier::notification_closed(uint id, uint) {
    // Servers may send the click after the close, so the id still answers
    // ActionInvoked; only the next notification no longer replaces it.
    if (id == shown_id_) shown_open_ = false;
}

NewMailNotifier& start_new_mail_notifier(MailApp& app, std::function<void()> raise_window,
                                         std::function<bool()> window_active,
                                         QDBusConnection connection) {
    // Runs on a click, possibly long after setup, so the document is fetched anew and may be
    // absent; then nothing happens. If the action does not complete, that is logged and the window
    // is still raised.
    auto open = [&app, raise_window = std::move(raise_window)](const MessageId& id) {
        Document* doc = app.document();
        if (!doc) return;
        const std::string address = ("mail.message:" + message_key(id)).toStdString();
        const InvocationOutcome outcome =
            app.invoke_resource_action(*doc, "notification-" + address, address, "open",
                                       host::actions::Json::object(), Origin::Outside);
        if (outcome.kind != InvocationOutcome::Kind::Completed)
            host::log::info("new mail notification could not open its message",
                            {{"error", outcome.message}});
        app.wake();
        if (raise_window) raise_window();
    };
    // Must come before window_active is moved into the notifier below.
    if (!window_active)
        window_active = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    auto notifier = std::make_shared<NewMailNotifier>(std::move(open), std::move(window_active),
                                                      std::move(connection));
    // The handler's raw pointer and the returned reference both rely on the app holding this
    // shared pointer; without it the notifier would die when this function returns.
    app.keep_alive(notifier);
    // The folder is read when a notice arrives, not at setup, so it reflects what the person is
    // viewing then.
    app.set_new_mail_handler([&app, raw = notifier.get()](const NewMailNotice& notice) {
        raw->announce(notice, app.state().folder == FolderRole::Inbox);
    });
    return *notifier;
}

}  // namespace mail
