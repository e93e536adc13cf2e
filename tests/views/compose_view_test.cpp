/*
 * Exercises the compose panel without a window: tests feed it pointer events, key events and
 * semantic actions, then read back its bounds, focus, answers and draft data. Tests that need
 * geometry go through open_view, which resets the view and places it in an area, since regions and
 * bounds are checked only after a placement. Tests about draft contents alone construct the view
 * directly and load or prefill it. Each test builds its own view, so no state passes from one to
 * another.
 */
#include <gtest/gtest.h>

#include "host/ui/canvas.h"
#include "store/draft_bounds.h"
#include "views/compose/compose_view.h"

namespace mail {
namespace {

using host::SemanticAction;
using host::SemanticActionKind;

SemanticAction activate() {
    return {SemanticActionKind::Activate, {}};
}
SemanticAction set_value(const QString& value) {
    return {SemanticActionKind::SetValue, value};
}

host::PointerEvent press_at(QPointF p) {
    host::PointerEvent e;
    e.kind = host::PointerEvent::Kind::Down;
    e.position = p;
    e.button = Qt::LeftButton;
    return e;
}
// Also builds the release that ends a drag, by passing Kind::Up. The tests release at an empty
// point and expect the bounds to stay where the last move left them, so the release position must
// not count as a move.
host::PointerEvent move_to(QPointF p,
                           host::PointerEvent::Kind kind = host::PointerEvent::Kind::Move) {
    host::PointerEvent e;
    e.kind = kind;
    e.position = p;
    return e;
}

// Resets before placing, the same order the placement tests use. The default area is wide enough
// for the full 560 by 460 panel, which then sits centred at (310, 180).
std::unique_ptr<ComposeView> open_view(ComposeFormat format, QRectF area = {0, 0, 1180, 820}) {
    auto view = std::make_unique<ComposeView>(format);
    view->reset();
    view->place(area);
    return view;
}

TEST(ComposePlacement, CentredAndCornerPlacementsFollowTheArea) {
    struct Case {
        QRectF area;
        bool corner;
        QRectF expected;
    };
    // Centred means half the leftover space on each side: (1180 - 560) / 2 = 310 and (820 - 460) /
    // 2 = 180. In the third case the width is 560 - 32 = 528, leaving 16 on each side. In the
    // last, 400 - 32 = 368 falls below the minimum of 380, so 380 is used and x is (400 - 380) / 2
    // = 10.
    const Case cases[] = {
        {{0, 0, 1180, 820}, false, {310, 180, 560, 460}},
        {{0, 0, 1180, 820}, true, {1180 - 16 - 560, 16, 560, 460}},
        // Narrow: the width is the area less 32, the height the area's.
        {{0, 0, 560, 860}, false, {16, 200, 528, 460}},
        // Narrower than 412: the minimum width holds, centred as far as it fits.
        {{0, 0, 400, 700}, false, {10, 120, 380, 460}},
    };
    for (const Case& c : cases) {
        ComposeView view(ComposeFormat::Html);
        // Flipped before reset on purpose: the corner cases pass only if reset leaves the chosen
        // placement alone.
        if (c.corner) view.flip_placement();
        view.reset();
        view.place(c.area);
        EXPECT_EQ(view.bounds(), c.expected) << c.area.width() << (c.corner ? " corner" : "");
    }
}

TEST(ComposePlacement, FlippingToTheCornerJumpsThereOnTheNextPlacement) {
    auto owned_view = open_view(ComposeFormat::Html);
    ComposeView& view = *owned_view;
    const auto button = view.region(ComposeTarget::PlacementButton);
    ASSERT_TRUE(button);
    view.handle_event(press_at(button->center()));
    EXPECT_TRUE(view.corner());
    // The press only records the choice; the panel's new position is checked after the next place,
    // with its right edge 16 short of the area's 1180.
    view.place({0, 0, 1180, 820});
    EXPECT_EQ(view.bounds().topRight(), QPointF(1180 - 16, 16));
    view.reset();
    view.place({0, 0, 1180, 820});
    EXPECT_TRUE(view.corner()) << "the placement outlives resets";
}

TEST(ComposeDragging, TitleBarMovesAndEdgesResizeWithinLimits) {
    auto owned_view = open_view(ComposeFormat::Html);
    ComposeView& view = *owned_view;
    const QRectF start = view.bounds();
    // The panel keeps its offset from the point where it was grabbed: pressed at (60, 10) from its
    // corner and moved to (10, 0), it shifts by (-50, -10).
    view.handle_event(press_at(start.topLeft() + QPointF(60, 10)));
    view.handle_event(move_to(start.topLeft() + QPointF(10, 0)));
    view.handle_event(move_to({}, host::PointerEvent::Kind::Up));
    EXPECT_EQ(view.bounds().topLeft(), start.topLeft() + QPointF(-50, -10));
    EXPECT_EQ(view.bounds().size(), start.size());

    const QRectF before = view.bounds();
    // Grabs the bottom right corner 2 units inside both edges and pulls it 498 inwards. Unclamped,
    // the width would be 560 - 498 = 62 and the height negative, so both sides stop at the minimum
    // of 380 by 340.
    view.handle_event(press_at({before.right() - 2, before.bottom() - 2}));
    view.handle_event(move_to({before.right() - 500, before.bottom() - 500}));
    view.handle_event(move_to({}, host::PointerEvent::Kind::Up));
    EXPECT_EQ(view.bounds().size(), QSizeF(380, 340)) << "never smaller than the minimum";

    // The left edge near the top belongs to the title bar: it moves, never resizes.
    const QRectF placed = view.bounds();
    // This point is 2 from the left edge and 20 below the top, so it could count as either an edge
    // or the title bar. An unchanged size after moving 50 to the right shows that the title bar
    // wins.
    view.handle_event(press_at({placed.left() + 2, placed.top() + 20}));
    EXPECT_TRUE(view.dragging());
    view.handle_event(move_to({placed.left() + 52, placed.top() + 20}));
    EXPECT_EQ(view.bounds().size(), placed.size());
}

TEST(ComposeFormat, RoundTripThroughTextDropsFormattingButKeepsQuotes) {
    auto owned_view = open_view(ComposeFormat::Html);
    ComposeView& view = *owned_view;
    // Plain text set as the body is parsed: the line starting with "> " becomes a quote block, the
    // other a paragraph. The heading and the mark added next are what the switch to text has to
    // lose.
    view.perform_compose_action("body", set_value("Title\n> quoted"));
    view.editor().set_caret({0, 0});
    view.editor().set_block_kind(BlockKind::heading(1));
    view.editor().select_all();
    view.editor().toggle_mark(0);
    view.perform_compose_action("format", activate());
    EXPECT_EQ(view.format(), ComposeFormat::Text);
    // In text format html_body is absent rather than empty, which is how the draft tells the two
    // formats apart.
    EXPECT_FALSE(view.draft_data().html_body);
    EXPECT_EQ(view.draft_data().body, "Title\n> quoted");
    view.perform_compose_action("format", activate());
    // The HTML is rebuilt from the plain text, so the title returns as a paragraph instead of a
    // heading and without its mark, while the "> " prefix is enough to restore the quote.
    EXPECT_EQ(view.draft_data().html_body, "<p>Title</p><blockquote>quoted</blockquote>");
    EXPECT_TRUE(view.take_format_changed());
}

TEST(ComposeDraft, FieldsAsTypedAndCcBccShownWhenTheDraftHasEither) {
    ComposeView view(ComposeFormat::Html);
    DraftData stored;
    stored.to = " a@example.com ";
    stored.bcc = "hidden@example.com";
    stored.subject = "Plans";
    stored.body = "Hello";
    stored.calendar_ics = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n";
    // Only bcc is set here, and that alone must reveal the Cc and Bcc row; otherwise a hidden
    // recipient would go unseen.
    view.load_draft_data(stored);
    EXPECT_TRUE(view.show_cc_bcc());
    EXPECT_EQ(view.title(), "Plans");
    EXPECT_EQ(view.focus(), ComposeField::Body);
    const DraftData out = view.draft_data();
    EXPECT_EQ(out.to, " a@example.com ") << "recipients are not trimmed here";
    EXPECT_EQ(out.bcc, "hidden@example.com");
    // The stored draft has a plain body and no HTML, so the HTML is generated from the text on
    // loading.
    EXPECT_EQ(out.html_body, "<p>Hello</p>");
    EXPECT_EQ(out.calendar_ics, stored.calendar_ics) << "a loaded invitation is not lost on send";

    ComposeView empty(ComposeFormat::Html);
    empty.reset();
    EXPECT_EQ(empty.draft_data().html_body, "<p></p>") << "present also for an empty editor";
}

TEST(ComposeTitle, AReplyTitleDoesNotFollowLaterSubjectEdits) {
    ComposeView view(ComposeFormat::Text);
    // The title is fixed from the subject given to prefill. The later edit reaches the draft's
    // subject but leaves the title alone.
    view.prefill("a@example.com", "Re: Lunch", "\n\n> hi");
    view.perform_compose_action("subject", set_value("Something else"));
    EXPECT_EQ(view.title(), "Re: Lunch");
    EXPECT_EQ(view.draft_data().subject, "Something else");
    EXPECT_EQ(view.draft_data().body, "\n\n> hi");
}

TEST(ComposeSemanticActions, AnswersByControl) {
    auto owned_view = open_view(ComposeFormat::Html);
    ComposeView& view = *owned_view;
    // The order matters at the end: "bullet" is the last formatting action, so the current block
    // kind checked after the loop is the one it set. None of these actions closes the panel;
    // "discard" does, and is therefore tried last.
    const std::pair<const char*, ComposeAnswer> answers[] = {
        {"send", ComposeAnswer::Send},      {"save", ComposeAnswer::SaveDraft},
        {"attach", ComposeAnswer::Attach},  {"bold", ComposeAnswer::Handled},
        {"bullet", ComposeAnswer::Handled}, {"nonsense", ComposeAnswer::NotHandled},
    };
    for (auto [id, answer] : answers)
        EXPECT_EQ(view.perform_compose_action(id, activate()), answer) << id;
    EXPECT_EQ(view.editor().current_kind(), BlockKind::of(BlockType::Bullet));
    EXPECT_EQ(view.perform_compose_action("to", set_value("x@example.com")),
              ComposeAnswer::Handled);
    EXPECT_EQ(view.draft_data().to, "x@example.com");
    EXPECT_EQ(view.perform_compose_action("cc", activate()), ComposeAnswer::Handled);
    EXPECT_EQ(view.focus(), ComposeField::Cc);
    EXPECT_EQ(view.perform_compose_action("discard", activate()), ComposeAnswer::Relayout);
    EXPECT_FALSE(view.is_open());
}

TEST(ComposeLinkPrompt, ConfirmLinksTheSelectionAndBlankInsertsNothing) {
    auto owned_view = open_view(ComposeFormat::Html);
    ComposeView& view = *owned_view;
    view.perform_compose_action("link", activate());
    ASSERT_TRUE(view.link_prompt_open());
    EXPECT_EQ(view.link_prompt()->text(), "https://");
    EXPECT_TRUE(view.region(ComposeTarget::PromptAdd));
    // The surrounding spaces must be trimmed from the address. Nothing is selected in the empty
    // body, so the address itself is inserted as the link's text.
    view.link_prompt()->set_text("  https://example.com/a  ");
    view.handle_event(host::KeyEvent{true, Qt::Key_Return, "\r", {}});
    EXPECT_FALSE(view.link_prompt_open());
    EXPECT_EQ(view.focus(), ComposeField::Body);
    EXPECT_EQ(view.draft_data().html_body,
              "<p><a href=\"https://example.com/a\"><u>https://example.com/a</u></a></p>");

    // The second prompt is opened and confirmed by direct calls, without keys. Blank text must
    // leave the body exactly as the first link left it.
    view.open_link_prompt();
    view.link_prompt()->set_text("   ");
    view.confirm_link_prompt();
    EXPECT_EQ(view.draft_data().body, "https://example.com/a");
}

TEST(ComposeAccessibility, FifteenButtonsInHtmlAndSixInText) {
    auto count = [](const host::AccessNode& node, const QString& role_prefix) {
        int n = 0;
        // An empty prefix matches every role, so the calls below count all children whose role
        // ends in "button", including more specific kinds of button.
        for (const auto& child : node.children)
            n += child.role.endsWith("button") && child.role.startsWith(role_prefix);
        return n;
    };
    auto owned_html = open_view(ComposeFormat::Html);
    ComposeView& html = *owned_html;
    const auto tree = html.accessibility();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->name, "Compose email");
    EXPECT_EQ(tree->description, "Email composer");
    EXPECT_EQ(count(*tree, ""), 15);
    EXPECT_EQ(tree->children.front().id, "mail.compose:to");
    EXPECT_EQ(tree->children.size(), 3u + 15u) << "To, Subject, body and the buttons";

