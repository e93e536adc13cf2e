/*
 * Drives the host's widgets without a window and checks what they report and what they draw.
 * Interactive widgets are laid out first, because presses are tested against the rectangles that
 * layout sets, then given pointer events, and then asked through a take_ method whether something
 * happened. Those methods clear what they report, so a test reads a result before it starts the
 * next gesture. Drawing goes to a RecordingCanvas, whose list of operations stands in for pixels.
 * The toast, avatar and modal frame checks need no widget object and call static or free functions
 * with explicit rectangles.
 */
#include <gtest/gtest.h>

#include "host/ui/widgets/avatar.h"
#include "host/ui/widgets/button.h"
#include "host/ui/widgets/empty_state.h"
#include "host/ui/widgets/modal_frame.h"
#include "host/ui/widgets/toast.h"
#include "host/ui/widgets/toggle.h"

namespace {

using host::PointerEvent;
using host::RecordingCanvas;

// Every event built here carries the left button, so no test in this file covers how widgets treat
// other buttons.
PointerEvent pointer(PointerEvent::Kind kind, QPointF at) {
    PointerEvent event;
    event.kind = kind;
    event.position = at;
    event.button = Qt::LeftButton;
    return event;
}

// Keeps the order of drawing and any repeats, so comparing the result with a one-element list also
// proves that no second icon was drawn.
QStringList icons(const RecordingCanvas& canvas) {
    QStringList out;
    for (const auto& op : canvas.ops())
        if (op.kind == RecordingCanvas::Kind::Icon) out << op.text;
    return out;
}

TEST(EmptyState, ButtonActivatesOnPressAndReleaseOverIt) {
    host::EmptyState welcome("mail", "Welcome to Mail",
                             "Add your email account to start reading and sending mail.",
                             host::EmptyState::Action{"Add account", "mail.add-account"});
    welcome.apply_layout(QRectF(0, 0, 800, 600));
    // This must stop the test on failure, since the next line dereferences the optional rectangle.
    ASSERT_TRUE(welcome.button_rect());
    const QPointF on = welcome.button_rect()->center();
    EXPECT_EQ(welcome.point_query(on), &welcome);

    welcome.handle_event(pointer(PointerEvent::Kind::Down, on));
    // The press landed on the button but the release is near the area's corner, so the gesture is
    // cancelled. The full press and release that follows shows that the cancelled one left nothing
    // behind.
    welcome.handle_event(pointer(PointerEvent::Kind::Up, QPointF(5, 5)));  // dragged off
    EXPECT_FALSE(welcome.take_activated());

    welcome.handle_event(pointer(PointerEvent::Kind::Down, on));
    EXPECT_EQ(welcome.handle_event(pointer(PointerEvent::Kind::Up, on)),
              host::EventResult::Handled);
    // What comes back is the action's id, not its label "Add account". The second call finds
    // nothing, so one click cannot run the action twice.
    EXPECT_EQ(welcome.take_activated(), QString("mail.add-account"));
    EXPECT_FALSE(welcome.take_activated());

    RecordingCanvas canvas;
    welcome.draw(canvas, host::Theme::dark());
    EXPECT_TRUE(canvas.has_text("Welcome to Mail"));
    EXPECT_TRUE(canvas.has_text("Add account"));
    // A clip left open here would go on cutting off whatever is drawn after this widget.
    EXPECT_EQ(canvas.open_clips(), 0);
}

TEST(EmptyState, WrapsItsTextInsideNarrowAreas) {
    host::EmptyState state("search", "No matching messages",
                           "Try another sender, subject, or keyword.");
    // The area is only 200 wide, so a centred line that was wider than that would start left of 0,
    // which the loop below checks for.
    state.apply_layout(QRectF(0, 0, 200, 400));
    RecordingCanvas canvas;
    state.draw(canvas, host::Theme::dark());
    // No Action was passed to the constructor, so there is no button and the optional stays empty.
    EXPECT_FALSE(state.button_rect());
    for (const auto& op : canvas.ops()) {
        if (op.kind == RecordingCanvas::Kind::Text) {
            EXPECT_GE(op.rect.left(), 0) << op.text.toStdString();
        }
    }
    EXPECT_FALSE(canvas.has_text("Try another sender, subject, or keyword."));  // wrapped
}

TEST(Toast, ToneChoosesIconAndColour) {
    const host::Theme theme = host::Theme::dark();
    // One row per tone from 0 to 3. Colours are read from the same theme that is passed to the
    // paint call, so changing the theme's values does not break the test.
    struct Case {
        int tone;
        const char* icon;
        QColor colour;
    };
    for (const Case& c : {Case{0, "refresh", theme.accent}, Case{1, "info", theme.text_muted},
                          Case{2, "warning", theme.warning}, Case{3, "alert", theme.danger}}) {
        RecordingCanvas canvas;
        const QRectF pill =
            host::toast::paint_transient(canvas, theme, QRectF(0, 0, 800, 600), "Syncing…", c.tone);
        EXPECT_TRUE(QRectF(0, 0, 800, 600).contains(pill));
        EXPECT_TRUE(canvas.has_text("Syncing…"));
        // The single expected icon also makes the colour loop below meaningful: with no icon
        // recorded, that loop would check nothing and pass.
        ASSERT_EQ(icons(canvas), QStringList{c.icon});
        for (const auto& op : canvas.ops()) {
            if (op.kind == RecordingCanvas::Kind::Icon) {
                EXPECT_EQ(op.color, c.colour);
            }
        }
    }
}

TEST(Toast, ShortensLongTextsToTheArea) {
    RecordingCanvas canvas;
    const QRectF pill = host::toast::paint_transient(canvas, host::Theme::dark(),
                                                     QRectF(0, 0, 300, 400), QString(400, 'x'), 1);
    // The pill may take the area's width less 32, here 268, and the extra 0.01 absorbs
    // floating-point rounding. The 400 letters cannot fit, which forces the text to be cut.
    EXPECT_LE(pill.width(), 300 - 32 + 0.01);
    // The cut text must end in an ellipsis character. value(0) gives an empty string when nothing
    // was drawn, so that case fails the check instead of reading out of range.
    EXPECT_TRUE(canvas.texts().value(0).endsWith(QChar(0x2026)));
}

TEST(Avatar, InitialsReadOnEveryPaletteColour) {
    const host::Theme theme = host::Theme::dark();
    std::vector<QColor> colours(theme.palette.begin(), theme.palette.end());
    colours.push_back(theme.accent);
    colours.push_back(QColor(217, 70, 239));
    colours.push_back(QColor(20, 184, 166));
    // Near white is the case that rules out a fixed white text colour: white on it has a contrast
    // of only about 1.04.
    colours.push_back(QColor(250, 250, 250));
    for (const QColor& colour : colours) {
        const QColor text = host::Avatar::text_colour_on(colour);
        // Relative luminance as WCAG defines it: each channel is made linear, then weighted by how
        // bright it looks. The weights add up to 1, so black gives 0 and white gives 1.
        auto lum = [](const QColor& c) {
            auto ch = [](qreal v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
        };
        const qreal a = lum(colour), b = lum(text);
        // Putting the larger luminance on top makes the ratio at least 1 whether the text is
        // lighter or darker than the disc. Black on white would give 1.05 / 0.05 = 21.
        EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 3.0)
            << colour.name().toStdString();
    }
    RecordingCanvas canvas;
    host::Avatar::draw_at(canvas, theme, QRectF(10, 10, 34, 34), "AB", theme.accent);
    // Exactly a circle and then its text: in the other order the disc would be painted over the
    // initials.
    ASSERT_EQ(canvas.ops().size(), 2u);
    EXPECT_EQ(canvas.ops()[0].kind, RecordingCanvas::Kind::Circle);
    EXPECT_EQ(canvas.ops()[0].rect, QRectF(10, 10, 34, 34));
    EXPECT_EQ(canvas.ops()[1].text, "AB");
    RecordingCanvas empty;
    host::Avatar::draw_at(empty, theme, QRectF(0, 0, 20, 20), "", theme.accent);
    EXPECT_TRUE(empty.has_text("?"));
}

TEST(Button, ClicksOnlyWhenReleasedOverItAndEnabled) {
    host::Button button("Refresh", "refresh");
    button.apply_layout(QRectF(0, 0, 100, 32));
    button.handle_event(pointer(PointerEvent::Kind::Down, {50, 16}));
    button.handle_event(pointer(PointerEvent::Kind::Up, {50, 16}));
    EXPECT_TRUE(button.take_clicked());
    EXPECT_FALSE(button.take_clicked());
    // The button spans x from 0 to 100, so a release at 150 is outside it. The earlier click was
    // already taken, so a true result here could only come from this gesture.
    button.handle_event(pointer(PointerEvent::Kind::Down, {50, 16}));
    button.handle_event(pointer(PointerEvent::Kind::Up, {150, 16}));
    EXPECT_FALSE(button.take_clicked());
    // The disabled button ignores the press, and a release over it then has no press to complete.
    // It is still drawn with its icon and label.
    button.set_enabled(false);
    EXPECT_EQ(button.handle_event(pointer(PointerEvent::Kind::Down, {50, 16})),
              host::EventResult::Ignored);
    button.handle_event(pointer(PointerEvent::Kind::Up, {50, 16}));
    EXPECT_FALSE(button.take_clicked());
    RecordingCanvas canvas;
    button.draw(canvas, host::Theme::dark());
    EXPECT_EQ(icons(canvas), QStringList{"refresh"});
    EXPECT_TRUE(canvas.has_text("Refresh"));
}

TEST(Toggle, PressFlipsAndReports) {
    host::Toggle toggle("Use TLS", true);
    toggle.apply_layout(QRectF(0, 0, 200, 32));
    // Unlike Button, a toggle acts on the press alone. It was built switched on, so one press
    // turns it off.
    toggle.handle_event(pointer(PointerEvent::Kind::Down, {190, 16}));
    EXPECT_FALSE(toggle.is_on());
    EXPECT_TRUE(toggle.take_changed());
    host::ToggleGroup group({"Password", "Sign in with provider"});
    group.apply_layout(QRectF(0, 0, 300, 36));
    group.handle_event(pointer(PointerEvent::Kind::Down, group.option_rect(1).center()));
    EXPECT_EQ(group.selected(), 1);
    EXPECT_TRUE(group.take_changed());
    // The change from the first press has been taken by now, so this shows that pressing the
    // option already selected reports nothing new.
    group.handle_event(pointer(PointerEvent::Kind::Down, group.option_rect(1).center()));
    EXPECT_FALSE(group.take_changed());
}

TEST(ModalFrame, FitsTheWindowAndKnowsWhatDismisses) {
    const auto wide = host::ModalFrame::layout(QRectF(0, 0, 1280, 800), QSizeF(700, 338));
    EXPECT_EQ(wide.panel.size(), QSizeF(700, 338));
    EXPECT_EQ(wide.panel.center(), QPointF(640, 400));
    // The wanted 700 by 548 does not fit a 560 by 400 window, so the panel shrinks to leave 16 on
    // each side: 560 - 32 = 528 and 400 - 32 = 368.
    const auto small = host::ModalFrame::layout(QRectF(0, 0, 560, 400), QSizeF(700, 548));
    EXPECT_EQ(small.panel, QRectF(16, 16, 528, 368));
    // The point (5, 5) lies in that margin, outside the panel, and so dismisses just as the close
    // button does. A press on the content must not.
    EXPECT_TRUE(small.dismisses(QPointF(5, 5)));
    EXPECT_TRUE(small.dismisses(small.close_button.center()));
    EXPECT_FALSE(small.dismisses(small.content.center()));
}

}  // namespace
