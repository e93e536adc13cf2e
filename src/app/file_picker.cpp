/*
 * Asks the user for one existing file, through the desktop portal when the session bus is
 * connected, and through Qt's own dialog when it is not or when the portal call fails. Both ways
 * run without blocking and hand the outcome to the done callback at most once: it is swapped for
 * null before it is called, so later signals find nothing to call. The picker does not own the
 * dialog or the request object; they delete themselves when finished.
 */
#include "app/file_picker.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileDialog>
#include <QObject>
#include <QUrl>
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

void open_with_dialog(const PickRequest& request, std::function<void(PickResult)> done) {
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, request.accept_label);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Three separate connections need the same callback, so it is shared; with a copy for each,
    // each of them could call it once.
    auto shared = std::make_shared<std::function<void(PickResult)>>(std::move(done));
    auto deliver = [shared](PickResult result) {
        if (*shared) std::exchange(*shared, nullptr)(std::move(result));
    };
    // One dialog can raise all three signals connected here; the first to arrive delivers and the
    // others find the callback empty. Closing without a choice gives Cancelled, and destruction
    // with no earlier signal gives Disconnected.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [deliver](const QString& path) {
        deliver({PickResult::Kind::Opened, path, {}});
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [deliver](int) {
        deliver({PickResult::Kind::Cancelled, {}, {}});
    });
    QObject::connect(dialog, &QObject::destroyed, [deliver] {
        deliver({PickResult::Kind::Disconnected, {}, {}});
    });
    dialog->open();  // not exec(): the window keeps running
}

// One portal request: the call answers with a request object whose Response
// signal carries the outcome.
class PortalRequest : public QObject {
    Q_OBJECT
  public:
    PortalRequest(std::function<void(PickResult)> done, PickRequest request)
        : done_(std::move(done)), request_(std::move(request)) {}

    void start() {
        // The handle token lets us subscribe before the call returns, so a
        // fast answer cannot be missed.
        const QString token = "mail" + QUuid::createUuid().toString(QUuid::Id128);
        // The portal builds the request path from the caller's unique name and the token: ":1.42"
        // loses its colon and becomes "1_42", so the path ends in request/1_42/ and the token. If
        // the two sides built different paths, the Response signal would not reach this object.
        QString sender = QDBusConnection::sessionBus().baseService().mid(1);
        sender.replace('.', '_');
        const QString expected =
            QString("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        QDBusConnection::sessionBus().connect(kPortalService, expected, kRequest, "Response", this,
                                              SLOT(response(uint, QVariantMap)));
        QDBusMessage call =
            QDBusMessage::createMethodCall(kPortalService, kPortalPath, kFileChooser, "OpenFile");
        QVariantMap options{{"handle_token", token},
                            {"accept_label", request_.accept_label},
                            {"modal", true},
                            {"multiple", false}};
        call << QString() << request_.title << options;
        auto* watcher =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    QDBusPendingReply<QDBusObjectPath> reply = *w;
                    if (reply.isError()) {
                        // No portal here: the toolkit's own dialog instead.
                        host::log::info("file chooser portal unavailable",
                                        {{"error", reply.error().message()}});
                        // The callback moves on to the dialog, so this request can be deleted
                        // without answering, and a Response that still came in would deliver
                        // nothing.
                        open_with_dialog(request_, std::exchange(done_, nullptr));
                        deleteLater();
                    }
                });
    }

  public Q_SLOTS:
    void response(uint code, const QVariantMap& results) {
        PickResult result;
        if (code == kResponseChosen) {
            const QStringList uris = results.value("uris").toStringList();
            // value(0) gives an empty string for an empty list, so a chosen answer without any URI
            // becomes a URL that is not a local file and is reported as Failed, like a remote one.
            const QUrl url(uris.value(0));
            result =
                url.isLocalFile()
                    ? PickResult{PickResult::Kind::Opened, url.toLocalFile(), {}}
                    : PickResult{PickResult::Kind::Failed, {}, "the portal returned no local file"};
        } else if (code == kResponseCancelled) {
            result.kind = PickResult::Kind::Cancelled;
        } else {
            result.kind = PickResult::Kind::Disconnected;
        }
        if (done_) std::exchange(done_, nullptr)(std::move(result));
        deleteLater();
    }

  private:
    std::function<void(PickResult)> done_;
    PickRequest request_;
};

// Holds no state of its own, so several open calls can run at the same time, each with its own
// dialog or request.
class DesktopFilePicker : public FilePicker {
  public:
    void open(const PickRequest& request, std::function<void(PickResult)> done) override {
        if (!QDBusConnection::sessionBus().isConnected()) {
            open_with_dialog(request, std::move(done));
            return;
        }
        (new PortalRequest(std::move(done), request))->start();
    }
};

}  // namespace

std::unique_ptr<FilePicker> make_desktop_file_picker() {
    return std::make_unique<DesktopFilePicker>();
}

}  // namespace mail

#include "file_picker.moc"
