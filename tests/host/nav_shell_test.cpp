/*
 * Drives the three-pane shell with made-up pointer and key events and checks pane bounds, page and
 * drawer state. Probes stand in for the panes and record the events passed to them. A test lays
 * the shell out at a width that makes it wide or narrow, sends events and reads the probes. Where
 * a change is animated, the transition has to be finished before the final bounds can be compared;
 * the snap calls take effect without one.
 */
#include <gtest/gtest.h>

#include "host/ui/widgets/nav_shell.h"

namespace {

using host::NavPage;
using host::NavShell;
using host::PointerEvent;

// A pane that remembers what reached it.
class Probe : public host::Widget {
  public:
    explicit Probe(QString name) : name_(std::move(name)) {}
    void draw(host::Canvas& canvas, const host::Theme&) override {
        canvas.text(bounds_.topLeft(), name_, QFont(), Qt::white);
    }
    host::EventResult handle_event(const host::InputEvent& event) override {
        // Recorded before answering, so an event the probe ignores is counted too.
        events.push_back(event);
        return consume ? host::EventResult::Handled : host::EventResult::Ignored;
    }
    QString widget_name() const override { return name_; }
    std::vector<host::InputEvent> events;
    bool consume = true;

  private:
    QString name_;
};

// The shell owns the probes; the raw pointers stay valid because it lives in the same struct. They
// must be declared before it, since members are initialised in order and its initialiser reads
// them.
struct Shell {
    Probe* sidebar = new Probe("sidebar");
    Probe* list = new Probe("list");
    Probe* reader = new Probe("reader");
    NavShell shell{std::unique_ptr<Probe>(sidebar), std::unique_ptr<Probe>(list),
                   std::unique_ptr<Probe>(reader)};

