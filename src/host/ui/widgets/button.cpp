/*
 * Draws push buttons from a ButtonLook and turns pointer input or a named action into a click that
 * the owner polls for. Painting and sizing are static and keep no state, so a view without Button
 * objects can use them with a look of its own; the widget passes its look_ to both. Input only
 * sets flags in look_ and clicked_, with no callback. A click therefore waits until take_clicked
 * collects it, and several clicks before that count as one.
 */
#include "host/ui/widgets/button.h"

#include <algorithm>

#include "host/ui/access/access_role.h"
#include "host/ui/text.h"

namespace host {

namespace {

struct Colours {
    QColor fill;
    QColor text;
    QColor border;
};

// Picks the colours for one frame. Within each kind the pressed test comes after the hovered one,
// so a button that is both shows its pressed fill.
Colours colours_of(const Theme& theme, const ButtonLook& look) {
    Colours c;
    switch (look.kind) {
        case ButtonKind::Primary:
            c = {theme.accent, theme.accent_text, Qt::transparent};
            if (look.hovered) c.fill = theme.accent.lighter(112);
            if (look.pressed) c.fill = theme.accent.darker(110);
            break;
        case ButtonKind::Danger:
            c = {theme.danger, QColor(0xff, 0xff, 0xff), Qt::transparent};
            if (look.hovered) c.fill = theme.danger.lighter(110);
            if (look.pressed) c.fill = theme.danger.darker(110);
            break;
        case ButtonKind::Secondary:
            c = {theme.surface_raised, theme.text, theme.border};
            if (look.hovered) c.fill = theme.hover.lighter(115);
            if (look.pressed) c.fill = theme.hover;
            break;
        case ButtonKind::Ghost:
            c = {Qt::transparent, theme.text_muted, Qt::transparent};
            if (look.hovered || look.pressed) {
                c.fill = theme.hover;
                c.text = theme.text;
            }
            break;
    }
    // Runs last so that it overrides the hover and press colours. Only the two strongly coloured
    // kinds lose their fill; Secondary and Ghost keep the one chosen above.
    if (!look.enabled) {
        c.text = theme.text_faint;
        if (look.kind == ButtonKind::Primary || look.kind == ButtonKind::Danger)
            c.fill = theme.surface_raised;
    }
    return c;
}

}  // namespace

Button::Button(QString label, QString icon, ButtonKind kind) {
    look_.label = std::move(label);
    look_.icon = std::move(icon);
    look_.kind = kind;
}

void Button::set_enabled(bool enabled) {
    look_.enabled = enabled;
    // Drops a press in progress, so the release that follows is ignored even if the button is
    // enabled again by then.
    if (!enabled) look_.pressed = false;
}

QSizeF Button::natural_size(const Theme& theme, const ButtonLook& look) {
    const TextRenderer text(theme.type);
    const qreal s = theme.type.scale;
    // At scale 1 a line height of 16 gives max(32, 30) = 32, and one of 20 gives 34. Without a
    // label the button is a square of that height.
    const qreal height = std::max<qreal>(32 * s, text.line_height(look.text_size) + 14 * s);
    if (look.label.isEmpty()) return {height, height};
    qreal width = text.measure(look.label, look.text_size, QFont::Medium).width() + 28 * s;
    // Room for the icon and its gap, as paint lays them out. At scale 1 a label 60 wide needs 60 +
    // 28 = 88, or 112 with an icon.
    if (!look.icon.isEmpty()) width += 18 * s + 6 * s;
    return {std::max(width, 64 * s), height};
}

void Button::paint(Canvas& canvas, const Theme& theme, const QRectF& rect, const ButtonLook& look) {
    if (rect.isEmpty()) return;
    const Colours c = colours_of(theme, look);
    if (c.fill.alpha() > 0) canvas.fill_rounded_rect(rect, look.radius, c.fill);
    if (c.border.alpha() > 0) canvas.stroke_rounded_rect(rect, look.radius, c.border, 1);
    if (look.focused)
        canvas.stroke_rounded_rect(rect.adjusted(-2, -2, 2, 2), look.radius + 2, theme.focus_ring,
                                   1.5);
    const TextRenderer text(theme.type);
    const qreal s = theme.type.scale;
    // Keeps the icon 4 pixels clear of the top and bottom edges in a low rectangle: a height of 24
    // at scale 1 gives 16 instead of 18.
    const qreal icon = std::min<qreal>(18 * s, rect.height() - 8);
    if (look.label.isEmpty()) {
        if (!look.icon.isEmpty())
            canvas.icon(
                QRectF(rect.center().x() - icon / 2, rect.center().y() - icon / 2, icon, icon),
                look.icon, c.text);
        return;
    }
    const qreal gap = look.icon.isEmpty() ? 0 : icon + 6 * s;
    // Leaves 8 * s at each side. natural_size allows 28 * s in total, so a label in a button of
    // natural size is not shortened.
    const qreal room = rect.width() - 16 * s - gap;
    const QString label =
        text.elide_to_width_weighted(look.label, look.text_size, QFont::Medium, room);
    // Measured after shortening, so that icon and label are centred together as one group.
    const qreal width = text.measure(label, look.text_size, QFont::Medium).width() + gap;
    qreal x = rect.center().x() - width / 2;
    if (!look.icon.isEmpty()) {
        canvas.icon(QRectF(x, rect.center().y() - icon / 2, icon, icon), look.icon, c.text);
        x += gap;
    }
    const qreal line = text.line_height(look.text_size, QFont::Medium);
    text.draw(canvas, QPointF(x, rect.center().y() - line / 2), label, look.text_size,
              QFont::Medium, c.text);
}

QSizeF Button::measure(const QSizeF&) {
    return natural_size(Theme::dark(), look_);
}

void Button::draw(Canvas& canvas, const Theme& theme) {
    paint(canvas, theme, bounds_, look_);
}

EventResult Button::handle_event(const InputEvent& event) {
    const auto* pointer = std::get_if<PointerEvent>(&event);
    if (!pointer) return EventResult::Ignored;
    const bool inside = bounds_.contains(pointer->position);
    switch (pointer->kind) {
        case PointerEvent::Kind::Move:
            // Hover follows the pointer even while the button is disabled, and the move is still
            // reported as Ignored.
            look_.hovered = inside;
            return EventResult::Ignored;
        case PointerEvent::Kind::Leave:
            look_.hovered = false;
            look_.pressed = false;
            return EventResult::Ignored;
        case PointerEvent::Kind::Down:
            if (!inside || pointer->button != Qt::LeftButton || !look_.enabled)
                return EventResult::Ignored;
            look_.pressed = true;
            return EventResult::Handled;
        case PointerEvent::Kind::Up: {
            // The press ends wherever the release lands. Releasing outside is still Handled,
            // because this button took the press, but it does not count as a click.
            const bool was_pressed = look_.pressed;
            look_.pressed = false;
            if (!was_pressed) return EventResult::Ignored;
            if (inside && look_.enabled) clicked_ = true;
            return EventResult::Handled;
        }
        case PointerEvent::Kind::Scroll:
            return EventResult::Ignored;
    }
    return EventResult::Ignored;
}

bool Button::take_clicked() {
    return std::exchange(clicked_, false);
}

std::optional<AccessNode> Button::accessibility() {
    // An icon-only button has no label to announce, so its tooltip becomes the accessible name.
    AccessNode node{access_role::kButton,
                    look_.label.isEmpty() ? tooltip_ : look_.label,
                    tooltip_,
                    bounds_,
                    {}};
    node.states.focused = look_.focused;
    node.states.unavailable = !look_.enabled;
    return node;
}

bool Button::perform_action(const QString& action) {
    if (action != "activate" || !look_.enabled) return false;
    // Shares the flag with pointer clicks, so the owner cannot tell the two apart and needs only
    // take_clicked.
    clicked_ = true;
    return true;
}

}  // namespace host
