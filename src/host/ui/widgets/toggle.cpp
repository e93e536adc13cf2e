/*
 * Implements two input widgets that paint from their own state: an on/off switch and a row of
 * options with one selected. User input changes the state and raises a changed flag, which the
 * owner polls and clears with take_changed(); the setters leave that flag alone, so the owner's
 * own updates are not reported back. Drawing, hit testing and the accessibility nodes share the
 * bounds set at layout, so layout has to come before any of them.
 */
#include "host/ui/widgets/toggle.h"

#include <algorithm>

#include "host/ui/access/access_role.h"
#include "host/ui/text.h"

namespace host {

namespace {

// True only for a left-button Down inside rect; the variant test makes other event types, such as
// keys, return false.
bool primary_press_inside(const InputEvent& event, const QRectF& rect) {
    const auto* p = std::get_if<PointerEvent>(&event);
    return p && p->kind == PointerEvent::Kind::Down && p->button == Qt::LeftButton &&
           rect.contains(p->position);
}

}  // namespace

Toggle::Toggle(QString label, bool on) : label_(std::move(label)), on_(on) {}

// Reads and clears in one step, so a second call returns false until the next flip. Two flips
// between calls still return true once, though the state is back where it began.
bool Toggle::take_changed() {
    return std::exchange(changed_, false);
}

QSizeF Toggle::measure(const QSizeF& available) {
    return {available.width(), 32};
}

// Static and fed only by its arguments, so other code can draw the same switch without owning a
// Toggle. The switch and its gap follow the theme's text scale.
void Toggle::paint(Canvas& canvas, const Theme& theme, const QRectF& rect, const QString& label,
                   bool on, bool hovered) {
    const qreal s = theme.type.scale;
    const QSizeF track(36 * s, 20 * s);
    const QRectF switch_rect(rect.right() - track.width(), rect.center().y() - track.height() / 2,
                             track.width(), track.height());
    QColor fill = on ? theme.accent : theme.border;
    if (hovered) fill = fill.lighter(118);
    canvas.fill_rounded_rect(switch_rect, track.height() / 2, fill);
    // The radius leaves a 3 * s margin inside the track: at s = 1 the track is 36 by 20 and the
    // knob radius 7, so its centre sits 10 from the right end when on and 10 from the left end
    // when off.
    const qreal knob = track.height() / 2 - 3 * s;
    const qreal knob_x =
        on ? switch_rect.right() - 3 * s - knob : switch_rect.left() + 3 * s + knob;
    canvas.fill_circle(QPointF(knob_x, switch_rect.center().y()), knob,
                       on ? theme.accent_text : theme.text_muted);
    if (label.isEmpty()) return;
    const TextRenderer text(theme.type);
    // The label is shortened to stop 10 * s before the switch: a rect 200 wide at s = 1 leaves it
    // 200 - 36 - 10 = 154.
    const qreal room = rect.width() - track.width() - 10 * s;
    const QString shown = text.elide_to_width_weighted(label, theme.type.body, QFont::Normal, room);
    const qreal line = text.line_height(theme.type.body);
    text.draw(canvas, QPointF(rect.left(), rect.center().y() - line / 2), shown, theme.type.body,
              QFont::Normal, theme.text);
}

void Toggle::draw(Canvas& canvas, const Theme& theme) {
    paint(canvas, theme, bounds_, label_, on_, hovered_);
}

EventResult Toggle::handle_event(const InputEvent& event) {
    // A move only updates the hover state; it then falls through to the press test below and comes
    // back Ignored.
    if (const auto* p = std::get_if<PointerEvent>(&event); p && p->kind == PointerEvent::Kind::Move)
        hovered_ = bounds_.contains(p->position);
    // Space flips on key down, wherever the pointer is; the release is ignored, so one press and
    // release flips once.
    if (const auto* key = std::get_if<KeyEvent>(&event);
        key && key->pressed && key->key == Qt::Key_Space) {
        on_ = !on_;
        changed_ = true;
        return EventResult::Handled;
    }
    if (!primary_press_inside(event, bounds_)) return EventResult::Ignored;
    on_ = !on_;
    changed_ = true;
    return EventResult::Handled;
}

std::optional<AccessNode> Toggle::accessibility() {
    AccessNode node{access_role::kSwitch, label_, {}, bounds_, {}};
    node.states.checked = on_;
    return node;
}

// Both names flip the state rather than set it, so "activate" on a switch that is on turns it off.
// Any other name returns false and changes nothing.
bool Toggle::perform_action(const QString& action) {
    if (action != "activate" && action != "toggle") return false;
    on_ = !on_;
    changed_ = true;
    return true;
}

ToggleGroup::ToggleGroup(QStringList options, int selected)
    : options_(std::move(options)), selected_(std::clamp(selected, 0, int(options_.size()) - 1)) {}

// An index out of range is dropped and the current selection stays.
void ToggleGroup::set_selected(int index) {
    if (index >= 0 && index < options_.size()) selected_ = index;
}

bool ToggleGroup::take_changed() {
    return std::exchange(changed_, false);
}

// The one source of option geometry, used for drawing, hit testing and accessibility, so the three
// can't drift apart. Options share the width inside a 3 unit inset equally: bounds 306 wide with
// three options give 100 each, and option 1 starts 103 from the left. The guard returns a null
// rectangle for a bad index and also keeps an empty list from dividing by zero.
QRectF ToggleGroup::option_rect(int index) const {
    if (options_.isEmpty() || index < 0 || index >= options_.size()) return {};
    const QRectF inner = bounds_.adjusted(3, 3, -3, -3);
    const qreal width = inner.width() / options_.size();
    return {inner.left() + width * index, inner.top(), width, inner.height()};
}

QSizeF ToggleGroup::measure(const QSizeF& available) {
    return {available.width(), 36};
}

void ToggleGroup::draw(Canvas& canvas, const Theme& theme) {
    const qreal radius = std::min<qreal>(theme.radius + 1, bounds_.height() / 2);
    canvas.fill_rounded_rect(bounds_, radius, theme.window);
    canvas.stroke_rounded_rect(bounds_, radius, theme.border, 1);
    const TextRenderer text(theme.type);
    for (int i = 0; i < options_.size(); ++i) {
        const QRectF r = option_rect(i);
        const bool on = i == selected_;
        // Selection wins over hover, so the selected option looks the same under the pointer.
        if (on)
            canvas.fill_rounded_rect(r, radius - 2, theme.selected);
        else if (i == hovered_)
            canvas.fill_rounded_rect(r, radius - 2, theme.hover);
        const QFont::Weight weight = on ? QFont::DemiBold : QFont::Normal;
        // Shortened with the weight it is drawn in, since DemiBold text usually runs wider than
        // Normal; the 12 leaves 6 free on either side of the centred label.
        const QString label =
            text.elide_to_width_weighted(options_[i], theme.type.body, weight, r.width() - 12);
        const QSizeF size = text.measure(label, theme.type.body, weight);
        text.draw(canvas,
                  QPointF(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2),
                  label, theme.type.body, weight, on ? theme.text : theme.text_muted);
    }
}

EventResult ToggleGroup::handle_event(const InputEvent& event) {
    const auto* p = std::get_if<PointerEvent>(&event);
    if (!p) return EventResult::Ignored;
    // Stays -1 over the inset around the options. QRectF::contains counts edges as inside, so on a
    // border shared by two options the later one wins.
    int under = -1;
    for (int i = 0; i < options_.size(); ++i)
        if (option_rect(i).contains(p->position)) under = i;
    if (p->kind == PointerEvent::Kind::Move || p->kind == PointerEvent::Kind::Leave) {
        // Leave clears the hover whatever position the event carries.
        hovered_ = p->kind == PointerEvent::Kind::Leave ? -1 : under;
        return EventResult::Ignored;
    }
    if (p->kind != PointerEvent::Kind::Down || p->button != Qt::LeftButton || under < 0)
        return EventResult::Ignored;
    // Pressing the option already selected is consumed but doesn't raise the changed flag.
    if (under != selected_) {
        selected_ = under;
        changed_ = true;
    }
    return EventResult::Handled;
}

// The group is a pane with one radio button per option, of which only the selected one is checked.
// Positions count from 1, so the first of three options is 1 of 3.
std::optional<AccessNode> ToggleGroup::accessibility() {
    AccessNode node{access_role::kPane, {}, {}, bounds_, {}};
    for (int i = 0; i < options_.size(); ++i) {
        AccessNode option{access_role::kRadioButton, options_[i], {}, option_rect(i), {}};
        option.states.checked = i == selected_;
        option.position = AccessPosition{i + 1, int(options_.size())};
        node.children.push_back(std::move(option));
    }
    return node;
}

}  // namespace host