    void lay_out(qreal width, qreal height = 800) {
        shell.apply_layout(QRectF(0, 0, width, height));
    }
    // Runs updates as the window would until every transition has ended.
    void finish() {
        host::UpdateContext context;
        // A time five seconds ahead puts running transitions past their end in a single sync,
        // without sleeping.
        context.now = host::Clock::now() + std::chrono::seconds(5);
        shell.sync(context);
        // Lays out again in the same rectangle so that the pane bounds show the finished state.
        shell.apply_layout(shell.bounds());
    }
};

PointerEvent press(QPointF at, PointerEvent::Kind kind = PointerEvent::Kind::Down) {
    PointerEvent event;
    event.kind = kind;
    event.position = at;
    event.button = Qt::LeftButton;
    return event;
}

TEST(NavShell, BreakpointFollowsTextScale) {
    struct Case {
        qreal width, scale;
        bool narrow;
    };
    // The limit is 860 times the text scale: 860 at scale 1, and 860 * 1.5 = 1290 at scale 1.5.
    // The first four cases stand one below and exactly on each limit, and a width on the limit
    // counts as wide.
    for (const Case& c : {Case{859, 1, true}, Case{860, 1, false}, Case{1289, 1.5, true},
                          Case{1290, 1.5, false}, Case{560, 1, true}, Case{2560, 1.5, false}}) {
        Shell s;
        s.shell.set_text_scale(c.scale);
        s.lay_out(c.width);
        EXPECT_EQ(s.shell.is_narrow(), c.narrow) << c.width << " at " << c.scale;
    }
}

TEST(NavShell, WideLayoutHasTwoFixedColumnsAndTheDetail) {
    Shell s;
    s.lay_out(1280);
    EXPECT_EQ(s.sidebar->bounds(), QRectF(0, 0, 260, 800));
    EXPECT_EQ(s.list->bounds(), QRectF(260, 0, 340, 800));
    // The detail takes what the fixed columns leave: 1280 - 260 - 340 = 680.
    EXPECT_EQ(s.reader->bounds(), QRectF(600, 0, 680, 800));
    EXPECT_TRUE(s.shell.sidebar_shown());
    EXPECT_EQ(s.shell.menu_button(), QRectF(12, 12, 36, 36));
    EXPECT_FALSE(s.shell.back_button());
}

TEST(NavShell, MenuButtonHidesAndShowsTheSidebarColumn) {
    Shell s;
    s.lay_out(1280);
    // The point lies inside the menu button, which covers 12 to 48 on both axes.
    s.shell.handle_event(press({20, 20}));
    EXPECT_FALSE(s.shell.sidebar_shown());
    EXPECT_TRUE(s.shell.needs_animation_frame());
    s.finish();
    EXPECT_FALSE(s.shell.needs_animation_frame());
    EXPECT_EQ(s.list->bounds(), QRectF(0, 0, 340, 800));
    // The list keeps its 340 and the detail grows by the 260 set free, from 680 to 940.
    EXPECT_EQ(s.reader->bounds(), QRectF(340, 0, 940, 800));
    EXPECT_TRUE(s.list->events.empty());  // the button took the press
    // The button has stayed in place and now lies over the list column, so the same point works
    // again.
    s.shell.handle_event(press({20, 20}));
    s.finish();
    EXPECT_EQ(s.list->bounds().left(), 260);
}

TEST(NavShell, NarrowShowsOnePageAndGoesBack) {
    Shell s;
    s.lay_out(560);
    EXPECT_EQ(s.list->bounds(), QRectF(0, 0, 560, 800));
    EXPECT_FALSE(s.shell.showing_detail());
    s.shell.show_detail();
    EXPECT_TRUE(s.shell.showing_detail());
    EXPECT_TRUE(s.shell.needs_animation_frame());
    s.finish();
    ASSERT_TRUE(s.shell.back_button());
    EXPECT_EQ(*s.shell.back_button(), QRectF(12, 12, 36, 36));
    // The back button takes the corner and pushes the menu button right: 12 + 36 + a gap of 8 =
    // 56.
    EXPECT_EQ(*s.shell.menu_button(), QRectF(56, 12, 36, 36));
    // Input goes to the page shown.
    s.shell.handle_event(press({300, 300}));
    EXPECT_EQ(s.reader->events.size(), 1u);
    EXPECT_TRUE(s.list->events.empty());
    s.shell.handle_event(press({20, 20}));  // back
    EXPECT_EQ(s.shell.page(), NavPage::List);
}

TEST(NavShell, DrawerOpensOverTheListAndClosesOnOutsidePressOrEscape) {
    Shell s;
    s.lay_out(560);
    // Opens the drawer without a transition, so its bounds can be read at once.
    s.shell.snap_sidebar();
    EXPECT_TRUE(s.shell.drawer_open());
    EXPECT_FALSE(s.shell.needs_animation_frame());
    EXPECT_EQ(s.sidebar->bounds().left(), 0);
    const qreal drawer_right = s.sidebar->bounds().right();
    EXPECT_LT(drawer_right, 560);
    s.shell.handle_event(press({100, 300}));
    EXPECT_EQ(s.sidebar->events.size(), 1u);
    EXPECT_TRUE(s.list->events.empty());
    // This press closes the drawer and is used up by that; the list underneath must not see it as
    // a click.
    s.shell.handle_event(press({drawer_right + 10, 300}));  // on the scrim
    EXPECT_FALSE(s.shell.drawer_open());
    EXPECT_TRUE(s.list->events.empty());

    s.shell.open_sidebar();
    // The sidebar declines the key here, which leaves Escape to the shell. A probe that handles
    // everything could keep it.
    s.sidebar->consume = false;
    s.shell.handle_event(host::KeyEvent{true, Qt::Key_Escape, {}, {}});
    EXPECT_FALSE(s.shell.drawer_open());
}

TEST(NavShell, SceneAdjustmentsBeforeTheFirstLayoutHold) {
    Shell drawer;
    // There are no bounds yet, so whether the shell is narrow is still open. The request has to
    // survive until the first layout settles that.
    drawer.shell.snap_sidebar();
    drawer.lay_out(560);
    EXPECT_TRUE(drawer.shell.drawer_open());
    EXPECT_FALSE(drawer.shell.needs_animation_frame());

    Shell detail;
    detail.shell.snap(NavPage::Detail);
    detail.lay_out(560);
    EXPECT_TRUE(detail.shell.showing_detail());
    EXPECT_FALSE(detail.shell.needs_animation_frame());
}

TEST(NavShell, CrossingTheBreakpointClosesTheDrawer) {
    Shell s;
    s.lay_out(560);
    s.shell.snap_sidebar();
    s.lay_out(1280);
    EXPECT_FALSE(s.shell.drawer_open());
    EXPECT_TRUE(s.shell.sidebar_shown());  // as a column now
    // Going narrow again must not turn the visible sidebar column back into an open drawer.
    s.lay_out(560);
    EXPECT_FALSE(s.shell.drawer_open());
}

TEST(NavShell, ReleaseGoesToThePaneThatWasPressed) {
    Shell s;
    s.lay_out(1280);
    s.shell.handle_event(press({400, 300}));
    // The release at x = 900 is over the reader, which starts at 600, but the list took the press
    // at 400 and so gets both events. Otherwise a drag that leaves a pane would never end for it.
    s.shell.handle_event(press({900, 300}, PointerEvent::Kind::Up));
    EXPECT_EQ(s.list->events.size(), 2u);
    EXPECT_TRUE(s.reader->events.empty());
}

TEST(NavShell, MovesReachEveryVisiblePaneForHover) {
    Shell s;
    s.lay_out(1280);
    s.shell.handle_event(press({400, 300}, PointerEvent::Kind::Move));
    // The pointer is over the list alone, yet its neighbours hear of the move too, so that they
    // can drop a hover state.
    EXPECT_EQ(s.sidebar->events.size(), 1u);
    EXPECT_EQ(s.list->events.size(), 1u);
    EXPECT_EQ(s.reader->events.size(), 1u);
}

TEST(NavShell, DrawsEveryVisiblePaneAndTheMenuButton) {
    Shell s;
    s.lay_out(1280);
    host::RecordingCanvas canvas;
    s.shell.draw(canvas, host::Theme::dark());
    EXPECT_TRUE(canvas.has_text("sidebar"));
    EXPECT_TRUE(canvas.has_text("list"));
    EXPECT_TRUE(canvas.has_text("reader"));
    // A clip left open would also cut off whatever is drawn afterwards.
    EXPECT_EQ(canvas.open_clips(), 0);
    bool menu = false;
    for (const auto& op : canvas.ops())
        menu |= op.kind == host::RecordingCanvas::Kind::Icon && op.text == "menu";
    EXPECT_TRUE(menu);
}

}  // namespace
