/*
 * Keeps two kinds of state for a shell of three panes: flags that say which page, drawer or column
 * is wanted, and slides between 0 and 1 that follow those flags over time. Navigation calls flip a
 * flag at once and start a slide; sync() moves the slides on and places the panes again; draw()
 * turns slide values into offsets and clips. Input, hit testing and accessibility read the flags,
 * so a pane on its way out stops receiving events before its motion ends. Until the first
 * apply_layout() the width is unknown, and changes then take effect without animation.
 */
#include "host/ui/widgets/nav_shell.h"

#include <algorithm>
#include <cmath>

#include "host/ui/access/access_role.h"

namespace host {

namespace {

using namespace std::chrono_literals;
constexpr auto kPageTime = 220ms;
constexpr auto kDrawerTime = 200ms;
constexpr auto kColumnTime = 200ms;
constexpr qreal kButton = 36;
constexpr qreal kButtonInset = 12;

// Cubic ease-out: fast at first, slow at the end. Half the time gives 1 - 0.5³ = 0.875 of the way.
// The clamp matters because a frame's time can lie slightly before the slide's start, which makes
// t negative.
qreal ease_out(qreal t) {
    const qreal u = 1 - std::clamp<qreal>(t, 0, 1);
    return 1 - u * u * u;
}

}  // namespace

// Starts from the current value, so a change of direction has no jump. A repeated call for the
// same target returns early; without that, it would restart the clock of a slide already under
// way.
void NavShell::Transition::start_to(qreal target, Clock::duration duration) {
    if (target == to && (running || value == target)) return;
    from = value;
    to = target;
    start = Clock::now();
    // A reversal part-way through takes only the part of the time still needed.
    length = std::chrono::duration_cast<Clock::duration>(duration * std::abs(to - from));
    // Zero length means no animation: the value jumps to the target here, and advance() is spared
    // a division by zero.
    running = length > Clock::duration::zero();
    if (!running) value = to;
}

void NavShell::Transition::snap() {
    value = to;
    running = false;
}

// Returns true on the finishing step too, so the caller places the panes once more at the exact
// end value. It returns false when nothing was running.
bool NavShell::Transition::advance(Clock::time_point now) {
    if (!running) return false;
    const qreal t =
        std::chrono::duration<qreal>(now - start) / std::chrono::duration<qreal>(length);
    value = t >= 1 ? to : from + (to - from) * ease_out(t);
    if (t >= 1) running = false;
    return true;
}

NavShell::NavShell(std::unique_ptr<Widget> drawer, std::unique_ptr<Widget> list,
                   std::unique_ptr<Widget> detail, Config config)
    : drawer_(std::move(drawer)),
      list_(std::move(list)),
      detail_(std::move(detail)),
      config_(config) {
    // The sidebar column starts shown, so its slide must start at 1 to agree with sidebar_column_.
    // The other two slides start at 0, for the list page and a closed drawer.
    column_slide_.value = column_slide_.to = 1;
}

// Marks a change without moving the panes; they take their new widths at the next place(), which
// apply_layout() calls.
void NavShell::set_text_scale(qreal scale) {
    scale = std::clamp<qreal>(scale, 0.5, 4);
    if (scale == scale_) return;
    scale_ = scale;
    changed();
}

// At text scale 1.5 the default 860 becomes 1290, so larger text switches to the narrow
// arrangement sooner. The floor of 1 makes a shell of zero width narrow even when the configured
// breakpoint is 0.
qreal NavShell::breakpoint() const {
    return std::max<qreal>(config_.breakpoint * scale_, 1);
}

NodeId NavShell::build_layout(LayoutTree& tree) {
    return tree.add(LayoutStyle::flex());
}

void NavShell::apply_layout(const LayoutTree& tree, NodeId node, const QPointF& origin) {
    apply_layout(tree.rect(node).translated(origin));
}

// A width equal to the breakpoint counts as wide. The order matters: narrow_ must be set before
// place(), and the first call snaps the slides while laid_out_ is still false, so snap() leaves
// the placing to the line below.
void NavShell::apply_layout(const QRectF& bounds) {
    bounds_ = bounds;
    const bool narrow = breakpoint() > bounds.width();
    if (laid_out_ && narrow != narrow_) {
        // Crossing the breakpoint is a different arrangement, not an animation.
        if (!narrow) drawer_open_ = false;
        drawer_slide_.to = drawer_open_ ? 1 : 0;
        drawer_slide_.snap();
        page_slide_.snap();
    }
    narrow_ = narrow;
    if (!laid_out_) snap();
    laid_out_ = true;
    place();
}

// The drawer is at least 300 wide at scale 1 but leaves part of the page visible to press on. In a
// 320 wide window the cap is max(264, 272) = 272; in a 400 wide one it is 344, so the full 300
// fits.
QRectF NavShell::drawer_rect() const {
    const qreal width = std::min(std::max(config_.sidebar_width, 300.0) * scale_,
                                 std::max<qreal>(bounds_.width() - 56, bounds_.width() * 0.85));
    return {bounds_.left(), bounds_.top(), width, bounds_.height()};
}

// Gives each pane its rectangle from bounds_, scale_ and the column slide. It must run again
// whenever one of them changes.
void NavShell::place() {
    const QRectF b = bounds_;
    // Narrow pages both get the full bounds, and the drawer its open position. The page and drawer
    // slides are offsets applied while drawing, so they don't resize a pane.
    if (narrow_) {
        const QRectF drawer = drawer_rect();
        drawer_->apply_layout(drawer);
        list_->apply_layout(b);
        if (detail_) detail_->apply_layout(b);
        return;
    }
    const qreal sidebar = config_.sidebar_width * scale_;
    // The sidebar keeps its full width and moves left as a whole. With 260 and a slide of 0.5, it
    // starts 130 left of the shell and the list begins at 130. Shown fully in a 1000 wide window,
    // the panes get 260, 340 and 400.
    const qreal shown = sidebar * column_slide_.value;
    const qreal list = std::min(config_.list_width * scale_, std::max<qreal>(0, b.width() - shown));
    drawer_->apply_layout(QRectF(b.left() + shown - sidebar, b.top(), sidebar, b.height()));
    list_->apply_layout(
        QRectF(b.left() + shown, b.top(), detail_ ? list : b.width() - shown, b.height()));
    if (detail_)
        detail_->apply_layout(QRectF(b.left() + shown + list, b.top(),
                                     std::max<qreal>(0, b.width() - shown - list), b.height()));
}

// Sets the flag that needs_refresh() reports until refresh_done() clears it.
void NavShell::changed() {
    pending_change_ = true;
}

// page_ changes before the slide ends, so events go to the new page straight away. On a wide
// window both pages are visible, so the slide value is set directly and is right if the window
// later becomes narrow.
void NavShell::show_page(NavPage page) {
    if (page == page_) return;
    page_ = page;
    const qreal target = page == NavPage::Detail ? 1 : 0;
    if (narrow_ && laid_out_)
        page_slide_.start_to(target, kPageTime);
    else
        page_slide_.value = page_slide_.to = target;
    changed();
}

// Before the first layout it isn't known whether the drawer or the column will be used, so both
// are opened, with zero duration.
void NavShell::open_sidebar() {
    if (narrow_ || !laid_out_) {
        drawer_open_ = true;
        drawer_slide_.start_to(1, laid_out_ ? kDrawerTime : Clock::duration::zero());
    }
    if (!narrow_ || !laid_out_) {
        sidebar_column_ = true;
        column_slide_.start_to(1, laid_out_ ? kColumnTime : Clock::duration::zero());
    }
    changed();
}

// The slide still runs after drawer_open_ is cleared; draw_drawer() goes by the slide value and
// keeps painting until it reaches 0.
void NavShell::close_drawer() {
    if (!drawer_open_) return;
    drawer_open_ = false;
    drawer_slide_.start_to(0, narrow_ && laid_out_ ? kDrawerTime : Clock::duration::zero());
    changed();
}

void NavShell::close_sidebar() {
    if (narrow_) {
        close_drawer();
        return;
    }
    sidebar_column_ = false;
    column_slide_.start_to(0, laid_out_ ? kColumnTime : Clock::duration::zero());
    changed();
}

void NavShell::toggle_sidebar() {
    if (sidebar_shown())
        close_sidebar();
    else
        open_sidebar();
}

// Sets the slide targets from the flags before snapping, so flags changed just before the call, as
// in snap_sidebar(), are picked up. Without a layout there are no bounds to place panes in, so
// place() is skipped.
void NavShell::snap(std::optional<NavPage> page) {
    if (page) {
        page_ = *page;
        page_slide_.to = *page == NavPage::Detail ? 1 : 0;
    }
    page_slide_.snap();
    drawer_slide_.to = drawer_open_ ? 1 : 0;
    drawer_slide_.snap();
    column_slide_.to = sidebar_column_ ? 1 : 0;
    column_slide_.snap();
    if (laid_out_) place();
    changed();
}

// On a wide window the drawer flag is left alone. The column flag is set in both arrangements, so
// a narrow window that is widened later shows the sidebar.
void NavShell::snap_sidebar() {
    drawer_open_ = narrow_ || !laid_out_ ? true : drawer_open_;
    sidebar_column_ = true;
    snap();
}

// Sits 12 from the corner, or at 12 + 36 + 8 = 56 on the narrow detail page, to the right of the
// back button. An empty shell has no button.
std::optional<QRectF> NavShell::menu_button() const {
    if (bounds_.isEmpty()) return std::nullopt;
    const qreal x = bounds_.left() + kButtonInset + (showing_detail() ? kButton + 8 : 0);
    return QRectF(x, bounds_.top() + kButtonInset, kButton, kButton);
}

std::optional<QRectF> NavShell::back_button() const {
    if (bounds_.isEmpty() || !showing_detail() || !detail_) return std::nullopt;
    return QRectF(bounds_.left() + kButtonInset, bounds_.top() + kButtonInset, kButton, kButton);
}

// Advances the slides and places the panes before syncing them, so the panes work with this
// frame's bounds. Each slide is advanced by its own statement; joining the calls with || would
// skip the later ones.
void NavShell::sync(UpdateContext& context) {
    bool moved = page_slide_.advance(context.now);
    moved |= drawer_slide_.advance(context.now);
    if (column_slide_.advance(context.now)) {
        // The column's width changes the panes' sizes: lay them out again.
        changed();
        moved = true;
    }
    if (moved && laid_out_) place();
    drawer_->sync(context);
    list_->sync(context);
    if (detail_) detail_->sync(context);
}

QSizeF NavShell::measure(const QSizeF& available) {
    return available;
}

// The panes that take input and appear to assistive technology, in the order they are asked. A
// narrow shell without a detail pane falls back to the list even when the page is Detail.
std::vector<Widget*> NavShell::visible_panes() {
    std::vector<Widget*> panes;
    if (narrow_) {
        if (drawer_open_) panes.push_back(drawer_.get());
        if (page_ == NavPage::Detail && detail_)
            panes.push_back(detail_.get());
        else
            panes.push_back(list_.get());
        return panes;
    }
    if (sidebar_column_) panes.push_back(drawer_.get());
    panes.push_back(list_.get());
    if (detail_) panes.push_back(detail_.get());
    return panes;
}

// An open drawer is modal: a point beside it hits no pane, so the page under the scrim can't be
// scrolled or pressed.
Widget* NavShell::pane_at(const QPointF& point) {
    if (narrow_ && drawer_open_) return drawer_rect().contains(point) ? drawer_.get() : nullptr;
    for (Widget* pane : visible_panes())
        if (pane->bounds().contains(point)) return pane;
    return nullptr;
}

// The order of painting is the stacking order: panes, then the shell's buttons, then the scrim and
// drawer over both.
void NavShell::draw(Canvas& canvas, const Theme& theme) {
    if (bounds_.isEmpty()) return;
    canvas.push_clip(bounds_);
    if (narrow_) {
        const qreal p = page_slide_.value;
        const qreal w = bounds_.width();
        if (p < 1 || !detail_) {
            // The list slides out a little slower than the page over it, so the
            // motion reads as depth.
            canvas.push_offset(QPointF(-p * w * 0.3, 0));
            list_->draw(canvas, theme);
            canvas.pop_offset();
        }
        // Halfway through in a 400 wide shell, the list is drawn at -60 and the detail page at
        // +200. The shadow marks the moving edge and goes away once the page covers the list.
        if (p > 0 && detail_) {
            canvas.push_offset(QPointF((1 - p) * w, 0));
            if (p < 1) canvas.shadow(detail_->bounds(), 0, QColor(0, 0, 0, 120), 16);
            detail_->draw(canvas, theme);
            canvas.pop_offset();
        }
    } else {
        if (column_slide_.value > 0) {
            canvas.push_clip(drawer_->bounds().intersected(bounds_));
            drawer_->draw(canvas, theme);
            canvas.pop_clip();
        }
        list_->draw(canvas, theme);
        if (detail_) detail_->draw(canvas, theme);
        // Hairlines between the columns.
        for (Widget* pane : {drawer_.get(), list_.get()}) {
            // The half pixel puts a 1 px line inside one pixel column instead of across two. A
            // line at the shell's own edge is skipped, as when the sidebar is hidden or the list
            // reaches the right side.
            const qreal x = std::round(pane->bounds().right()) - 0.5;
            if (x > bounds_.left() + 1 && x < bounds_.right() - 1)
                canvas.line(QPointF(x, bounds_.top()), QPointF(x, bounds_.bottom()), theme.border,
                            1);
        }
    }
    draw_buttons(canvas, theme);
    draw_drawer(canvas, theme);
    canvas.pop_clip();
}

// The scrim darkens with the slide, up to half black. The offset moves the shadow, drawer and
// button together, from a full drawer width to the left up to its place.
void NavShell::draw_drawer(Canvas& canvas, const Theme& theme) {
    const qreal v = drawer_slide_.value;
    if (!narrow_ || v <= 0) return;
    QColor scrim(0, 0, 0);
    scrim.setAlphaF(0.5 * v);
    canvas.fill_rect(bounds_, scrim);
    const QRectF rect = drawer_rect();
    canvas.push_offset(QPointF(-(1 - v) * rect.width(), 0));
    canvas.shadow(rect, 0, QColor(0, 0, 0, 160), 18);
    canvas.push_clip(rect);
    drawer_->draw(canvas, theme);
    canvas.pop_clip();
    // The drawer has its own menu button, so the sidebar can be closed where it opened.
    if (auto button = menu_button(); button && !showing_detail()) {
        const bool hover = pointer_ && button->contains(*pointer_);
        if (hover) canvas.fill_rounded_rect(*button, 9, theme.hover);
        canvas.icon(button->adjusted(8, 8, -8, -8), "menu", hover ? theme.text : theme.text_muted);
    }
    canvas.pop_offset();
}

// The icon is inset by 8 on each side, which leaves 20 of the button's 36. A missing rectangle
// draws nothing.
void NavShell::draw_buttons(Canvas& canvas, const Theme& theme) {
    auto paint = [&](const std::optional<QRectF>& rect, const QString& icon) {
        if (!rect) return;
        const bool hover = pointer_ && rect->contains(*pointer_);
        if (hover) canvas.fill_rounded_rect(*rect, 9, theme.hover);
        canvas.icon(rect->adjusted(8, 8, -8, -8), icon, hover ? theme.text : theme.text_muted);
    };
    paint(back_button(), "arrow-left");
    paint(menu_button(), "menu");
}

// Doesn't stop at the first pane that handles the event: the others must also learn that the
// pointer or focus has gone elsewhere.
EventResult NavShell::route_to_all(const InputEvent& event) {
    EventResult result = EventResult::Ignored;
    for (Widget* pane : visible_panes())
        if (pane->handle_event(event) == EventResult::Handled) result = EventResult::Handled;
    return result;
}

EventResult NavShell::handle_pointer(const PointerEvent& p) {
    using Kind = PointerEvent::Kind;
    if (p.kind == Kind::Move || p.kind == Kind::Leave) {
        const auto before = pointer_;
        pointer_ = p.kind == Kind::Move ? std::optional(p.position) : std::nullopt;
        auto over = [&](const std::optional<QPointF>& at) {
            return at && ((menu_button() && menu_button()->contains(*at)) ||
                          (back_button() && back_button()->contains(*at)));
        };
        // Asks for a refresh when the pointer enters or leaves the buttons, not for each move.
        // During a press, moves go to the captured pane alone, so a drag continues outside its
        // bounds.
        if (over(before) != over(pointer_)) changed();
        if (captured_) return captured_->handle_event(p);
        return route_to_all(p);
    }
    if (p.kind == Kind::Up) {
        // The capture is cleared before the release is delivered, and the pane that got the press
        // gets the release wherever the pointer is.
        Widget* target = std::exchange(captured_, nullptr);
        if (!target) target = pane_at(p.position);
        return target ? target->handle_event(p) : EventResult::Ignored;
    }
    if (p.kind == Kind::Down) {
        // Checked before the buttons and panes: a press beside the open drawer closes it and is
        // used up, so it doesn't also act on what lies below.
        if (narrow_ && drawer_open_ && !drawer_rect().contains(p.position)) {
            close_drawer();
            return EventResult::Handled;
        }
        // The buttons are painted over the panes, so they are tested first. With the drawer open
        // on the list page, the menu button lies within it and closes it.
        if (p.button == Qt::LeftButton) {
            if (auto back = back_button(); back && back->contains(p.position)) {
                show_list();
                return EventResult::Handled;
            }
            if (auto menu = menu_button(); menu && menu->contains(p.position)) {
                toggle_sidebar();
                return EventResult::Handled;
            }
        }
    }
    Widget* target = pane_at(p.position);
    if (!target) return EventResult::Ignored;
    // Only a press captures. Other kinds that get this far, such as a scroll, go to the pane under
    // the pointer and leave the capture alone.
    if (p.kind == Kind::Down) captured_ = target;
    return target->handle_event(p);
}

// While the drawer is open, keys don't reach the page behind it. The drawer is offered Escape
// first, so a widget inside can use it before it closes the drawer.
EventResult NavShell::handle_key(const KeyEvent& key) {
    if (narrow_ && drawer_open_) {
        if (drawer_->handle_event(key) == EventResult::Handled) return EventResult::Handled;
        if (key.pressed && key.key == Qt::Key_Escape) {
            close_drawer();
            return EventResult::Handled;
        }
        return EventResult::Ignored;
    }
    for (Widget* pane : visible_panes())
        if (pane->handle_event(key) == EventResult::Handled) return EventResult::Handled;
    return EventResult::Ignored;
}

EventResult NavShell::handle_event(const InputEvent& event) {
    if (const auto* p = std::get_if<PointerEvent>(&event)) return handle_pointer(*p);
    if (const auto* key = std::get_if<KeyEvent>(&event)) return handle_key(*key);
    if (std::holds_alternative<FocusEvent>(event)) return route_to_all(event);
    for (Widget* pane : visible_panes())
        if (pane->handle_event(event) == EventResult::Handled) return EventResult::Handled;
    return EventResult::Ignored;
}

// Includes panes that are currently hidden, unlike visible_panes(); a missing detail pane is left
// out, so no entry is null.
std::vector<Widget*> NavShell::children() {
    std::vector<Widget*> out{drawer_.get(), list_.get()};
    if (detail_) out.push_back(detail_.get());
    return out;
}

// Returns the shell itself where no pane answers, for example over the scrim.
Widget* NavShell::point_query(const QPointF& point) {
    if (!bounds_.contains(point)) return nullptr;
    if (Widget* pane = pane_at(point))
        if (Widget* hit = pane->point_query(point)) return hit;
    return this;
}

std::optional<AccessNode> NavShell::accessibility() {
    AccessNode node{access_role::kPane, "Navigation", {}, bounds_, {}};
    if (auto menu = menu_button())
        node.children.push_back({access_role::kButton,
                                 sidebar_shown() ? "Hide folders" : "Show folders",
                                 {},
                                 *menu,
                                 {}});
    if (auto back = back_button())
        node.children.push_back({access_role::kButton, "Back", {}, *back, {}});
    for (Widget* pane : visible_panes())
        if (auto child = pane->accessibility()) node.children.push_back(std::move(*child));
    return node;
}

bool NavShell::needs_idle_sync() const {
    return drawer_->needs_idle_sync() || list_->needs_idle_sync() ||
           (detail_ && detail_->needs_idle_sync());
}

bool NavShell::needs_animation_frame() const {
    return page_slide_.running || drawer_slide_.running || column_slide_.running ||
           drawer_->needs_animation_frame() || list_->needs_animation_frame() ||
           (detail_ && detail_->needs_animation_frame());
}

// The earliest wake any pane asks for, hidden panes included. The shell's own slides are reported
// by needs_animation_frame() instead.
std::optional<Clock::time_point> NavShell::next_wake() const {
    std::optional<Clock::time_point> wake;
    for (const Widget* pane : {drawer_.get(), list_.get(), detail_.get()}) {
        if (!pane) continue;
        if (auto at = pane->next_wake(); at && (!wake || *at < *wake)) wake = at;
    }
    return wake;
}

bool NavShell::needs_refresh() const {
    return pending_change_ || page_slide_.running || drawer_slide_.running ||
           column_slide_.running || drawer_->needs_refresh() || list_->needs_refresh() ||
           (detail_ && detail_->needs_refresh());
}

// Clears the pending flag but not the slides, so needs_refresh() stays true while one is running.
void NavShell::refresh_done() {
    pending_change_ = false;
    drawer_->refresh_done();
    list_->refresh_done();
    if (detail_) detail_->refresh_done();
}

}  // namespace host
