#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <Qt>
#include <chrono>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "host/core/actions/semantic_action.h"
#include "host/ui/canvas.h"
#include "host/ui/theme.h"

namespace host::crdt {
class Document;
}

namespace host {

using Clock = std::chrono::steady_clock;

// What one update hands the widget tree: the persisted document (when the
// application has one) and the time of the update.
struct UpdateContext {
    crdt::Document* document = nullptr;
    Clock::time_point now = Clock::now();
    // Asks for an update soon; safe to call from any thread, even after the
    // window is gone (it then does nothing). Empty when nothing can be woken.
    std::function<void()> waker;
    // The user's text scale (1 = normal); layouts and type sizes follow it.
    qreal text_scale = 1.0;
};

struct PointerEvent {
    enum class Kind { Move, Down, Up, Scroll, Leave };
    Kind kind = Kind::Move;
    QPointF position;
    Qt::MouseButton button = Qt::NoButton;
    Qt::KeyboardModifiers modifiers;
    QPointF scroll;  // pixels, positive = content moves down/right
    int clicks = 1;  // 2 for a double click
};

struct KeyEvent {
    bool pressed = true;
    int key = 0;  // Qt::Key
    QString text;
    Qt::KeyboardModifiers modifiers;
};

// Text from an input method: the committed text and the current preedit.
struct TextEvent {
    QString commit;
    QString preedit;
};

struct FocusEvent {
    bool focused = true;
};

using InputEvent = std::variant<PointerEvent, KeyEvent, TextEvent, FocusEvent>;

enum class EventResult { Ignored, Handled };

// States a node may report; unset ones are not reported at all.
struct AccessStates {
    std::optional<bool> checked;
    bool selected = false;
    bool focused = false;
    std::optional<bool> expanded;
    bool busy = false;
    bool unavailable = false;
    bool operator==(const AccessStates&) const = default;
};

// Where a node stands among its siblings: index counted from 1, and the set's size.
struct AccessPosition {
    int index = 0;
    int size = 0;
    bool operator==(const AccessPosition&) const = default;
};

// Assistive-technology description of one widget.
struct AccessNode {
    QString role;  // one of host::access_role (access_role.h)
    QString name;
    QString description;
    QRectF bounds;
    std::vector<AccessNode> children;
    QString id = {};  // the semantic target identifier ("mail.compose:to"), when it has one
    std::optional<QString> value = {};  // an input's text; never a password's
    AccessStates states = {};
    std::optional<AccessPosition> position = {};
};

// The contract between the window runner and the application's widgets. The
// runner calls sync() once per update (and again while needs_idle_sync() or
// needs_animation_frame() hold, or when next_wake() passes), lays the tree out
// when needs_refresh() says so, draws, and routes input. Everything runs on the
// UI thread.
class Widget {
  public:
    virtual ~Widget() = default;

    virtual void sync(UpdateContext& context) { (void)context; }
    // The size the widget wants inside the available space.
    virtual QSizeF measure(const QSizeF& available) { return available; }
    virtual void apply_layout(const QRectF& bounds) { bounds_ = bounds; }
    virtual void draw(Canvas& canvas, const Theme& theme) = 0;
    virtual EventResult handle_event(const InputEvent& event) {
        (void)event;
        return EventResult::Ignored;
    }

    virtual std::vector<Widget*> children() { return {}; }
    virtual QString widget_name() const { return {}; }
    // The identifier tests and automation find the widget by; empty when unset.
    const QString& test_id() const { return test_id_; }
    QRectF bounds() const { return bounds_; }
    // The deepest widget under the point, or this one, or none.
    virtual Widget* point_query(const QPointF& point);
    virtual std::optional<AccessNode> accessibility() { return std::nullopt; }
    // Runs a named action (from a button, a shortcut, assistive technology).
    virtual bool perform_action(const QString& action) {
        (void)action;
        return false;
    }
    // Acts on the control of the accessibility tree that carries this semantic
    // target identifier; false when nothing here answers to it.
    virtual bool perform_semantic_action(const QString& target, const SemanticAction& action) {
        (void)target;
        (void)action;
        return false;
    }

    virtual bool needs_idle_sync() const { return false; }
    virtual bool needs_animation_frame() const { return false; }
    virtual std::optional<Clock::time_point> next_wake() const { return std::nullopt; }
    // The area of an open modal layer; input outside it still reaches the widget.
    virtual std::optional<QRectF> modal_bounds() const { return std::nullopt; }
    virtual bool needs_refresh() const { return false; }
    virtual void refresh_done() {}

  protected:
    QRectF bounds_;
    QString test_id_;
};

}  // namespace host
