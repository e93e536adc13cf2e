#pragma once

// Picking a file to attach: the XDG Desktop Portal's FileChooser over D-Bus
// when a portal answers (sandboxed or not, it is the desktop's own dialog),
// otherwise Qt's file dialog. Both run asynchronously on the UI thread and
// deliver exactly one result; the window never waits for them.

#include <QString>
#include <functional>
#include <memory>

namespace mail {

struct PickResult {
    enum class Kind { Opened, Cancelled, Disconnected, Failed };
    Kind kind = Kind::Cancelled;
    QString path;   // Opened: a local path to open
    QString error;  // Failed
};

struct PickRequest {
    QString title;
    QString accept_label;
};

class FilePicker {
  public:
    virtual ~FilePicker() = default;
    // Shows the picker; `done` is called once, later, on the UI thread.
    virtual void open(const PickRequest& request, std::function<void(PickResult)> done) = 0;
};

// The portal with the Qt dialog as its fallback.
std::unique_ptr<FilePicker> make_desktop_file_picker();

}  // namespace mail
