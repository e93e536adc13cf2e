// The overlays over the shell: their input order, the context menu's place,
// keys and drawing, the shortcut reference, the breakpoint and the toast tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "../window_fixture.h"
#include "app/entry.h"
#include "app/overlays/context_menu.h"
#include "app/status_tone.h"
#include "host/ui/canvas.h"
#include "host/ui/window.h"
#include "views/panes/pane.h"

using namespace mail;
using namespace mail::testing;
using host::toast::Tone;

// Pins the precedence of the tones, error before warning before activity, with plain as the
// fallback. "Sync FAILED: timeout" would also match as activity and "Offline: sync paused"
// likewise, so swapping two rules breaks a row here. The upper-case texts check that case does not
// matter, and the empty text must fall through to plain.
TEST(StatusTone, TheFirstMatchingRuleOnTheLowerCasedTextWins) {
    // Both apostrophes appear, the typographic one in "Couldn’t" and the plain one in "Couldn't",
    // because a status text may be written either way and must get the same tone.
    const std::pair<const char*, Tone> cases[] = {
        {"Couldn’t save account: no keyring", Tone::Error},
        {"Couldn't connect", Tone::Error},
        {"Sync FAILED: timeout", Tone::Error},  // error wins over activity
        {"IMAP ERROR while syncing", Tone::Error},
        {"You’re offline · Showing downloaded mail", Tone::Warning},
        {"Offline: sync paused", Tone::Warning},  // warning wins over activity
        {"Search isn't available", Tone::Warning},
        {"Syncing…", Tone::Activity},
        {"Connecting to imap.example.com", Tone::Activity},
        {"Opening Inbox", Tone::Activity},
        {"Account saved", Tone::Plain},
        {"Archived 2 messages", Tone::Plain},
        {"", Tone::Plain},
    };
    // The literals hold characters outside ASCII, such as ’ and …, so they are decoded as UTF-8
    // before the match.
    for (const auto& [text, tone] : cases)
        EXPECT_EQ(status_tone(QString::fromUtf8(text)), tone) << text;
}

// The anchor is the panel's top left corner until an edge pushes it back. The far edges are
// applied first and the near ones last: in the 200 × 300 root the right edge alone would give x =
// 200 - 8 - 248 = -56, which the left margin then raises to 4.
TEST(ContextMenuGeometry, StaysInsideTheWindowAndTheNearEdgesWin) {
    // With this window the right limit is 1280 - 8 - 248 = 1024 and the bottom limit 800 - 8 - 378
    // = 414. The margins do not grow with the scale: at scale 2 the panel is 756 tall and starts
    // at 800 - 8 - 756 = 36. The last case has a root that starts at (200, 50) but also ends at
    // 1280, so x is again 1024; measuring from the root's width instead of its right edge would
    // give 824.
    const QRectF window(0, 0, 1280, 800);
    struct Case {
        QPointF anchor;
        QRectF root;
        qreal scale;
        QRectF panel;
    };
    // Nine items: (54 + 36 × 9) = 378 tall at scale 1.
    const Case cases[] = {
        {{100, 100}, window, 1, {100, 100, 248, 378}},
        {{1270, 100}, window, 1, {1024, 100, 248, 378}},      // right edge 8 px inside
        {{-50, -20}, window, 1, {4, 4, 248, 378}},            // 4 px inside left and top
        {{100, 790}, window, 1, {100, 414, 248, 378}},        // bottom edge 8 px inside
        {{150, 150}, {0, 0, 200, 300}, 1, {4, 4, 248, 378}},  // too big: near edges win
        {{100, 100}, window, 3, {100, 36, 496, 756}},         // scale clamped to 2
        {{100, 100}, window, 0.5, {100, 100, 186, 283.5}},    // and to 0.75
        {{1270, 100}, {200, 50, 1080, 750}, 1, {1024, 100, 248, 378}},
    };
    for (const Case& c : cases) {
        const ContextMenuGeometry g = context_menu_geometry(c.anchor, 9, c.scale, c.root);
        EXPECT_EQ(g.panel, c.panel) << c.anchor.x() << "," << c.anchor.y() << " scale " << c.scale;
        // The item rectangles must match the item count even when the panel does not fit its root.
        ASSERT_EQ(g.items.size(), 9u);
    }
    // Every measure inside the panel follows the scale. At 1.5 the side inset is 6 × 1.5 = 9, the
    // title takes 48 × 1.5 = 72 and a row 36 × 1.5 = 54, so the three items start at y = 92, 146
    // and 200, and each is 372 - 18 = 354 wide.
    const ContextMenuGeometry g = context_menu_geometry({10, 20}, 3, 1.5, window);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(g.items[i], QRectF(10 + 9, 20 + 72 + 54 * qreal(i), 372 - 18, 54)) << i;
}

