#pragma once

// New mail on the desktop: a notification through the session bus's
// org.freedesktop.Notifications service. Each new one replaces the previous
// notification of ours; clicking it opens the newest message. Calls are
// asynchronous, so the window never waits for the bus, and a desktop without
// the service only loses the notifications (logged once).

#include <QDBusConnection>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/desktop/new_mail.h"

namespace mail {

class MailApp;

inline constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

class NewMailNotifier : public QObject {
    Q_OBJECT

  public:
    // `open` shows a message (and brings the window forward); `window_active`
    // says whether the person is looking at the window right now.
    NewMailNotifier(std::function<void(const MessageId&)> open, std::function<bool()> window_active,
                    QDBusConnection connection = QDBusConnection::sessionBus());

    // Raises or replaces the notification, unless `inbox_in_view` and the
    // window is active: the person sees the message arrive.
    void announce(const NewMailNotice& notice, bool inbox_in_view);

  private slots:
    void action_invoked(uint id, const QString& action_key);
    void notification_closed(uint id, uint reason);

  private:
    void subscribe();

    std::function<void(const MessageId&)> open_;
    std::function<bool()> window_active_;
    QDBusConnection connection_;
    bool subscribed_ = false;
    bool unavailable_logged_ = false;
    uint shown_id_ = 0;        // the id of our latest notification; 0 before any
    bool shown_open_ = false;  // it is still on screen, so the next one replaces it
    std::optional<MessageId> shown_message_;
    std::uint64_t generation_ = 0;  // answers to older calls are stale
};

// Announces the window's new mail on the desktop; a click opens the message
// through the message's "open" action and raises the window. By default the
// window counts as active while the application is.
NewMailNotifier& start_new_mail_notifier(
    MailApp& app, std::function<void()> raise_window, std::function<bool()> window_active = {},
    QDBusConnection connection = QDBusConnection::sessionBus());

}  // namespace mail
