/*
 * Lays out and draws a centred column of icon disc, title, wrapped text and optional button, and
 * reports the button's action name when it is activated. content_height adds up the column,
 * apply_layout places the button from that sum, and draw steps down through the same distances, so
 * a spacing changed in one place must change in the others. All three read scale_, so the text
 * scale has to be set before layout. Pointer, keyboard and named actions all end in activated_,
 * which take_activated empties.
 */
#include "host/ui/widgets/empty_state.h"

#include <algorithm>

#include "host/ui/access/access_role.h"
#include "host/ui/text.h"
#include "host/ui/widgets/button.h"

namespace host {

namespace {

constexpr qreal kIconDisc = 72;
constexpr qreal kMaxTextWidth = 380;
constexpr qreal kTitleSize = 17;
constexpr qreal kTextSize = 13;

// Greedy word wrap; lines are drawn centred, which QTextLayout cannot do for us
// without a document.
QStringList wrap(const TextRenderer& text, const QString& input, qreal size, qreal width) {
    QStringList lines;
    QString line;
    // Splits at spaces only, and runs of spaces collapse into one. Blank input gives no lines at
    // all.
    for (const QString& word : input.split(' ', Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + ' ' + word;
        // The check for an empty line lets a word wider than the width stand on a line of its own;
        // it is never split.
        if (!line.isEmpty() && text.measure(candidate, size).width() > width) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

// Callers multiply their sizes by scale_ themselves, so the typography's own scale is set to 1.
// Otherwise size 13 at scale 2 would come out as 52 rather than 26.
TextRenderer unscaled(const Theme& theme) {
    Typography type = theme.type;
    type.scale = 1;
    return TextRenderer(type);
}

}  // namespace

EmptyState::EmptyState(QString icon, QString title, QString text, std::optional<Action> button)
    : icon_(std::move(icon)),
      title_(std::move(title)),
      text_(std::move(text)),
      button_(std::move(button)) {}

void EmptyState::set_content(QString icon, QString title, QString text) {
    // Unchanged content leaves dirty_ alone, so setting the same content repeatedly asks for no
    // new layout.
    if (icon == icon_ && title == title_ && text == text_) return;
    icon_ = std::move(icon);
    title_ = std::move(title);
    text_ = std::move(text);
    // New text can change the column's height and so the button's place; button_rect_ stays as it
    // was until the next apply_layout.
    dirty_ = true;
}

NodeId EmptyState::build_layout(LayoutTree& tree) {
    return tree.add(LayoutStyle::flex());
}

void EmptyState::apply_layout(const LayoutTree& tree, NodeId node, const QPointF& origin) {
    apply_layout(tree.rect(node).translated(origin));
}

void EmptyState::apply_layout(const QRectF& bounds) {
    // Must come before content_height, which wraps the text to the width of bounds_.
    bounds_ = bounds;
    button_rect_ = {};
    if (!button_) return;
    // The button sits under the text block; its place is known without drawing
    // so that presses work before the first frame.
    const qreal s = scale_;
    const qreal block = content_height();
    const qreal top = bounds.center().y() - block / 2;
    const TextRenderer text = unscaled(Theme::dark());
    const qreal label = text.measure(button_->label, 13 * s, QFont::Medium).width();
    // Icon and padding are added to the label, with a minimum width: at scale 1 a label 60 wide
    // gives max(150, 134) = 150, and one 100 wide gives 174.
    const qreal width = std::max<qreal>(150 * s, label + 18 * s + 56 * s);
    const qreal height = 38 * s;
    // The button is the last item, so it is placed up from the end of the block. With the centre
    // at y 300 and a block of 200 at scale 1, it runs from 362 to 400.
    button_rect_ = QRectF(bounds.center().x() - width / 2, top + block - height, width, height);
}

qreal EmptyState::content_height() const {
    const qreal s = scale_;
    const Theme theme = Theme::dark();
    const TextRenderer text = unscaled(theme);
    // Keeps 24 pixels free at each side: bounds 300 wide leave 252 for text at scale 1. draw must
    // wrap to the same width or the line counts would differ.
    const qreal width = std::min(kMaxTextWidth * s, bounds_.width() - 48);
    // At scale 1, a title line of 22 gives 72 + 18 + 22 = 112. Two text lines of 16 add 8 + 2 * 18
    // = 44 and a button adds 60, 216 in all.
    qreal height = kIconDisc * s + 18 * s + text.line_height(kTitleSize * s, QFont::DemiBold);
    if (!text_.isEmpty())
        height += 8 * s + wrap(text, text_, kTextSize * s, width).size() *
                              (text.line_height(kTextSize * s) + 2 * s);
    if (button_) height += 22 * s + 38 * s;
    return height;
}

void EmptyState::draw(Canvas& canvas, const Theme& theme) {
    if (bounds_.isEmpty()) return;
    const qreal s = scale_;
    const TextRenderer text = unscaled(theme);
    const qreal width = std::min(kMaxTextWidth * s, bounds_.width() - 48);
    const qreal cx = bounds_.center().x();
    qreal y = bounds_.center().y() - content_height() / 2;
    // A column taller than the bounds sticks out equally above and below, and is cut off here. The
    // pop_clip at the end must stay paired with this.
    canvas.push_clip(bounds_);
    // A quiet disc behind the icon gives the empty area a focal point.
    QColor disc = theme.accent;
    disc.setAlphaF(0.12);
    canvas.fill_circle(QPointF(cx, y + kIconDisc * s / 2), kIconDisc * s / 2, disc);
    const qreal icon = 34 * s;
    canvas.icon(QRectF(cx - icon / 2, y + (kIconDisc * s - icon) / 2, icon, icon), icon_,
                theme.accent);
    y += kIconDisc * s + 18 * s;
    const QString title =
        text.elide_to_width_weighted(title_, kTitleSize * s, QFont::DemiBold, bounds_.width() - 32);
    const qreal title_w = text.measure(title, kTitleSize * s, QFont::DemiBold).width();
    text.draw(canvas, QPointF(cx - title_w / 2, y), title, kTitleSize * s, QFont::DemiBold,
              theme.text);
    y += text.line_height(kTitleSize * s, QFont::DemiBold);
    if (!text_.isEmpty()) {
        y += 8 * s;
        for (const QString& line : wrap(text, text_, kTextSize * s, width)) {
            const qreal w = text.measure(line, kTextSize * s).width();
            text.draw(canvas, QPointF(cx - w / 2, y), line, kTextSize * s, QFont::Normal,
                      theme.text_muted);
            y += text.line_height(kTextSize * s) + 2 * s;
        }
    }
    if (button_ && !button_rect_.isEmpty()) {
        ButtonLook look;
        look.label = button_->label;
        look.icon = "plus";
        look.kind = ButtonKind::Primary;
        look.hovered = hovered_;
        look.pressed = pressed_;
        // Not multiplied by s, unlike the radius: Button::paint measures text with the theme's own
        // scale but uses the radius as given.
        look.text_size = 13;
        look.radius = 10 * s;
        Button::paint(canvas, theme, button_rect_, look);
    }
    canvas.pop_clip();
}

EventResult EmptyState::handle_event(const InputEvent& event) {
    if (!button_) return EventResult::Ignored;
    // No focus state is checked, so Return or Enter activates the button whenever the key event
    // reaches this widget.
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        if (key->pressed && (key->key == Qt::Key_Return || key->key == Qt::Key_Enter)) {
            activated_ = button_->action;
            dirty_ = true;
            return EventResult::Handled;
        }
        return EventResult::Ignored;
    }
    const auto* p = std::get_if<PointerEvent>(&event);
    if (!p) return EventResult::Ignored;
    const bool inside = button_rect_.contains(p->position);
    switch (p->kind) {
        case PointerEvent::Kind::Move:
        case PointerEvent::Kind::Leave:
            // Only a change of hover marks the view dirty, not every move. Leave clears the hover
            // whatever position it carries, but keeps pressed_, so a release back over the button
            // still activates it.
            if (hovered_ != (inside && p->kind == PointerEvent::Kind::Move)) dirty_ = true;
            hovered_ = inside && p->kind == PointerEvent::Kind::Move;
            return EventResult::Ignored;
        case PointerEvent::Kind::Down:
            if (!inside || p->button != Qt::LeftButton) return EventResult::Ignored;
            pressed_ = true;
            dirty_ = true;
            return EventResult::Handled;
        case PointerEvent::Kind::Up:
            if (!pressed_) return EventResult::Ignored;
            pressed_ = false;
            dirty_ = true;
            if (inside) activated_ = button_->action;
            return EventResult::Handled;
        case PointerEvent::Kind::Scroll:
            return EventResult::Ignored;
    }
    return EventResult::Ignored;
}

std::optional<QString> EmptyState::take_activated() {
    return std::exchange(activated_, std::nullopt);
}

std::optional<QRectF> EmptyState::button_rect() const {
    if (!button_ || button_rect_.isEmpty()) return std::nullopt;
    return button_rect_;
}

Widget* EmptyState::point_query(const QPointF& point) {
    if (!bounds_.contains(point)) return nullptr;
    return this;
}

std::optional<AccessNode> EmptyState::accessibility() {
    AccessNode node{access_role::kPane, title_, text_, bounds_, {}};
    // Before the first layout the button has no rectangle, so it is left out of the tree.
    if (button_ && !button_rect_.isEmpty())
        node.children.push_back({access_role::kButton, button_->label, {}, button_rect_, {}});
    return node;
}

bool EmptyState::perform_action(const QString& action) {
    // Accepts the general "activate" as well as the button's own action name; either way the
    // button's own name is what gets reported.
    if (!button_ || (action != "activate" && action != button_->action)) return false;
    activated_ = button_->action;
    dirty_ = true;
    return true;
}

}  // namespace host