// context_menu_key only answers what a key means; the test sets the highlight itself before each
// call, so the cases do not depend on one another.
TEST(ContextMenuKeys, MoveWrapRunAndCloseAsTheMenuSays) {
    using Kind = ContextMenuKeyAnswer::Kind;
    ContextMenuState menu;
    // The order matters, as the expected indexes below are positions in this list: Reply is 0,
    // ToggleRead 3, ToggleStar 4, Archive 5, Delete 6 and MarkJunk 7.
    menu.items = {ContextAction::Reply,      ContextAction::ReplyAll,   ContextAction::Forward,
                  ContextAction::ToggleRead, ContextAction::ToggleStar, ContextAction::Archive,
                  ContextAction::Delete,     ContextAction::MarkJunk};
    struct Case {
        std::size_t highlighted;
        host::KeyEvent key;
        Kind kind;
        std::size_t index;
    };
    // Movement wraps at both ends, 7 to 0 and 0 to 7. Return, Enter and space run the highlighted
    // item, while a letter runs its own item wherever the highlight is: "r" at 7 answers 0. The
    // last case is Return again with the event's first member false, which must not run anything.
    const Case cases[] = {
        {0, key(Qt::Key_Down), Kind::Highlight, 1},
        {7, key(Qt::Key_Down), Kind::Highlight, 0},
        {7, key(Qt::Key_Tab), Kind::Highlight, 0},
        {0, key(Qt::Key_Up), Kind::Highlight, 7},
        {4, key(Qt::Key_Home), Kind::Highlight, 0},
        {4, key(Qt::Key_End), Kind::Highlight, 7},
        {3, key(Qt::Key_Return), Kind::Run, 3},
        {2, key(Qt::Key_Enter), Kind::Run, 2},
        {5, typed(' '), Kind::Run, 5},
        {5, key(Qt::Key_Escape), Kind::Close, 0},
        {7, typed('r'), Kind::Run, 0},
        {0, typed('u'), Kind::Run, 3},
        {0, typed('S', Qt::ShiftModifier), Kind::Run, 4},
        {0, typed('e'), Kind::Run, 5},
        {0, key(Qt::Key_Backspace), Kind::Run, 6},
        {0, key(Qt::Key_Delete), Kind::Run, 6},
        {0, typed('x'), Kind::Nothing, 0},
        {0, host::KeyEvent{false, Qt::Key_Return, {}, {}}, Kind::Nothing, 0},
    };
    for (const Case& c : cases) {
        menu.highlighted = c.highlighted;
        const ContextMenuKeyAnswer answer = context_menu_key(menu, c.key);
        EXPECT_EQ(answer.kind, c.kind) << c.key.key << " " << c.key.text.toStdString();
        // An index has a meaning for Highlight and Run alone; the 0 in the Close and Nothing rows
        // is a filler and is not compared.
        if (c.kind != Kind::Nothing && c.kind != Kind::Close) {
            EXPECT_EQ(answer.index, c.index) << c.key.key << " " << c.key.text.toStdString();
        }
    }
    // A letter whose item the menu lacks does nothing.
    menu.items = {ContextAction::Reply, ContextAction::Forward};
    EXPECT_EQ(context_menu_key(menu, typed('e')).kind, Kind::Nothing);
}

using OverlayTest = WindowTest;

TEST_F(OverlayTest, TheBreakpointFollowsTheTextScale) {
    struct Case {
        qreal width;
        qreal scale;
        bool narrow;
    };
    const Case cases[] = {{859, 1, true},     {860, 1, false},  {1289, 1.5, true},
                          {1290, 1.5, false}, {429, 0.5, true}, {430, 0.5, false}};
    for (const Case& c : cases) {
        MailApp& app = make_app({c.width, 700}, false, c.scale);
        EXPECT_EQ(app.narrow(), c.narrow) << c.width << " at " << c.scale;
        // The app and its shell each answer whether the window is narrow, and the two must agree
        // or overlays and panes would follow different layouts.
        EXPECT_EQ(app.shell().is_narrow(), c.narrow) << c.width << " at " << c.scale;
    }
    // The breakpoint depends on the scale and not on the window, which here is 800 wide.
    EXPECT_EQ(make_app({800, 600}, false, 1.5).shell_breakpoint(), 1290);
}

