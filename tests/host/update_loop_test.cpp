/*
 * Runs an UpdateLoop around a Probe whose counters record syncs and layouts and whose other fields
 * decide what it asks of the loop. Each loop test sets a field, calls update() or
 * next_update_in(), and reads the counters or the wait. The last test paints the same widget into
 * an image and a recording canvas.
 */
#include <gtest/gtest.h>

#include "host/ui/canvas.h"
#include "host/ui/window.h"

using namespace host;

namespace {

// A widget that reports what the loop did to it.
class Probe : public Widget {
  public:
    int syncs = 0;
    int layouts = 0;
    bool idle = false;
    bool refresh = false;
    std::optional<Clock::time_point> wake;

    void sync(UpdateContext&) override { ++syncs; }
    void apply_layout(const QRectF& bounds) override {
        // The base class stores the rectangle that bounds() returns later.
        Widget::apply_layout(bounds);
        ++layouts;
    }
    void draw(Canvas& canvas, const Theme& theme) override {
        canvas.push_offset({10, 20});
        canvas.fill_rect({0, 0, 5, 5}, theme.accent);
        canvas.pop_offset();
    }
    bool needs_idle_sync() const override { return idle; }
    bool needs_refresh() const override { return refresh; }
    // Ends the request once it is served; left set, it would ask for a layout at each later
    // update.
    void refresh_done() override { refresh = false; }
    std::optional<Clock::time_point> next_wake() const override { return wake; }
};

}  // namespace

TEST(UpdateLoop, SyncsEveryUpdateAndLaysOutOnlyWhenAsked) {
    Probe probe;
    UpdateLoop loop(probe, nullptr);
    loop.update({800, 600});
    loop.update({800, 600});
    EXPECT_EQ(probe.syncs, 2);
    // The first update lays out because the size is new; the second has the same size and only
    // syncs.
    EXPECT_EQ(probe.layouts, 1);
    EXPECT_EQ(probe.bounds(), QRectF(0, 0, 800, 600));

    probe.refresh = true;
    loop.update({800, 600});
    EXPECT_EQ(probe.layouts, 2);
    loop.update({640, 600});  // a new size always lays out
    EXPECT_EQ(probe.layouts, 3);
}

TEST(UpdateLoop, SleepsWhenIdleAndWakesWhenAsked) {
    Probe probe;
    UpdateLoop loop(probe, nullptr);
    loop.update({100, 100});
    EXPECT_FALSE(loop.next_update_in());  // nothing pending: no timer at all

    probe.idle = true;
    EXPECT_EQ(loop.next_update_in(), std::chrono::milliseconds(16));

    probe.idle = false;
    probe.wake = Clock::now() + std::chrono::seconds(3);
    const auto wait = loop.next_update_in();
    ASSERT_TRUE(wait);
    // Time passes between setting the wake and asking, so the wait is a little under 3 seconds and
    // is checked as a range.
    EXPECT_GT(*wait, std::chrono::seconds(2));
    EXPECT_LE(*wait, std::chrono::seconds(3));

    probe.wake = Clock::now() - std::chrono::seconds(1);  // already due
    EXPECT_EQ(loop.next_update_in(), Clock::duration::zero());
}

TEST(RenderFrame, DrawsAtTheRequestedSizeWithOffsetsApplied) {
    Probe probe;
    const QImage frame = render_settled_frame(probe, nullptr, {320, 200}, Theme::dark());
    EXPECT_EQ(frame.size(), QSize(320, 200));
    // The offset moves the 5 by 5 square to x 10 to 14 and y 20 to 24, so (12, 22) is inside it.
    // Without the offset it would cover (2, 2), which must show the window colour.
    EXPECT_EQ(QColor(frame.pixel(12, 22)), Theme::dark().accent);
    EXPECT_EQ(QColor(frame.pixel(2, 2)), Theme::dark().window);

    RecordingCanvas canvas;
    probe.draw(canvas, Theme::dark());
    ASSERT_EQ(canvas.ops().size(), 1u);
    EXPECT_EQ(canvas.ops()[0].rect, QRectF(10, 20, 5, 5));
}
