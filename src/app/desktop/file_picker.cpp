/*
 * Asks the user for one existing file, through the desktop portal when the session bus is
 * connected and through a QFileDialog otherwise. A portal request that comes back as unavailable
 * also ends up in the dialog, with the same callback handed on. Nothing blocks: open() returns at
 * once and the result arrives through the callback.
 */
#include "app/desktop/file_picker.h"

#include <QFileDialog>
#include <QObject>

#include "app/desktop/portal_request.h"

namespace mail {

namespace {

void open_with_dialog(const PickRequest& request, std::function<void(PickResult)> done) {
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, request.accept_label);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The handlers below share one callback. The first to deliver empties it before calling it, so
    // later signals, even ones raised from inside the callback, find nothing to call.
    auto shared = std::make_shared<std::function<void(PickResult)>>(std::move(done));
    auto deliver = [shared](PickResult result) {
        if (*shared) std::exchange(*shared, nullptr)(std::move(result));
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [deliver](const QString& path) {
        deliver({PickResult::Kind::Opened, path, {}});
    });
    // Also fires after a successful pick; fileSelected has used up the callback by then, so
    // Cancelled gets through just for a dismissed dialog.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [deliver](int) {
        deliver({PickResult::Kind::Cancelled, {}, {}});
    });
    // Covers a dialog destroyed before either signal above delivered.
    QObject::connect(dialog, &QObject::destroyed, [deliver] {
        deliver({PickResult::Kind::Disconnected, {}, {}});
    });
    dialog->open();  // not exec(): the window keeps running
}

void answer_open(const PickRequest& request, std::function<void(PickResult)> done,
                 PortalAnswer answer) {
    switch (answer.kind) {
        case PortalAnswer::Kind::Chosen:
            if (answer.url.isLocalFile())
                done({PickResult::Kind::Opened, answer.url.toLocalFile(), {}});
            else
                done({PickResult::Kind::Failed, {}, "the portal returned no local file"});
            return;
        case PortalAnswer::Kind::Cancelled:
            done({PickResult::Kind::Cancelled, {}, {}});
            return;
        case PortalAnswer::Kind::Ended:
            done({PickResult::Kind::Disconnected, {}, {}});
            return;
        case PortalAnswer::Kind::Unavailable:
            // No portal here: the toolkit's own dialog instead.
            open_with_dialog(request, std::move(done));
            return;
    }
}

class DesktopFilePicker : public FilePicker {
  public:
    void open(const PickRequest& request, std::function<void(PickResult)> done) override {
        if (!portal_bus_connected()) {
            open_with_dialog(request, std::move(done));
            return;
        }
        const QVariantMap options{
            {"accept_label", request.accept_label}, {"modal", true}, {"multiple", false}};
        // The answer comes after open() has returned, so the lambda keeps its own copy of the
        // request for a fallback dialog. It does not capture this, so the picker need not outlive
        // the request.
        PortalRequest::start("OpenFile", request.title, options,
                             [request, done = std::move(done)](PortalAnswer answer) mutable {
                                 answer_open(request, std::move(done), std::move(answer));
                             });
    }
};

}  // namespace

std::unique_ptr<FilePicker> make_desktop_file_picker() {
    return std::make_unique<DesktopFilePicker>();
}

}  // namespace mail