TEST_F(OverlayTest, TheConfirmationSwallowsEveryKeyButEscapeAndEnter) {
    MailApp& app = make_app();
    // Two messages in Trash are the ones to purge; the third stays in the Inbox as a target that a
    // leaked key would visibly change.
    const MailMessage a = message(1, FolderRole::Trash), b = message(2, FolderRole::Trash),
                      open = message(3);
    for (const MailMessage& m : {a, b, open})
        add(m);
    // An open message and a bulk selection are both set, so a key that got past the dialog would
    // have something to act on.
    app.state().reader_message = open.id;
    app.state().bulk_mode = true;
    app.state().bulk_selection = {a.id, b.id};
    send(key(Qt::Key_Delete, {}, Qt::ShiftModifier));
    ASSERT_TRUE(app.admission().purge_confirmation);
    // The dialog is centred in the 1280 × 800 window: (1280 - 420) / 2 = 430 and (800 - 206) / 2 =
    // 297.
    EXPECT_EQ(app.modal_bounds(), QRectF(430, 297, 420, 206));

    // These keys have uses elsewhere in the window, such as archiving, bulk mode and the shortcut
    // reference. They must come back as Handled, not ignored, so that nothing behind the dialog
    // gets them.
    for (const host::KeyEvent& k :
         {typed('e'), typed('x'), typed('?'), typed('u'), key(Qt::Key_Delete), key(Qt::Key_F5),
          key(Qt::Key_Down), typed('a', Qt::ControlModifier)})
        EXPECT_EQ(send(k), host::EventResult::Handled) << k.key;
    // The dialog is still waiting, and the states those keys could have changed are as they were.
    EXPECT_TRUE(app.admission().purge_confirmation);
    EXPECT_FALSE(app.shortcut_reference_open());
    EXPECT_TRUE(app.state().bulk_mode);
    EXPECT_EQ(app.state().bulk_selection.size(), 2u);
    EXPECT_EQ(find(open).folder, FolderRole::Inbox);
    EXPECT_EQ(find(open).read, false);

    // A press outside the dialog cancels and deletes nothing.
    send(press({5, 5}));
    EXPECT_FALSE(app.admission().purge_confirmation);
    EXPECT_TRUE(app.state().mailbox.contains(a.id));

    // The selection is not made again here: cancelling must leave it in place, so the same two
    // messages can be asked about once more.
    send(key(Qt::Key_Delete, {}, Qt::ShiftModifier));
    send(key(Qt::Key_Escape));
    EXPECT_FALSE(app.admission().purge_confirmation);
    EXPECT_TRUE(app.state().mailbox.contains(b.id));

    // Shift+Backspace asks the same question as Shift+Delete, and Return gives the confirmation
    // that removes both messages.
    send(key(Qt::Key_Backspace, {}, Qt::ShiftModifier));
    send(key(Qt::Key_Return));
    EXPECT_FALSE(app.state().mailbox.contains(a.id));
    EXPECT_FALSE(app.state().mailbox.contains(b.id));
    EXPECT_EQ(app.state().status_text, QString("Permanently deleted 2 trashed messages"));
}