    auto owned_text = open_view(ComposeFormat::Text);
    ComposeView& text = *owned_text;
    text.set_show_cc_bcc(true);
    const auto plain = text.accessibility();
    EXPECT_EQ(count(*plain, ""), 6);
    // Showing Cc and Bcc adds two fields to To, Subject and body, which makes five beside the six
    // buttons.
    EXPECT_EQ(plain->children.size(), 5u + 6u);
    // Starts as true, and an absent checked state also reads as true, so the test fails if the
    // format button is missing or reports no state, not only if it is pressed.
    bool format_pressed = true;
    for (const auto& child : plain->children)
        if (child.id == "mail.compose:format") format_pressed = child.states.checked.value_or(true);
    EXPECT_FALSE(format_pressed);
}

TEST(ComposeKeys, EscapeDiscardsAndKeysReachTheFocusedField) {
    auto owned_view = open_view(ComposeFormat::Html);
    ComposeView& view = *owned_view;
    // No focus is set first: after a reset typing goes to To.
    view.handle_event(host::KeyEvent{true, 0, "m", {}});
    EXPECT_EQ(view.draft_data().to, "m");
    view.set_focus(ComposeField::Body);
    // With nothing selected, Ctrl+B applies to what is typed next, so the "x" comes out bold.
    view.handle_event(host::KeyEvent{true, Qt::Key_B, "", Qt::ControlModifier});
    view.handle_event(host::KeyEvent{true, 0, "x", {}});
    EXPECT_EQ(view.draft_data().html_body, "<p><b>x</b></p>");
    EXPECT_EQ(view.handle_event(host::KeyEvent{true, Qt::Key_Escape, "", {}}),
              ComposeAnswer::Relayout);
    EXPECT_FALSE(view.is_open());
}

TEST(ComposeKeys, TabWalksTheVisibleFieldsInOrder) {
    auto owned = open_view(ComposeFormat::Html);
    ComposeView& view = *owned;
    const host::KeyEvent tab{true, Qt::Key_Tab, "\t", {}};
    view.handle_event(tab);
    EXPECT_EQ(view.focus(), ComposeField::Subject) << "Cc and Bcc are hidden";
    view.handle_event(tab);
    EXPECT_EQ(view.focus(), ComposeField::Body);
    // The editor keeps a focus state of its own, which has to follow the panel's when Tab reaches
    // the body.
    EXPECT_TRUE(view.editor().focused());
    view.handle_event(host::KeyEvent{true, Qt::Key_Backtab, {}, Qt::ShiftModifier});
    EXPECT_EQ(view.focus(), ComposeField::Subject);
}

// A reply opens with the caret on the empty line above the quote, in both
// formats, so what is typed at once is the answer and not part of the quote;
// Ctrl+End and Ctrl+Home move through the whole body.
TEST(ComposeKeys, AReplyIsTypedAboveTheQuoteAndCtrlHomeReturnsThere) {
    const host::KeyEvent ctrl_end{true, Qt::Key_End, "", Qt::ControlModifier};
    const host::KeyEvent ctrl_home{true, Qt::Key_Home, "", Qt::ControlModifier};
    const host::KeyEvent end{true, Qt::Key_End, "", {}};
    const host::KeyEvent home{true, Qt::Key_Home, "", {}};
    for (ComposeFormat format : {ComposeFormat::Html, ComposeFormat::Text}) {
        SCOPED_TRACE(format == ComposeFormat::Html ? "html" : "text");
        auto owned = open_view(format);
        ComposeView& view = *owned;
        DraftData reply;
        reply.to = "ann@example.com";
        reply.subject = "Re: Plans";
        // The two leading line breaks are the empty space above the quote. Typing "Hi" on the
        // first line gives "Hi\n\nOn Jan 1", which the check below expects.
        reply.body = "\n\nOn Jan 1, 2025, 9:00, Ann wrote:\n> line one";
        view.load_draft_data(reply);
        ASSERT_EQ(view.focus(), ComposeField::Body);
        view.handle_event(host::KeyEvent{true, 0, "Hi", {}});
        EXPECT_TRUE(view.draft_data().body.startsWith("Hi\n\nOn Jan 1"))
            << view.draft_data().body.toStdString();

        view.handle_event(ctrl_end);
        view.handle_event(host::KeyEvent{true, 0, "!", {}});
        EXPECT_TRUE(view.draft_data().body.endsWith("line one!"));
        view.handle_event(ctrl_home);
        view.handle_event(host::KeyEvent{true, 0, "<", {}});
        EXPECT_TRUE(view.draft_data().body.startsWith("<Hi\n"));
        if (format == ComposeFormat::Text) continue;  // the host input has its own tests
        // Home and End stay within the paragraph.
        view.handle_event(end);
        // After Ctrl+Home and "<" the first paragraph is "<Hi". End puts ">" after it and Home
        // puts "^" before it, giving "^<Hi>"; a caret that left the paragraph would drop either
        // character elsewhere.
        view.handle_event(host::KeyEvent{true, 0, ">", {}});
        view.handle_event(home);
        view.handle_event(host::KeyEvent{true, 0, "^", {}});
        EXPECT_TRUE(view.draft_data().body.startsWith("^<Hi>\n"))
            << view.draft_data().body.toStdString();
    }
}

// The message a reply answers travels with the draft through the panel.
TEST(ComposeDraft, AReplyKeepsTheMessageItAnswers) {
    ComposeView view(ComposeFormat::Html);
    DraftData reply;
    reply.to = "ann@example.com";
    reply.in_reply_to = "parent@example.com";
    reply.references = {"root@example.com", "parent@example.com"};
    view.load_draft_data(reply);
    EXPECT_EQ(view.draft_data().in_reply_to, reply.in_reply_to);
    EXPECT_EQ(view.draft_data().references, reply.references);
    // A reset must clear the reply fields too, or the next new message would be threaded under the
    // old parent.
    view.reset();
    EXPECT_FALSE(view.draft_data().in_reply_to);
    EXPECT_TRUE(view.draft_data().references.isEmpty());
}

TEST(ComposeAttachments, LimitsAreKeptAndTheStripTakesRoomFromTheBody) {
    auto owned_view = open_view(ComposeFormat::Html);
    ComposeView& view = *owned_view;
    // Copied before anything is attached, as the baseline for the height comparison below.
    const QRectF body = *view.region(ComposeTarget::BodyArea);
    DraftAttachment a{QString(kContentIdPrefix) + QString(64, 'a'), "notes.txt", "text/plain", 5};
    ASSERT_TRUE(view.add_attachment(a));
    EXPECT_FALSE(view.add_attachment(a)) << "the same content twice";
    EXPECT_LT(view.region(ComposeTarget::BodyArea)->height(), body.height());
    host::RecordingCanvas canvas;
    view.draw(canvas, host::Theme::dark());
    EXPECT_TRUE(canvas.has_text("notes.txt"));
    EXPECT_TRUE(canvas.has_text("New message"));
    // Zero open clips means that each clip the drawing pushed was also popped, so none leaks into
    // whatever is drawn next.
    EXPECT_EQ(canvas.open_clips(), 0);
}

}  // namespace
}  // namespace mail
