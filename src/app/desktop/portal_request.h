#pragma once

// One call to the XDG Desktop Portal's FileChooser (OpenFile or SaveFile) over
// the session bus. The call answers with a request object whose Response
// signal carries the outcome; nothing here waits for it.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>

class QDBusPendingCallWatcher;

namespace mail {

struct PortalAnswer {
    // Chosen: the user picked `url`. Cancelled: the user dismissed the dialog.
    // Ended: the dialog or the portal went away without a choice. Unavailable:
    // no portal answered the call (`error`); a toolkit dialog should stand in.
    enum class Kind { Chosen, Cancelled, Ended, Unavailable };
    Kind kind = Kind::Ended;
    QUrl url;
    QString error;
};

class PortalRequest : public QObject {
    Q_OBJECT
  public:
    // Calls `method` with the title and options (a handle token is added);
    // `done` is called once, later, on this thread. The request deletes itself
    // after answering.
    static PortalRequest* start(const QString& method, const QString& title, QVariantMap options,
                                std::function<void(PortalAnswer)> done);
    // Asks the portal to dismiss the dialog; `done` is not called any more.
    void close();

  public Q_SLOTS:
    void response(uint code, const QVariantMap& results);

  private:
    explicit PortalRequest(std::function<void(PortalAnswer)> done) : done_(std::move(done)) {}
    void call(const QString& method, const QString& title, QVariantMap options);
    void called(QDBusPendingCallWatcher* watcher);
    void answer(PortalAnswer answer);

    std::function<void(PortalAnswer)> done_;
    QString handle_;  // the request object's path, known before the call returns
};

// Whether a session bus is there to ask; without one the toolkit dialog is used at once.
bool portal_bus_connected();

}  // namespace mail