// Two messages are needed to tell the targets apart: one has the menu, the other is open in the
// reader. The same letter without a menu would be meant for the open one.
TEST_F(OverlayTest, ContextMenuKeysActOnItsMessageNotOnTheOpenOne) {
    MailApp& app = make_app();
    const MailMessage menu_message = message(1), open = message(2);
    add(menu_message);
    add(open);
    app.state().reader_message = open.id;

    app.open_context_menu(menu_message.id, {300, 200});
    // Down moves the highlight from 0 to 1, yet "e" must still run Archive: the letter picks its
    // item by itself.
    send(key(Qt::Key_Down));
    EXPECT_EQ(app.admission().context_menu->highlighted, 1u);
    EXPECT_EQ(send(typed('e')), host::EventResult::Handled);
    EXPECT_FALSE(app.admission().context_menu);
    EXPECT_EQ(find(menu_message).folder, FolderRole::Archive);
    EXPECT_EQ(find(open).folder, FolderRole::Inbox);

    // Keys the menu has no use for are still its own, and Escape closes it.
    app.open_context_menu(open.id, {300, 200});
    // Outside the menu "x" would start bulk mode, "c" compose and "?" the shortcut reference; the
    // checks below show that none of them happened.
    for (const host::KeyEvent& k : {typed('x'), typed('c'), typed('?'), key(Qt::Key_F5)})
        EXPECT_EQ(send(k), host::EventResult::Handled);
    EXPECT_FALSE(app.state().bulk_mode);
    EXPECT_FALSE(app.compose().is_open());
    EXPECT_FALSE(app.shortcut_reference_open());
    send(key(Qt::Key_Escape));
    EXPECT_FALSE(app.admission().context_menu);
    EXPECT_EQ(find(open).starred, false);
    EXPECT_EQ(find(open).folder, FolderRole::Inbox);

    // Enter runs the highlighted item: End is "Mark as junk" in the Inbox.
    app.open_context_menu(open.id, {300, 200});
    // End moves to the last item, so this also fixes which item comes last in the Inbox.
    send(key(Qt::Key_End));
    send(key(Qt::Key_Return));
    EXPECT_EQ(find(open).folder, FolderRole::Junk);
}

// Covers a press on an item and a press on the panel beside the items. Both close the menu, but
// the second runs nothing.
TEST_F(OverlayTest, AContextMenuPressRunsTheItemUnderItOrClosesTheMenu) {
    MailApp& app = make_app();
    const MailMessage m = message(1);
    add(m);
    app.open_context_menu(m.id, {1270, 790});
    // The menu is laid out before its geometry and regions are read, since presses are matched
    // against the laid-out rectangles.
    layout();
    const auto geometry = app.context_menu_geometry();
    ASSERT_TRUE(geometry);
    // The anchor (1270, 790) is too near the corner, so the panel is pushed back to 8 px inside:
    // 1280 - 8 = 1272 and 800 - 8 = 792.
    EXPECT_EQ(geometry->panel.right(), 1272);
    EXPECT_EQ(geometry->panel.bottom(), 792);
    ASSERT_EQ(app.overlay_regions().size(), 9u);  // no "Move to Inbox" in the Inbox
    EXPECT_EQ(app.overlay_regions()[3].target, OverlayTarget::MenuItem);
    // The region that takes presses and the rectangle from the geometry have to be the same, or a
    // press would run a different item from the one under it.
    EXPECT_EQ(app.overlay_regions()[3].rect, geometry->items[3]);

    send(press(geometry->items[3].center()));  // "Mark read"
    EXPECT_FALSE(app.admission().context_menu);
    EXPECT_TRUE(find(m).read);

    app.open_context_menu(m.id, {100, 100});
    layout();
    // Between the title and the first item: inside the menu, on no item.
    send(press(app.context_menu_geometry()->panel.topLeft() + QPointF(20, 20)));
    // The press was at (120, 120), while the items start 48 px below the panel's top, at y = 148.
    EXPECT_FALSE(app.admission().context_menu);
    // The read item is a toggle, so running it a second time would have made the message unread
    // again.
    EXPECT_TRUE(find(m).read);
    EXPECT_TRUE(app.overlay_regions().empty());
}

TEST_F(OverlayTest, TheContextMenuIsDrawnOverThePanesWithItsRows) {
    MailApp& app = make_app();
    MailMessage m = message(1);
    // A starred message makes the item read "Remove star", which shows that the labels follow the
    // message's state.
    m.starred = true;
    add(m);
    app.open_context_menu(m.id, {300, 200});
    layout();
    host::RecordingCanvas canvas;
    app.draw(canvas, host::Theme::dark());
    const QStringList texts = canvas.texts();
    const auto title = texts.indexOf("Message actions");
    ASSERT_GE(title, 0);
    // The canvas lists texts in drawing order, so a later index means drawn on top.
    EXPECT_GT(title, texts.indexOf("Inbox"));  // after the shell
    // Skips the title and the text after it. The shell's own texts, "Inbox" among them, come
    // before the title and cannot satisfy the checks below.
    const QStringList rows = texts.mid(title + 2);
    for (const char* text : {"Reply", "R", "Reply all", "Forward", "Mark read", "U", "Remove star",
                             "S", "Archive", "E", "Delete", "Del", "Mark as junk"})
        EXPECT_TRUE(rows.contains(text)) << text;
    EXPECT_FALSE(rows.contains("Move to Inbox"));
    // A clip left open would go on cutting whatever is drawn next.
    EXPECT_EQ(canvas.open_clips(), 0);
}

