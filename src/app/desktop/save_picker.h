#pragma once

// Picking where to save a file: the XDG Desktop Portal's FileChooser SaveFile
// over D-Bus when a portal answers, otherwise Qt's save dialog. Like the open
// picker beside it, it runs asynchronously on the UI thread and delivers at
// most one result; the window never waits for it.

#include <QString>
#include <functional>
#include <memory>

namespace mail {

struct SavePickResult {
    // Chosen: `path` is where to write. Cancelled: the user dismissed the
    // dialog. Stopped: the dialog went away without an answer. Failed: the
    // picker could not be shown (`error`).
    enum class Kind { Chosen, Cancelled, Stopped, Failed };
    Kind kind = Kind::Cancelled;
    QString path;
    QString error;
};

struct SavePickRequest {
    QString title;
    QString accept_label;
    QString suggested_name;
};

class SavePicker {
  public:
    virtual ~SavePicker() = default;
    // Shows the dialog; `done` is called at most once, later, on the UI thread.
    // A picker that drops `done` unanswered has stopped.
    virtual void save(const SavePickRequest& request, std::function<void(SavePickResult)> done) = 0;
    // Dismisses the open dialog, if any; its `done` is then dropped unanswered.
    virtual void stop() {}
};

// The portal with the Qt dialog as its fallback.
std::unique_ptr<SavePicker> make_desktop_save_picker();

}  // namespace mail
