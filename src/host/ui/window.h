#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <mutex>

#include "host/ui/theme.h"
#include "host/ui/widget.h"

namespace host {

class AccessBridge;

// Drives one root widget: runs its updates, lays it out, paints it and routes
// input to it. Idle when the widget asks for nothing: no timer runs then.
class UpdateLoop {
  public:
    UpdateLoop(Widget& root, crdt::Document* document, std::function<void()> waker = {})
        : root_(root), document_(document), waker_(std::move(waker)) {}

    // One update: sync, then layout when the widget asks (or the size changed).
    void update(const QSizeF& size);
    // When the next update is due without input; none = sleep until input.
    std::optional<Clock::duration> next_update_in() const;
    void force_layout() { layout_due_ = true; }
    void set_text_scale(qreal scale) { text_scale_ = scale; }

  private:
    Widget& root_;
    crdt::Document* document_;
    std::function<void()> waker_;
    qreal text_scale_ = 1.0;
    QSizeF laid_out_size_;
    bool layout_due_ = true;
};

// Where other threads' wake-ups go. Wakers hold it by shared pointer and may
// outlive the window: once the window detaches, a wake does nothing.
class WakeTarget {
  public:
    WakeTarget(QObject* target, std::function<void()> update)
        : target_(target), update_(std::move(update)) {}
    void wake();
    void detach();

  private:
    std::mutex mutex_;
    QObject* target_;
    std::function<void()> update_;
};

// The top-level window.
class HostWindow : public QWidget {
  public:
    HostWindow(std::unique_ptr<Widget> root, crdt::Document* document, Theme theme);
    ~HostWindow() override;

    // Safe to call from any thread: schedules an update on the UI thread.
    void wake();
    Widget& root() { return *root_; }
    // What assistive technology reads of the root widget.
    AccessBridge& access_bridge() { return *access_bridge_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // Answers for the focused text input, so input methods place their
    // candidate windows at its caret.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the widgets

  private:
    void deliver(const InputEvent& event);
    void run_update();

    std::shared_ptr<WakeTarget> wake_target_;
    std::unique_ptr<Widget> root_;
    Theme theme_;
    UpdateLoop loop_;
    QTimer timer_;
    std::unique_ptr<AccessBridge> access_bridge_;  // refers to root_: declared after it
};

// Runs the first update (and more while a transition animates, at most
// `max_updates`), then paints one frame at the given size. Needs no display.
QImage render_settled_frame(Widget& root, crdt::Document* document, const QSize& size,
                            const Theme& theme, int max_updates = 120);

}  // namespace host