TEST_F(OverlayTest, TheShortcutReferenceOpensWithQuestionMarkAndSwallowsKeys) {
    MailApp& app = make_app();
    const MailMessage m = message(1);
    add(m);
    // With a message open, "e", Delete and "u" would have a target if the reference let them
    // through.
    app.state().reader_message = m.id;
    EXPECT_EQ(send(typed('?', Qt::ShiftModifier)), host::EventResult::Handled);
    ASSERT_TRUE(app.shortcut_reference_open());
    // Centred like the confirmation: (1280 - 700) / 2 = 290 and (800 - 338) / 2 = 231.
    EXPECT_EQ(app.modal_bounds(), QRectF(290, 231, 700, 338));

    for (const host::KeyEvent& k : {typed('e'), key(Qt::Key_Delete), typed('u'), typed('x')})
        EXPECT_EQ(send(k), host::EventResult::Handled);
    EXPECT_EQ(find(m).folder, FolderRole::Inbox);
    EXPECT_FALSE(app.state().bulk_mode);

    host::RecordingCanvas canvas;
    app.draw(canvas, host::Theme::dark());
    EXPECT_TRUE(canvas.has_text("Keyboard shortcuts"));
    EXPECT_TRUE(
        canvas.has_text("Opening marks mail read. Preview is explicitly read-state neutral."));
    // The expected texts come from the same table as the reference, so a row added there is
    // checked here without a change to this test.
    for (const ShortcutRow& row : shortcut_rows()) {
        EXPECT_TRUE(canvas.has_text(row.action)) << row.action;
        EXPECT_TRUE(canvas.has_text(row.keys)) << row.keys;
    }
    EXPECT_EQ(canvas.open_clips(), 0);
    const auto node = app.shortcut_reference_accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name, "Mail keyboard shortcuts");
    EXPECT_EQ(node->description,
              "Shortcut reference. Open marks the selected message read; Preview keeps its unread "
              "state.");

    send(key(Qt::Key_Escape));
    EXPECT_FALSE(app.shortcut_reference_open());
    EXPECT_EQ(app.modal_bounds(), std::nullopt);
    EXPECT_FALSE(app.shortcut_reference_accessibility());
    // The same key closes the reference again, the one exception to its swallowing of typed
    // characters besides Escape.
    send(typed('?'));
    send(typed('?'));
    EXPECT_FALSE(app.shortcut_reference_open());
    send(typed('?'));
    send(press({640, 400}));  // on the card
    EXPECT_TRUE(app.shortcut_reference_open());
    send(press({5, 5}));  // outside it
    EXPECT_FALSE(app.shortcut_reference_open());
}

