#pragma once

#include <QRectF>
#include <memory>
#include <optional>
#include <vector>

#include "host/ui/layout.h"
#include "host/ui/widget.h"

namespace host {

// Which content page a narrow shell shows.
enum class NavPage { List, Detail };

// The navigation shell: a sidebar, a list column and a detail area side by
// side on a wide window; below the breakpoint one page at a time (list or
// detail) with the sidebar as a drawer sliding over it. The shell draws its own
// menu button (and, on the narrow detail page, a back button) over the panes,
// routes input to the pane under the pointer and animates every change.
class NavShell : public Widget {
  public:
    struct Config {
        qreal breakpoint = 860;     // at text scale 1
        qreal sidebar_width = 260;  // at text scale 1
        qreal list_width = 340;     // at text scale 1
    };

    // The shell owns its panes; `detail` may be null for a two-column shell.
    NavShell(std::unique_ptr<Widget> drawer, std::unique_ptr<Widget> list,
             std::unique_ptr<Widget> detail, Config config);
    NavShell(std::unique_ptr<Widget> drawer, std::unique_ptr<Widget> list,
             std::unique_ptr<Widget> detail)
        : NavShell(std::move(drawer), std::move(list), std::move(detail), Config{}) {}

    Widget& drawer() { return *drawer_; }
    Widget& list() { return *list_; }
    Widget* detail() { return detail_.get(); }
    NavShell& with_test_id(QString id) {
        test_id_ = std::move(id);
        return *this;
    }

    // Column widths and the breakpoint scale with the text.
    void set_text_scale(qreal scale);
    qreal breakpoint() const;  // max(config breakpoint × text scale, 1)

    // Layout through a layout tree: one flexible leaf; apply_layout(tree, …)
    // places the shell at the node's rectangle offset by the origin.
    NodeId build_layout(LayoutTree& tree);
    void apply_layout(const LayoutTree& tree, NodeId node, const QPointF& origin = {});
    using Widget::apply_layout;
    void apply_layout(const QRectF& bounds) override;

    // Navigation (animated). Opening the sidebar on a wide window shows the
    // column; on a narrow one it opens the drawer.
    void show_page(NavPage page);
    void show_list() { show_page(NavPage::List); }
    void show_detail() { show_page(NavPage::Detail); }
    void open_sidebar();
    void close_sidebar();
    // Closes the narrow layout's drawer; the wide sidebar column stays.
    void close_drawer();
    void toggle_sidebar();
    // Jumps every running transition to its end; with a page, shows it first.
    void snap(std::optional<NavPage> page = std::nullopt);
    // Shows the sidebar (column or drawer) at once, without transition.
    void snap_sidebar();

    bool is_narrow() const { return narrow_; }
    NavPage page() const { return page_; }
    // Narrow and showing the detail page.
    bool showing_detail() const { return narrow_ && page_ == NavPage::Detail; }
    // The sidebar is visible: its column on a wide window, the drawer on a narrow one.
    bool sidebar_shown() const { return narrow_ ? drawer_open_ : sidebar_column_; }
    bool drawer_open() const { return narrow_ && drawer_open_; }
    std::optional<QRectF> menu_button() const;
    std::optional<QRectF> back_button() const;

    void sync(UpdateContext& context) override;
    QSizeF measure(const QSizeF& available) override;
    void draw(Canvas& canvas, const Theme& theme) override;
    // The same drawing; named for callers that draw with presence.
    void draw_with_presence(Canvas& canvas, const Theme& theme) { draw(canvas, theme); }
    EventResult handle_event(const InputEvent& event) override;
    std::vector<Widget*> children() override;
    QString widget_name() const override { return "NavShell"; }
    Widget* point_query(const QPointF& point) override;
    std::optional<AccessNode> accessibility() override;
    bool needs_idle_sync() const override;
    bool needs_animation_frame() const override;
    std::optional<Clock::time_point> next_wake() const override;
    bool needs_refresh() const override;
    void refresh_done() override;

  private:
    struct Transition {
        qreal from = 0;
        qreal to = 0;
        Clock::time_point start{};
        Clock::duration length{};
        qreal value = 0;
        bool running = false;
        void start_to(qreal target, Clock::duration duration);
        void snap();
        bool advance(Clock::time_point now);
    };

    void place();
    std::vector<Widget*> visible_panes();
    Widget* pane_at(const QPointF& point);
    EventResult handle_pointer(const PointerEvent& event);
    EventResult handle_key(const KeyEvent& event);
    EventResult route_to_all(const InputEvent& event);
    void draw_buttons(Canvas& canvas, const Theme& theme);
    void draw_drawer(Canvas& canvas, const Theme& theme);
    QRectF drawer_rect() const;
    void changed();

    std::unique_ptr<Widget> drawer_, list_, detail_;
    Config config_;
    qreal scale_ = 1;
    bool narrow_ = false;
    bool laid_out_ = false;
    NavPage page_ = NavPage::List;
    bool drawer_open_ = false;
    bool sidebar_column_ = true;
    Transition page_slide_;       // 0 = list, 1 = detail
    Transition drawer_slide_;     // 0 = closed, 1 = open
    Transition column_slide_;     // 0 = hidden, 1 = sidebar column shown
    Widget* captured_ = nullptr;  // the pane a press went to, until release
    std::optional<QPointF> pointer_;
    bool pending_change_ = true;
};

}  // namespace host
