/*
 * Asks the user where to save a file, through the portal when the session bus is connected and
 * through a QFileDialog otherwise or when the portal turns out to be unavailable. The picker
 * remembers the open request or dialog so that stop() can dismiss it, and it stops the previous
 * one before each save. Stopping drops the callback unanswered.
 */
#include "app/desktop/save_picker.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include "app/desktop/portal_request.h"

namespace mail {

namespace {

using Done = std::function<void(SavePickResult)>;

// The dialog deletes itself on closing, so the caller must hold the returned pointer weakly.
QFileDialog* save_with_dialog(const SavePickRequest& request, Done done) {
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Unlike ExistingFile, this accepts a name that does not exist yet.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, request.accept_label);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    dialog->selectFile(request.suggested_name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by both handlers and emptied by the first, so the finished signal that follows a pick
    // does not add a Cancelled.
    auto shared = std::make_shared<Done>(std::move(done));
    auto deliver = [shared](SavePickResult result) {
        if (*shared) std::exchange(*shared, nullptr)(std::move(result));
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [deliver](const QString& path) {
        deliver({SavePickResult::Kind::Chosen, path, {}});
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [deliver](int) {
        deliver({SavePickResult::Kind::Cancelled, {}, {}});
    });
    dialog->open();  // not exec(): the window keeps running
    return dialog;
}

SavePickResult portal_result(const PortalAnswer& answer) {
    switch (answer.kind) {
        case PortalAnswer::Kind::Chosen:
            if (answer.url.isLocalFile())
                return {SavePickResult::Kind::Chosen, answer.url.toLocalFile(), {}};
            return {SavePickResult::Kind::Failed, {}, "the portal returned no local file"};
        case PortalAnswer::Kind::Cancelled:
            return {SavePickResult::Kind::Cancelled, {}, {}};
        case PortalAnswer::Kind::Ended:
        // save() handles Unavailable itself by showing the dialog, so in practice Ended is what
        // becomes Stopped.
        case PortalAnswer::Kind::Unavailable:
            break;
    }
    return {SavePickResult::Kind::Stopped, {}, {}};
}

class DesktopSavePicker : public SavePicker {
  public:
    // The portal callback captures this; stopping here clears it, so it cannot run on a destroyed
    // picker.
    ~DesktopSavePicker() override { stop(); }

    void save(const SavePickRequest& request, Done done) override {
        stop();
        if (!portal_bus_connected()) {
            dialog_ = save_with_dialog(request, std::move(done));
            return;
        }
        const QVariantMap options{{"accept_label", request.accept_label},
                                  {"modal", true},
                                  {"current_name", request.suggested_name}};
        // The request is captured by copy because the fallback dialog may need its title, label
        // and suggested name after save() has returned.
        portal_ = PortalRequest::start(
            "SaveFile", request.title, options,
            [this, request, done = std::move(done)](PortalAnswer answer) mutable {
                if (answer.kind == PortalAnswer::Kind::Unavailable)
                    dialog_ = save_with_dialog(request, std::move(done));  // no portal here
                else
                    done(portal_result(answer));
            });
    }

    void stop() override {
        if (portal_) portal_->close();
        if (dialog_) {
            // Must precede close(), whose finished signal would otherwise deliver Cancelled to a
            // caller that has already moved on.
            dialog_->disconnect();  // its answer is no longer wanted
            dialog_->close();
        }
    }

  private:
    // Both objects delete themselves, and these pointers then turn null, which is how stop() knows
    // there is nothing left to dismiss.
    QPointer<PortalRequest> portal_;
    QPointer<QFileDialog> dialog_;
};

}  // namespace

std::unique_ptr<SavePicker> make_desktop_save_picker() {
    return std::make_unique<DesktopSavePicker>();
}

}  // namespace mail