// Two columns need 620 px times the text scale: 619 is too little at scale 1, and at scale 2 the
// limit is 1240, so 1000 gives one column.
TEST_F(OverlayTest, ANarrowWindowListsTheShortcutsInOneScrollingColumn) {
    struct Case {
        QSizeF window;
        qreal scale;
        bool two_columns;
    };
    const Case cases[] = {{{620, 800}, 1, true},
                          {{619, 800}, 1, false},
                          {{1000, 800}, 2, false},
                          {{1240, 800}, 2, true}};
    for (const Case& c : cases) {
        MailApp& app = make_app(c.window, false, c.scale);
        send(typed('?'));
        host::RecordingCanvas canvas;
        app.draw(canvas, host::Theme::dark());
        // The heading tells the layouts apart: "Keyboard shortcuts" over two columns, the shorter
        // "Shortcuts" over one.
        EXPECT_EQ(canvas.has_text("Keyboard shortcuts"), c.two_columns) << c.window.width();
        EXPECT_EQ(canvas.has_text("Shortcuts"), !c.two_columns) << c.window.width();
    }

    // 600 is below 620, so this is the one-column layout, and the low window leaves too little
    // height for all rows. The panel is 600 - 32 = 568 by 400 - 32 = 368.
    MailApp& app = make_app({600, 400});
    send(typed('?'));
    const auto panel = app.modal_bounds();
    ASSERT_TRUE(panel);
    EXPECT_EQ(*panel, QRectF(16, 16, 568, 368));  // fitted 16 px inside the window
    // The last row ends below the panel before any scrolling; without that overflow the scroll
    // checks would prove nothing.
    EXPECT_TRUE(
        app.shortcut_reference_accessibility()->children.front().children.back().bounds.bottom() >
        panel->bottom());
    // Scrolling stays inside the range: all the way down shows the last row.
    send(wheel(panel->center(), -10000));
    // The accessibility tree is fetched anew after each scroll, because its row bounds carry the
    // scroll offset of the moment they were built.
    const auto last = app.shortcut_reference_accessibility()->children.front().children.back();
    EXPECT_LE(last.bounds.bottom(), panel->bottom());
    // The lower bound catches scrolling too far: the last row must end within 43 px of the panel's
    // bottom, not somewhere higher with empty space under it.
    EXPECT_GT(last.bounds.bottom(), panel->bottom() - 43);
    send(wheel(panel->center(), 10000));
    const auto first = app.shortcut_reference_accessibility()->children.front().children.front();
    EXPECT_GT(first.bounds.top(), panel->top());
    // Positions count from 1 and give the total, so a screen reader can announce the row's place
    // in the list.
    EXPECT_EQ(first.position, (host::AccessPosition{1, int(shortcut_rows().size())}));
}

TEST(OverlayScenes, TheMenuAndConfirmationScenesDrawTheirOverlays) {
    host::crdt::Document doc;
    auto menu = create_scene_widget({QString("context_menu"), {}});
    // A settled frame comes first, as the overlay's geometry is read right after it; the later
    // draw on a recording canvas is for its texts.
    host::render_settled_frame(*menu, &doc, {1280, 800}, host::Theme::dark());
    ASSERT_TRUE(menu->admission().context_menu);
    // The scene opens the menu on the message shown in the reader, so the picture is of one
    // consistent state.
    EXPECT_EQ(menu->admission().context_menu->message, menu->state().reader_message);
    EXPECT_EQ(menu->context_menu_geometry()->panel.topLeft(), QPointF(790, 206));
    host::RecordingCanvas menu_canvas;
    menu->draw(menu_canvas, host::Theme::dark());
    EXPECT_TRUE(menu_canvas.has_text("Message actions"));

    auto purge = create_scene_widget({QString("bulk_purge_confirmation"), {}});
    host::render_settled_frame(*purge, &doc, {1280, 800}, host::Theme::dark());
    host::RecordingCanvas purge_canvas;
    purge->draw(purge_canvas, host::Theme::dark());
    EXPECT_TRUE(purge_canvas.has_text("Delete permanently?"));
    EXPECT_TRUE(purge_canvas.has_text("2 trashed messages will be removed from this mailbox."));
}

namespace {

// A three-message conversation in Trash, shown as one row and open in the reader.
class TrashDeleteTest : public WindowTest {
  protected:
    // The base fixture is set up before the app is made. One app then serves all the cases of a
    // test, with its mailbox and document carried from one to the next.
    void SetUp() override {
        WindowTest::SetUp();
        make_app();
    }

    // Each case its own messages: the document remembers purged ones.
    void open(int first) {
        thread.clear();
        for (int n = first; n < first + 3; ++n) {
            MailMessage m = message(n, FolderRole::Trash);
            // Each message refers to the one before it, which joins the three into one
            // conversation: with first = 1, message 2 refers to 1 and 3 to 2.
            if (!thread.empty()) m.thread_ref = thread.back().message_id;
            thread.push_back(m);
            add(m);
        }
        app_->state().folder = FolderRole::Trash;
        const auto rows = app_->state().visible_messages();
        // One row proves that the messages were threaded. The ASSERT macros need a function that
        // returns void, so this helper cannot hand back a result.
        ASSERT_EQ(rows.size(), 1u);
        row = rows.front().representative;
        app_->state().reader_message = row;
        // The update and layout follow the change of folder and open message, so that
        // reader_button finds hit regions for this conversation and not for the previous one.
        update();
        layout();
    }

