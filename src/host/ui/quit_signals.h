#pragma once

#include <QObject>

class QSocketNotifier;

namespace host {

// Turns SIGTERM and SIGINT into a quit of the running event loop, so that the
// program ends the ordinary way: windows close, widgets are dropped and every
// clean-up (temporary folders, the engine thread, the document) runs. A second
// signal while the loop is winding down ends the process at once, as the
// default action would. One instance per process, alive while the loop runs.
class QuitOnSignals : public QObject {
  public:
    QuitOnSignals();
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // Whether the handlers are in place (a socket pair could be made).
    bool active() const { return notifier_ != nullptr; }

  private:
    void quit_requested();
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace host
