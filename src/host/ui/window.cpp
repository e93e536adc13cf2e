#include "host/ui/window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>

#include "host/core/log.h"
#include "host/ui/access/accessibility_bridge.h"
#include "host/ui/canvas.h"
#include "host/ui/input_method.h"
#include "host/ui/widgets/text_input.h"

namespace host {

namespace {

// The longest the loop sleeps before a timed wake; keeps a far-off wake time
// from overflowing the timer.
constexpr auto kLongestSleep = std::chrono::hours(1);
constexpr auto kFrame = std::chrono::milliseconds(16);
// An update or a paint that holds the window longer is logged with its
// length, so a benchmark can report the longest (bench/app/start_with_cache.sh).
constexpr auto kSlowStep = std::chrono::milliseconds(40);

// Logs what took longer than kSlowStep since started.
void note_if_slow(const char* step, Clock::time_point started) {
    const auto took = Clock::now() - started;
    if (took < kSlowStep) return;
    host::log::info(
        "slow window step",
        {{"step", step},
         {"ms", qint64(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())}});
}

PointerEvent pointer(PointerEvent::Kind kind, const QMouseEvent* event, int clicks = 1) {
    PointerEvent out;
    out.kind = kind;
    out.position = event->position();
    out.button = event->button();
    out.modifiers = event->modifiers();
    out.clicks = clicks;
    return out;
}

}  // namespace

void UpdateLoop::update(const QSizeF& size) {
    UpdateContext context{document_, Clock::now(), waker_, text_scale_};
    root_.sync(context);
    if (layout_due_ || size != laid_out_size_ || root_.needs_refresh()) {
        root_.measure(size);
        root_.apply_layout(QRectF(QPointF(0, 0), size));
        root_.refresh_done();
        laid_out_size_ = size;
        layout_due_ = false;
    }
}

std::optional<Clock::duration> UpdateLoop::next_update_in() const {
    if (root_.needs_idle_sync() || root_.needs_animation_frame() || root_.needs_refresh())
        return kFrame;
    if (auto wake = root_.next_wake()) {
        const auto wait = *wake - Clock::now();
        return std::clamp<Clock::duration>(wait, Clock::duration::zero(), kLongestSleep);
    }
    return std::nullopt;
}

void WakeTarget::wake() {
    std::lock_guard lock(mutex_);
    if (!target_) return;
    // Posting is thread-safe while the target lives, and detach() waits for us.
    QMetaObject::invokeMethod(target_, update_, Qt::QueuedConnection);
}

void WakeTarget::detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}

HostWindow::HostWindow(std::unique_ptr<Widget> root, crdt::Document* document, Theme theme)
    : wake_target_(std::make_shared<WakeTarget>(this, [this] { run_update(); })),
      root_(std::move(root)),
      theme_(std::move(theme)),
      loop_(*root_, document, [target = wake_target_] { target->wake(); }) {
    loop_.set_text_scale(theme_.type.scale);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // An action from assistive technology is followed by an update, as input is.
    access_bridge_ = std::make_unique<AccessBridge>(*this, *root_, [this] {
        QMetaObject::invokeMethod(
            this, [this] { run_update(); }, Qt::QueuedConnection);
    });
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { run_update(); });
    QMetaObject::invokeMethod(
        this, [this] { run_update(); }, Qt::QueuedConnection);
}

HostWindow::~HostWindow() {
    // Wakers on other threads may outlive the window; from now on they do nothing.
    wake_target_->detach();
    access_bridge_.reset();
}

void HostWindow::wake() {
    wake_target_->wake();
}

void HostWindow::run_update() {
    const auto started = Clock::now();
    loop_.update(size());
    note_if_slow("update", started);
    update();
    // The tree is mirrored only while something listens; building it costs
    // nothing otherwise.
    if (QAccessible::isActive()) access_bridge_->refresh();
    if (auto wait = loop_.next_update_in()) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*wait).count();
        timer_.start(int(std::max<long long>(0, ms)));
    } else {
        timer_.stop();
    }
}

void HostWindow::paintEvent(QPaintEvent*) {
    const auto started = Clock::now();
    QPainter painter(this);
    painter.fillRect(rect(), theme_.window);
    PainterCanvas canvas(painter);
    root_->draw(canvas, theme_);
    note_if_slow("paint", started);
}

void HostWindow::resizeEvent(QResizeEvent*) {
    loop_.force_layout();
    run_update();
}

void HostWindow::deliver(const InputEvent& event) {
    root_->handle_event(event);
    run_update();  // every input is followed by an update, as widgets expect
}

void HostWindow::mousePressEvent(QMouseEvent* e) {
    deliver(pointer(PointerEvent::Kind::Down, e));
}
void HostWindow::mouseReleaseEvent(QMouseEvent* e) {
    deliver(pointer(PointerEvent::Kind::Up, e));
}
void HostWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    deliver(pointer(PointerEvent::Kind::Down, e, 2));
}
void HostWindow::mouseMoveEvent(QMouseEvent* e) {
    deliver(pointer(PointerEvent::Kind::Move, e));
}
void HostWindow::leaveEvent(QEvent*) {
    PointerEvent event;
    event.kind = PointerEvent::Kind::Leave;
    deliver(event);
}

void HostWindow::wheelEvent(QWheelEvent* e) {
    PointerEvent event;
    event.kind = PointerEvent::Kind::Scroll;
    event.position = e->position();
    event.modifiers = e->modifiers();
    // Touchpads report pixels; wheels report eighths of a degree (120 a notch).
    event.scroll = !e->pixelDelta().isNull() ? QPointF(e->pixelDelta())
                                             : QPointF(e->angleDelta()) / 120.0 * 48.0;
    deliver(event);
}

void HostWindow::keyPressEvent(QKeyEvent* e) {
    deliver(KeyEvent{true, e->key(), e->text(), e->modifiers()});
}
void HostWindow::keyReleaseEvent(QKeyEvent* e) {
    deliver(KeyEvent{false, e->key(), e->text(), e->modifiers()});
}
void HostWindow::inputMethodEvent(QInputMethodEvent* e) {
    deliver(TextEvent{e->commitString(), e->preeditString()});
}
QVariant HostWindow::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (const TextInput* input = TextInput::focused_input()) {
        const QVariant answer = input->input_method_query(query);
        if (answer.isValid()) return answer;
    } else if (const InputMethodClient* client = InputMethodClient::focused()) {
        const QVariant answer = client->input_method_query(query);
        if (answer.isValid()) return answer;
    } else if (query == Qt::ImEnabled) {
        return false;
    }
    return QWidget::inputMethodQuery(query);
}

void HostWindow::focusInEvent(QFocusEvent*) {
    deliver(FocusEvent{true});
}
void HostWindow::focusOutEvent(QFocusEvent*) {
    deliver(FocusEvent{false});
}

QImage render_settled_frame(Widget& root, crdt::Document* document, const QSize& size,
                            const Theme& theme, int max_updates) {
    UpdateLoop loop(root, document);
    loop.set_text_scale(theme.type.scale);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        image.fill(theme.window);
        QPainter painter(&image);
        PainterCanvas canvas(painter);
        root.draw(canvas, theme);
    };
    // As the window does it: an update, then a frame, again while the widgets
    // ask for the next frame at once (a transition, an image arriving). A
    // widget that keeps asking (an operation running) is captured at the cap.
    for (int i = 0;; ++i) {
        loop.update(size);
        paint();
        const auto next = loop.next_update_in();
        if (!next || *next > kFrame || i + 1 >= max_updates) break;
        QThread::msleep(16);
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace host