    // Runs a semantic action by its target name. The origin says whether the person at the window
    // or an outside caller asks, and the answer is whether the app accepted it.
    bool act(const QString& verb, Origin origin) {
        return app_->perform_semantic_action(doc_, verb, {host::SemanticActionKind::Activate, {}},
                                             origin);
    }

    // The context menu's Delete on the row.
    bool context_delete(Origin origin) {
        // The item's index is looked up because the menu's items differ by folder. If Delete is
        // missing, the && stops before a target is built from the end position.
        app_->open_context_menu(row, {100, 100});
        const auto& items = app_->admission().context_menu->items;
        const auto at = std::find(items.begin(), items.end(), ReaderCommand::Delete);
        return at != items.end() && act(QString("mail.context:%1:%2")
                                            .arg(message_key(row))
                                            .arg(std::size_t(at - items.begin())),
                                        origin);
    }

    // Presses the middle of the reader's Delete region as a mouse would. With no such region it
    // returns false, which fails the caller's check instead of passing unnoticed.
    bool reader_button() {
        Pane& reader = static_cast<Pane&>(app_->reader_pane());
        for (const HitRegion& region : reader.hit_regions())
            if (region.target == HitTarget::ReaderDelete)
                return send(press(region.rect.center())) == host::EventResult::Handled;
        return false;
    }

    std::vector<MailMessage> thread;
    // The id that stands for the conversation's single row; the target names are built from it.
    MessageId row{};
};

}  // namespace

// Delete on a trashed message once removed it for good at once from the
// window; every way of asking now waits for the person's confirmation, which
// then removes the whole conversation and which no outside caller can give.
TEST_F(TrashDeleteTest, EveryDeleteInTrashAsksFirst) {
    // Each entry asks for the deletion in its own way and returns whether the request was
    // accepted. Asking from outside is allowed; the difference in origin shows at the
    // confirmation.
    const struct {
        const char* name;
        std::function<bool()> ask;
    } entries[] = {
        {"Delete key", [this] { return send(key(Qt::Key_Delete)) == host::EventResult::Handled; }},
        {"Backspace key",
         [this] { return send(key(Qt::Key_Backspace)) == host::EventResult::Handled; }},
        {"reader button", [this] { return reader_button(); }},
        {"context menu", [this] { return context_delete(Origin::Window); }},
        {"context menu from outside", [this] { return context_delete(Origin::Outside); }},
        {"reader target",
         [this] { return act("mail.reader:" + message_key(row) + ":delete", Origin::Window); }},
        {"reader target from outside",
         [this] { return act("mail.reader:" + message_key(row) + ":delete", Origin::Outside); }},
    };
    int first = 1;
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        open(first);
        // Seven entries of three messages each use the numbers 1 to 21, so no case meets an id
        // that an earlier one purged.
        first += 3;
        ASSERT_TRUE(entry.ask());
        ASSERT_TRUE(app_->admission().purge_confirmation);
        // The question counts the whole conversation, 3 messages, though just its one row was
        // asked about.
        EXPECT_EQ(app_->admission().purge_confirmation->count, thread.size());
        for (const MailMessage& m : thread) {
            // Two places are checked, the mailbox in memory and the document that records hidden
            // messages. Neither may change before the confirmation.
            EXPECT_TRUE(app_->state().mailbox.contains(m.id));
            EXPECT_FALSE(is_hidden(doc_, message_key(m.id)));
        }
        // While the question waits, a second Delete asks nothing more.
        EXPECT_FALSE(act("mail.reader:" + message_key(row) + ":delete", Origin::Outside));
        EXPECT_FALSE(act("mail.bulk-purge:confirm", Origin::Outside));
        // The earlier conversations were purged, so the mailbox holds exactly these three as long
        // as the refused confirmation removed nothing.
        EXPECT_EQ(app_->state().mailbox.messages.size(), thread.size());

        // The same target that was just refused from outside is accepted from the window, so the
        // origin alone decides.
        ASSERT_TRUE(act("mail.bulk-purge:confirm", Origin::Window));
        for (const MailMessage& m : thread) {
            EXPECT_FALSE(app_->state().mailbox.contains(m.id));
            EXPECT_TRUE(is_hidden(doc_, message_key(m.id)));
        }
        EXPECT_EQ(app_->state().status_text, QString("Permanently deleted 3 trashed messages"));
    }
}
