/*
 * Checks the mail panes without a real window: where their clickable regions lie, what they draw,
 * and what pointer, key and text events do to the mail state. A typical test builds a fresh
 * Window, whose sidebar, list and reader share one MailState, then sends events at points taken
 * from the hit regions. Results are read back from that state, from its queue of requests, from
 * text caught by a RecordingCanvas, or from the log of a TestEngine. Hit regions depend on the
 * state at the last layout, draw or event, so a test that edits the state directly lays out or
 * draws again before it looks a region up. The later tests cover the HTML policy strings and write
 * PNG files for viewing.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "engine/sample/sample.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"
#include "host/ui/web/document_engine.h"
#include "host/ui/web/test_engine.h"
#include "host/ui/web/web_view.h"
#include "host/ui/widgets/text_input.h"
#include "views/panes/list_metrics.h"
#include "views/panes/pane.h"
#include "views/reader/reader_html.h"

using namespace mail;

namespace {

using Kind = host::PointerEvent::Kind;

// Wraps the PointerEvent in the general InputEvent that handle_event takes. The button defaults to
// left, and a Move built here carries it too.
host::InputEvent pointer(Kind kind, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    host::PointerEvent event;
    event.kind = kind;
    event.position = at;
    event.button = button;
    return event;
}

// Builds a new state on each call, so one test's edits can't reach another. The clock is set to
// the constant kSampleNow, which keeps anything derived from the current time the same on every
// run.
std::shared_ptr<MailState> sample_state() {
    auto state = std::make_shared<MailState>(sample_accounts(), 0, host::ImageStore());
    for (MailMessage& message : sample_mailbox())
        state->mailbox.insert(std::move(message));
    state->now_minutes = std::uint64_t(kSampleNow);
    state->sidebar_shown = true;
    return state;
}

// Adds the bool from holds_alternative as 0 or 1. The tests don't empty the request queue, so a
// count covers everything queued since the state was made, not just the latest event.
template <class T>
std::size_t count_requests(const MailState& state) {
    std::size_t n = 0;
    for (const MailRequest& request : state.requests)
        n += std::holds_alternative<T>(request);
    return n;
}

// The three panes of a wide window, laid out as the shell places them.
struct Window {
    // Member order matters here. The panes are initialised from state, so it has to come first,
    // and they are given the address of doc, so doc is declared before them and destroyed after
    // them.
    std::shared_ptr<MailState> state = sample_state();
    host::crdt::Document doc;
    Pane sidebar{PaneKind::Sidebar, state};
    Pane list{PaneKind::List, state};
    Pane reader{PaneKind::Reader, state};
    host::Theme theme = host::Theme::dark();

    // Sets the narrow flag and the text scale before any apply_layout, because the regions are
    // computed from both. The default 1280 by 800 window at scale 1 gives sidebar x 0 to 260, list
    // 260 to 600 and reader 600 to 1280; many expected numbers below rest on these edges.
    explicit Window(QSize size = {1280, 800}, qreal scale = 1) {
        theme.type.scale = scale;
        state->narrow = is_narrow_width(size.width(), scale);
        for (Pane* pane : {&sidebar, &list, &reader}) {
            pane->set_document(&doc);
            pane->set_text_scale(scale);
        }
        // Column widths grow with the text scale and the reader takes what is left. At scale 1.5
        // the columns are 390 and 510, so the reader starts at 900.
        const qreal side = 260 * scale, middle = 340 * scale;
        if (state->narrow) {
            // In a narrow window the list and the reader both cover the full area, and the sidebar
            // overlays them as a drawer. Its width is capped at 85% of the window, which takes
            // effect at scale 1 once the window is under about 306 wide; at 560 the drawer is
            // still 260.
            state->sidebar_shown = false;
            list.apply_layout(QRectF(0, 0, size.width(), size.height()));
            reader.apply_layout(QRectF(0, 0, size.width(), size.height()));
            sidebar.apply_layout(QRectF(0, 0, std::min(side, size.width() * 0.85), size.height()));
        } else {
            sidebar.apply_layout(QRectF(0, 0, side, size.height()));
            list.apply_layout(QRectF(side, 0, middle, size.height()));
            reader.apply_layout(
                QRectF(side + middle, 0, size.width() - side - middle, size.height()));
        }
    }

    // Drawing does more than collect text: tests such as EmptyStates change the state, call this,
    // and then expect the pane's hit regions to match the new state.
    host::RecordingCanvas record(Pane& pane) {
        host::RecordingCanvas canvas;
        pane.draw(canvas, theme);
        return canvas;
    }
    // Returns the topmost-listed match, or null when the pane has no such region. The pointer
    // refers into the pane's own list, which an event, a layout or a draw may rebuild, so tests
    // that need a region across events copy it by value.
    const HitRegion* first(Pane& pane, HitTarget target) {
        for (const HitRegion& region : pane.hit_regions())
            if (region.target == target) return &region;
        return nullptr;
    }
    // Dereferences the lookup directly, so the id must be in the mailbox.
    const MailMessage& message(const MessageId& id) { return *state->mailbox.find(id); }
};

// Draws the panes through a real QPainter instead of a recording. A narrow window shows one page
// at a time, so just the list or the reader is painted there; narrow_reader has no effect in a
// wide window.
void save_png(Window& window, QSize size, const QString& path, bool narrow_reader = false) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(window.theme.window);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    host::PainterCanvas canvas(painter);
    if (window.state->narrow) {
        (narrow_reader ? window.reader : window.list).draw(canvas, window.theme);
    } else {
        for (Pane* pane : {&window.sidebar, &window.list, &window.reader})
            pane->draw(canvas, window.theme);
    }
    // Painting has to end before the image is saved, while the painter is still alive in this
    // scope.
    painter.end();
    image.save(path);
}

}  // namespace

TEST(PaneLayout, NarrowBreakpointFollowsTextScale) {
    // The breakpoint is 860 times the text scale, and the exact value counts as wide: 860 * 1.5 =
    // 1290 is wide, 1289 is narrow. In the last case a plain product would be 0.086 and make 0.5
    // wide, yet narrow is expected, so a tiny scale must not shrink the breakpoint in proportion.
    const std::tuple<qreal, qreal, bool> cases[] = {
        {859, 1, true}, {860, 1, false}, {1289, 1.5, true}, {1290, 1.5, false}, {0.5, 0.0001, true},
    };
    for (const auto& [width, scale, narrow] : cases)
        EXPECT_EQ(is_narrow_width(width, scale), narrow) << width << " at " << scale;
}

TEST(PaneLayout, KindsNameThemselves) {
    auto state = sample_state();
    const std::tuple<PaneKind, const char*, const char*> cases[] = {
        {PaneKind::Sidebar, "MailSidebar", "mail_sidebar"},
        {PaneKind::List, "MailList", "mail_list"},
        {PaneKind::Reader, "MailReader", "mail_reader"},
    };
    for (const auto& [kind, name, key] : cases) {
        // The pane has neither a document nor a layout here, so its name and key must be available
        // from the kind alone.
        Pane pane(kind, state);
        EXPECT_EQ(pane.widget_name(), name);
        EXPECT_EQ(pane.key(), key);
    }
}

TEST(PaneLayout, SidebarRegionsAndCollapsedAccounts) {
    Window w;
    const HitRegion* compose = w.first(w.sidebar, HitTarget::ComposeButton);
    ASSERT_TRUE(compose);
    // The button is inset 12 on both sides of the 260 wide sidebar: 260 - 2 * 12 = 236.
    EXPECT_EQ(compose->rect, QRectF(12, 56, 236, 32));
    const HitRegion* account = w.first(w.sidebar, HitTarget::AccountRow);
    EXPECT_EQ(account->rect, QRectF(8, 110, 244, 44));
    // The settings button is centred in the 44 high account row: 110 + (44 - 30) / 2 = 117. It
    // lies inside the row's rectangle, so the two regions overlap.
    EXPECT_EQ(w.first(w.sidebar, HitTarget::AccountSettings)->rect, QRectF(216, 117, 30, 30));
    // For a folder row, index is the position of the account it belongs to, so this counts the
    // rows under the first account.
    std::size_t folders = 0;
    for (const HitRegion& region : w.sidebar.hit_regions())
        folders += region.target == HitTarget::FolderRow && region.index == 0;
    EXPECT_EQ(folders, 7u);
    // The account toggle wins over the account row it sits on.
    EXPECT_EQ(w.sidebar.hit({20, 130})->target, HitTarget::AccountToggle);
    EXPECT_EQ(*w.sidebar.tooltip({20, 130}), "Expand or collapse account");

    w.sidebar.handle_event(pointer(Kind::Down, {20, 130}));
    EXPECT_TRUE(w.state->accounts[0].collapsed);
    // Laying out again with unchanged bounds rebuilds the regions for the collapsed account.
    w.sidebar.apply_layout(w.sidebar.bounds());
    std::vector<const HitRegion*> rows;
    for (const HitRegion& region : w.sidebar.hit_regions())
        if (region.target == HitTarget::AccountRow) rows.push_back(&region);
    ASSERT_EQ(rows.size(), 2u);
    // With no folder rows in between, the second account follows the first directly: top 110,
    // height 44, then a gap of 16, which gives 170.
    EXPECT_EQ(rows[1]->rect.top(), 110 + 44 + 16);
    for (const HitRegion& region : w.sidebar.hit_regions())
        EXPECT_FALSE(region.target == HitTarget::FolderRow && region.index == 0);
}

TEST(PaneLayout, SidebarPressesQueueRequests) {
    Window w;
    // The point lies inside the compose button, which spans x 12 to 248 and y 56 to 88. The press
    // alone triggers it; no release is sent.
    w.sidebar.handle_event(pointer(Kind::Down, {100, 60}));
    EXPECT_EQ(count_requests<request::ComposeNew>(*w.state), 1u);
    // Takes a copy of the first Sent row, for whichever account comes first. If there were none,
    // the default region would send the press to the wrong place and the folder check below would
    // fail.
    const HitRegion sent = [&] {
        for (const HitRegion& region : w.sidebar.hit_regions())
            if (region.target == HitTarget::FolderRow &&
                region.detail == std::uint8_t(FolderRole::Sent))
                return region;
        return HitRegion{};
    }();
    w.sidebar.handle_event(pointer(Kind::Down, sent.rect.center()));
    EXPECT_EQ(w.state->folder, FolderRole::Sent);
    // Choosing a folder asks for the drawer to close even in this wide window, so whoever handles
    // the request must cope with there being no open drawer. The count of one also shows that the
    // compose press queued no such request.
    EXPECT_EQ(count_requests<request::CloseDrawer>(*w.state), 1u);
    w.sidebar.handle_event(
        pointer(Kind::Down, w.first(w.sidebar, HitTarget::AddAccount)->rect.center()));
    ASSERT_TRUE(std::holds_alternative<request::AccountSettings>(w.state->requests.back()));
    // Adding an account reuses the settings request with the account left empty; a set value would
    // name an existing one.
    EXPECT_FALSE(std::get<request::AccountSettings>(w.state->requests.back()).account);
}

TEST(PaneLayout, ReaderToolbarCompactBelow480) {
    // A reader of 480 or more shows the 70 wide labelled button and 479 drops to the 38 wide
    // compact one. The third case shows that the narrow flag forces the compact form even at a
    // width of 900.
    const std::tuple<qreal, bool, qreal> cases[] = {
        {479, false, 38}, {480, false, 70}, {900, true, 38}};
    for (const auto& [width, narrow, reply_width] : cases) {
        Window w;
        w.state->narrow = narrow;
        // Sets the open message directly, then lays out, because the toolbar regions exist for an
        // open message and must be built for the new width.
        w.state->reader_message = w.state->visible_messages().front().representative;
        w.reader.apply_layout(QRectF(600, 0, width, 800));
        const HitRegion* reply = w.first(w.reader, HitTarget::ReaderReply);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->rect.width(), reply_width) << width;
        // The toolbar starts 20 inside the reader's left edge at 600, whichever form it takes.
        EXPECT_EQ(reply->rect.left(), 620);
    }
    // At scale 1.3 the breakpoint is 860 * 1.3 = 1118, so 1280 is still wide, and the reader is
    // left with 1280 - 338 - 442 = 500. The expected top is 68: neither the 12 nor the 56 is
    // multiplied by the text scale.
    Window big({1280, 800}, 1.3);
    big.state->reader_message = big.state->visible_messages().front().representative;
    big.reader.apply_layout(big.reader.bounds());
    EXPECT_EQ(big.first(big.reader, HitTarget::ReaderReply)->rect.top(), 12 + 56);
}

TEST(MessageList, DefaultMetricsBeforeFirstDraw) {
    Window w;
    // The panes are laid out but no canvas has been seen yet, so these values must come from
    // defaults and not from measured text. Presses can arrive before the first frame, and their
    // regions depend on these numbers.
    const RowMetrics m = w.list.row_metrics();
    EXPECT_EQ(m.row_h, 79);
    EXPECT_DOUBLE_EQ(m.star_cy, 59.6875);
    EXPECT_EQ(m.header_h, 56);
    EXPECT_EQ(m.search_h, 32);
    const HitRegion* star = w.first(w.list, HitTarget::RowStar);
    // A 24 square centred on star_cy within the first row. The row starts under the 56 high
    // header, so the top is 56 + 59.6875 - 12 = 103.6875, and the left edge is 42 in from the
    // list's right edge at 600.
    EXPECT_EQ(star->rect, QRectF(600 - 42, 56 + 59.6875 - 12, 24, 24));
}

TEST(MessageList, StarWinsOverRowAndRowOpens) {
    Window w;
    const HitRegion row = *w.first(w.list, HitTarget::MessageRow);
    const HitRegion star = *w.first(w.list, HitTarget::RowStar);
    // The star's centre is at y 115.6875, inside the first row's span of 56 to 135, so both
    // regions contain the point and the star has to win.
    EXPECT_EQ(w.list.hit(star.rect.center())->target, HitTarget::RowStar);
    const bool starred = w.message(row.message).starred;
    w.list.handle_event(pointer(Kind::Down, star.rect.center()));
    w.list.handle_event(pointer(Kind::Up, star.rect.center()));
    EXPECT_NE(w.message(row.message).starred, starred);
    // Toggling the star must not also open the message, which would queue a ShowDetail request.
    EXPECT_EQ(count_requests<request::ShowDetail>(*w.state), 0u);

    // An offset of 100 from the left keeps clear of the star at the right end. The row opens on
    // the press itself, without waiting for a release.
    w.list.handle_event(pointer(Kind::Down, row.rect.topLeft() + QPointF(100, 20)));
    EXPECT_EQ(w.state->reader_message, row.message);
    EXPECT_TRUE(w.message(row.message).read);
    EXPECT_EQ(count_requests<request::ShowDetail>(*w.state), 1u);
}

TEST(MessageList, SwipeThresholds) {
    struct Case {
        qreal drag;
        bool swiping;
        std::optional<FolderRole> folder;  // after release; none = unchanged
    };
    // Negative drags go left and archive, positive drags go right and delete. The row starts to
    // follow at a distance of 7, but the message moves only when the release is at 72 or more; at
    // 71 the swipe is drawn and then dropped.
    const Case cases[] = {
        {-6, false, std::nullopt},        {7, true, std::nullopt},       {-71, true, std::nullopt},
        {-72, true, FolderRole::Archive}, {72, true, FolderRole::Trash}, {71, true, std::nullopt},
    };
    for (const Case& c : cases) {
        Window w;
        w.state->bulk_mode = false;
        const HitRegion row = *w.first(w.list, HitTarget::MessageRow);
        const FolderRole before = w.message(row.message).folder;
        // From x 410 the longest drag reaches 338 or 482, which stays inside the list (260 to 600)
        // and away from the star.
        const QPointF start = row.rect.topLeft() + QPointF(150, 30);
        w.list.handle_event(pointer(Kind::Down, start));
        w.list.frame_done();
        w.list.handle_event(pointer(Kind::Move, start + QPointF(c.drag, 0)));
        // Recorded while the button is still down, because the action label belongs to the swipe
        // in progress and the release ends it.
        host::RecordingCanvas canvas = w.record(w.list);
        EXPECT_EQ(canvas.has_text("Archive") || canvas.has_text("Delete"), c.swiping) << c.drag;
        w.list.handle_event(pointer(Kind::Up, start + QPointF(c.drag, 0)));
        EXPECT_EQ(w.message(row.message).folder, c.folder.value_or(before)) << c.drag;
    }
}

TEST(MessageList, ContextMenuOnSecondaryPress) {
    Window w;
    const HitRegion row = *w.first(w.list, HitTarget::MessageRow);
    // The point falls in the first row, which starts at y 56.
    w.list.handle_event(pointer(Kind::Down, {400, 100}, Qt::RightButton));
    // Exactly one request means the right press asked for the menu and did not open the message as
    // a left press would.
    ASSERT_EQ(w.state->requests.size(), 1u);
    const auto& menu = std::get<request::ContextMenu>(w.state->requests.front());
    EXPECT_EQ(menu.id, row.message);
    // The menu position is passed on in window coordinates, not relative to the list's left edge
    // at 260.
    EXPECT_EQ(menu.x, 400);
    EXPECT_EQ(menu.y, 100);
}

TEST(MessageList, ContextActionsAndLabels) {
    Window w;
    const MessageId inbox = w.state->mailbox.folder_messages(FolderRole::Inbox).front()->id;
    const MessageId sent = w.state->mailbox.folder_messages(FolderRole::Sent).front()->id;
    // A Sent message has one action more than an Inbox message: moving to the inbox makes no sense
    // for a message already there. The extra entry sits at index 7 and shifts the last two down.
    EXPECT_EQ(context_actions(w.state->mailbox, inbox).size(), 9u);
    EXPECT_EQ(context_actions(w.state->mailbox, sent).size(), 10u);
    EXPECT_EQ(context_actions(w.state->mailbox, sent)[7], ContextAction::MoveToInbox);
    // "Move to…" opens the folder list; "Mark as junk" stays last.
    EXPECT_EQ(context_actions(w.state->mailbox, sent)[8], ContextAction::MoveTo);
    EXPECT_EQ(context_actions(w.state->mailbox, sent)[9], ContextAction::MarkJunk);
    EXPECT_EQ(context_label(ContextAction::MoveTo, false, false), "Move to…");
    // The two flags are the message's read and starred state, and the label names the change a
    // click would make, not the current state.
    EXPECT_EQ(context_label(ContextAction::ToggleRead, true, false), "Mark unread");
    EXPECT_EQ(context_label(ContextAction::ToggleRead, false, false), "Mark read");
    EXPECT_EQ(context_label(ContextAction::ToggleStar, true, true), "Remove star");
    EXPECT_EQ(context_shortcut(ContextAction::Delete), "Del");
    // An action without a shortcut gives an empty string.
    EXPECT_EQ(context_shortcut(ContextAction::Forward), "");
}

TEST(MessageList, SearchClearButtonAppearsWithText) {
    Window w;
    EXPECT_FALSE(w.first(w.list, HitTarget::ClearSearch));
    const HitRegion field = *w.first(w.list, HitTarget::SearchField);
    // Measured from the list's right edge at 600: a 16 margin, a 32 wide button and a gap of 10
    // put the field's end at 542.
    EXPECT_EQ(field.rect.right(), 600 - 16 - 32 - 10);
    // The field takes 46% of the list's width, 156.4 here. The comparison allows for rounding in
    // the edges it is computed from.
    EXPECT_NEAR(field.rect.width(), 340 * 0.46, 1e-9);
    // The press gives the field the focus, which the text event below needs in order to land in
    // it.
    w.list.handle_event(pointer(Kind::Down, field.rect.center()));
    EXPECT_TRUE(w.state->search_focused);
    host::TextEvent typed;
    typed.commit = "d";
    w.list.handle_event(typed);
    EXPECT_EQ(w.state->search_query, "d");
    // Nothing is drawn or laid out between the typing and this lookup, so handling the text event
    // must itself rebuild the regions.
    const HitRegion* clear = w.first(w.list, HitTarget::ClearSearch);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->rect.width(), 26);
    EXPECT_EQ(*w.list.tooltip(clear->rect.center()), "Clear search");
    // The centre is read before the event runs. Clearing removes this region, so the pointer must
    // not be used afterwards.
    w.list.handle_event(pointer(Kind::Down, clear->rect.center()));
    EXPECT_TRUE(w.state->search_query.isEmpty());
    EXPECT_FALSE(w.state->search_focused);
}

TEST(MessageList, EscapeInTheSearchFieldEndsTheSearch) {
    Window w;
    const auto folder = w.state->listing();
    ASSERT_GE(folder.size(), 3u);
    // The third entry is chosen so that it differs from the first, which the list falls back to
    // when the search ends. With the first entry, the two outcomes could not be told apart.
    const MessageId open = folder[2].representative;
    w.state->reader_message = open;
    const HitRegion field = *w.first(w.list, HitTarget::SearchField);
    w.list.handle_event(pointer(Kind::Down, field.rect.center()));
    host::TextEvent typed;
    // Text that matches nothing leaves the listing empty, so the search has no result to keep open
    // when it ends.
    typed.commit = "zzz-no-such-text";
    w.list.handle_event(typed);
    ASSERT_TRUE(w.state->listing().empty());

    EXPECT_EQ(w.list.handle_event(host::KeyEvent{true, Qt::Key_Escape, {}, {}}),
              host::EventResult::Handled);
    EXPECT_TRUE(w.state->search_query.isEmpty());
    EXPECT_FALSE(w.state->search_focused);
    // The query is held both in the state and in the input widget. Clearing one alone would leave
    // old text in the field or a filter with no visible text.
    EXPECT_TRUE(w.list.search_input()->text().isEmpty());
    EXPECT_FALSE(w.first(w.list, HitTarget::ClearSearch));
    EXPECT_EQ(w.state->listing(), folder);
    // The search had chosen nothing; the folder's first message is shown again.
    EXPECT_EQ(w.state->reader_message, folder.front().representative);

    // A message open from before the search stays open when the search ends.
    w.list.handle_event(pointer(Kind::Down, field.rect.center()));
    // The first six characters of the open message's own subject make a search that finds
    // something, unlike the one above.
    typed.commit = w.message(open).subject.left(6);
    w.list.handle_event(typed);
    ASSERT_FALSE(w.state->listing().empty());
    // The first half of the test left the folder's first message in the reader, so the older one
    // is put back by hand before the search ends.
    w.state->reader_message = open;
    w.list.handle_event(host::KeyEvent{true, Qt::Key_Escape, {}, {}});
    EXPECT_TRUE(w.state->search_query.isEmpty());
    EXPECT_EQ(w.state->reader_message, open);
}

TEST(MessageList, Tooltips) {
    Window w;
    const HitRegion row = *w.first(w.list, HitTarget::MessageRow);
    const HitRegion star = *w.first(w.list, HitTarget::RowStar);
    const bool starred = w.message(row.message).starred;
    const std::pair<QPointF, QString> cases[] = {
        {w.first(w.list, HitTarget::Refresh)->rect.center(), "Refresh (F5)"},
        {w.first(w.list, HitTarget::SearchField)->rect.center(), "Search mail (/ or Ctrl+F)"},
        {w.first(w.list, HitTarget::BulkToggle)->rect.center(),
         "Select messages for bulk actions (X)"},
        {row.rect.topLeft() + QPointF(80, 20), "Open message"},
        {star.rect.center(), starred ? "Unstar (S)" : "Star (S)"},
        {w.first(w.sidebar, HitTarget::ComposeButton)->rect.center(), "Compose (C)"},
    };
    for (const auto& [point, text] : cases) {
        // The default window's sidebar ends at x 260, so the x coordinate alone tells which pane
        // owns the point.
        Pane& pane = point.x() < 260 ? w.sidebar : w.list;
        // A missing tooltip is turned into "none", so it shows up as a readable mismatch and not
        // as a read of an empty optional.
        EXPECT_EQ(pane.tooltip(point).value_or("none"), text);
    }
    // The point is right of the list's edge at 600 and below its bottom at 800, so no region may
    // claim it.
    EXPECT_FALSE(w.list.tooltip({1000, 1000}));
}

TEST(MessageList, BulkBarLabelsAndActions) {
    Window w;
    w.list.handle_event(pointer(Kind::Down, w.first(w.list, HitTarget::BulkToggle)->rect.center()));
    EXPECT_TRUE(w.state->bulk_mode);
    EXPECT_EQ(*w.list.tooltip(w.first(w.list, HitTarget::BulkToggle)->rect.center()),
              "Done selecting messages (Esc)");
    // Looked up after bulk mode is on, because the bulk bar pushes the rows down by 140 below the
    // header; the old position would now hit the bar.
    const HitRegion row = *w.first(w.list, HitTarget::MessageRow);
    EXPECT_EQ(row.rect.top(), 56 + 140);
    w.list.handle_event(pointer(Kind::Down, row.rect.center()));
    ASSERT_EQ(w.state->bulk_selection.size(), 1u);
    // Selecting a row must not act like opening it. This fails only if the reader holds the row's
    // message while it is still unread.
    EXPECT_FALSE(w.state->reader_message == row.message && w.message(row.message).read == false);
    host::RecordingCanvas canvas = w.record(w.list);
    EXPECT_TRUE(canvas.has_text("Move to Trash"));
    EXPECT_TRUE(canvas.has_text("Selected"));
    host::RecordingCanvas reader = w.record(w.reader);
    EXPECT_TRUE(reader.has_text("1 message selected"));
    // With a selection the reader shows a summary in place of the message, so its toolbar has no
    // regions to press.
    EXPECT_FALSE(w.first(w.reader, HitTarget::ReaderReply));

    // Every selected message in Trash: the last button purges after a confirmation.
    w.state->mailbox.set_folder(row.message, FolderRole::Trash);
    canvas = w.record(w.list);
    EXPECT_TRUE(canvas.has_text("Delete permanently"));
    // The button is found by its detail value, 2 for the last one. If it were missing, the
    // fallback point (0, 0) lies outside the list, so the press would do nothing and the count
    // below would fail.
    w.list.handle_event(pointer(Kind::Down, [&] {
        for (const HitRegion& region : w.list.hit_regions())
            if (region.target == HitTarget::BulkAction && region.detail == 2)
                return region.rect.center();
        return QPointF();
    }()));
    EXPECT_EQ(count_requests<request::ConfirmBulkPurge>(*w.state), 1u);
    // The press only asks for confirmation; the message stays until that request is answered.
    EXPECT_TRUE(w.state->mailbox.contains(row.message));

    // Puts the still selected message back in the inbox, so the bar offers the ordinary actions
    // again.
    w.state->mailbox.set_folder(row.message, FolderRole::Inbox);
    w.list.apply_layout(w.list.bounds());
    w.list.handle_event(pointer(Kind::Down, [&] {
        for (const HitRegion& region : w.list.hit_regions())
            if (region.target == HitTarget::BulkAction && region.detail == 0)
                return region.rect.center();
        return QPointF();
    }()));
    // Button 0 archives at once, without a confirmation, and reports the result as a status
    // request.
    EXPECT_EQ(w.message(row.message).folder, FolderRole::Archive);
    ASSERT_TRUE(std::holds_alternative<request::Status>(w.state->requests.back()));
    EXPECT_EQ(std::get<request::Status>(w.state->requests.back()).text, "Archive 1 message");
}

TEST(MessageList, EmptyStates) {
    struct Case {
        bool accounts;
        bool messages;
        QString query;
        const char* title;
    };
    // The cases run from the most basic lack to the least. A missing account wins over an empty
    // mailbox, an empty mailbox is reported even though Drafts is the open folder, and a query
    // changes the wording from an empty folder to a search with no match.
    const Case cases[] = {
        {false, false, "", "Connect your email"},
        {true, false, "", "Your inbox is ready"},
        {true, true, "", "No messages in this folder"},
        {true, true, "zzzz-no-such-text", "No matching messages"},
    };
    for (const Case& c : cases) {
        Window w;
        if (!c.accounts) w.state->accounts.clear();
        if (!c.messages) w.state->mailbox.messages.clear();
        // The sample mail has nothing in Drafts, so the last two cases get an empty list while the
        // mailbox itself still holds messages.
        w.state->folder = FolderRole::Drafts;
        w.state->search_query = c.query;
        host::RecordingCanvas canvas = w.record(w.list);
        EXPECT_TRUE(canvas.has_text(c.title))
            << c.title << ": " << canvas.texts().join("|").toStdString();
        EXPECT_FALSE(w.first(w.list, HitTarget::MessageRow));
    }
}

TEST(Reader, EveryToolbarButtonShowsItsLabelOutsideTheCompactLayout) {
    Window w;
    w.state->reader_message = w.state->listing().front().representative;
    // The reader is 680 wide here, above the 480 limit for the compact toolbar, so the labels have
    // room.
    w.reader.apply_layout(w.reader.bounds());
    const host::RecordingCanvas canvas = w.record(w.reader);
    // Compares the whole text of each drawing operation, so "Star" is not satisfied by a longer
    // string such as "Starred".
    auto drawn = [](const host::RecordingCanvas& canvas, const QString& label) {
        for (const auto& op : canvas.ops())
            if (op.kind == host::RecordingCanvas::Kind::Text && op.text == label) return true;
        return false;
    };
    for (const char* label : {"Reply", "Archive", "Delete", "Star", "Mark unread"})
        EXPECT_TRUE(drawn(canvas, label)) << label;
    const HitRegion* button = w.first(w.reader, HitTarget::ReaderMarkUnread);
    ASSERT_TRUE(button);
    EXPECT_EQ(w.reader.tooltip(button->rect.center()), QString("Mark unread (U)"));
}

// The star button reads "Star" or "Starred": the longer word once dropped
// out, leaving a bare star on a starred message.
TEST(Reader, TheStarButtonShowsItsLabelInBothStates) {
    for (const bool starred : {false, true}) {
        Window w;
        const MessageId id = w.state->listing().front().representative;
        w.state->reader_message = id;
        // Changed in place before the layout, so the button is placed for the same state it is
        // then drawn in.
        w.state->mailbox.find_mut(id)->starred = starred;
        w.reader.apply_layout(w.reader.bounds());
        const host::RecordingCanvas canvas = w.record(w.reader);
        EXPECT_TRUE(canvas.has_text(starred ? "Starred" : "Star"))
            << starred << ": " << canvas.texts().join("|").toStdString();
    }
}

TEST(Reader, OpenMarksReadPreviewDoesNot) {
    Window w;
    const MailMessage* unread = nullptr;
    // Keeps the first unread message; later ones are skipped by the null check. The id is copied
    // below because the steps that follow go by id.
    for (const MailMessage* m : w.state->mailbox.folder_messages(FolderRole::Inbox))
        if (!m->read && !unread) unread = m;
    ASSERT_TRUE(unread);
    const MessageId id = unread->id;
    // A preview puts the message in the reader but leaves its read flag alone; opening the same
    // message afterwards must still mark it read.
    ASSERT_TRUE(w.state->preview_message(id));
    host::RecordingCanvas canvas = w.record(w.reader);
    EXPECT_TRUE(canvas.has_text("Preview · remains unread"));
    EXPECT_FALSE(w.message(id).read);
    ASSERT_TRUE(w.state->open_message(w.doc, id));
    canvas = w.record(w.reader);
    EXPECT_FALSE(canvas.has_text("Preview · remains unread"));
    EXPECT_TRUE(w.message(id).read);
    // Mark unread from the toolbar.
    w.reader.handle_event(
        pointer(Kind::Down, w.first(w.reader, HitTarget::ReaderMarkUnread)->rect.center()));
    EXPECT_FALSE(w.message(id).read);
}

TEST(Reader, ConversationHeaderAndAttachments) {
    Window w;
    const MessageId root = w.state->visible_messages().front().representative;
    MessageId thread;
    // Finds a conversation of three messages by its count, so the test doesn't depend on its place
    // in the list. If the sample had none, the id would stay empty and the header checks would
    // fail.
    for (const VisibleEntry& entry : w.state->visible_messages())
        if (entry.count == 3) thread = entry.representative;
    w.state->open_message(w.doc, thread);
    host::RecordingCanvas canvas = w.record(w.reader);
    EXPECT_TRUE(canvas.has_text("Q3 roadmap review"));
    EXPECT_TRUE(canvas.has_text("3 messages · Inbox"));
    // The chips are read after the draw above, once the newly opened conversation is in the
    // reader.
    ASSERT_EQ(w.reader.attachment_chips().size(), 1u);
    EXPECT_EQ(*w.reader.tooltip(w.reader.attachment_chips()[0].rect.center()), "Save attachment");
    w.reader.handle_event(pointer(Kind::Down, w.reader.attachment_chips()[0].rect.center()));
    ASSERT_TRUE(std::holds_alternative<request::SaveAttachment>(w.state->requests.back()));
    // Every clip pushed while drawing must have been popped, or later drawing on the same canvas
    // would be cut off.
    EXPECT_EQ(canvas.open_clips(), 0);
    (void)root;

    const MailMessage* single = w.state->mailbox.folder_messages(FolderRole::Junk).front();
    // The header names the folder of the message itself, since the list's folder was not switched
    // to Junk, and a count of one drops the plural.
    w.state->open_message(w.doc, single->id);
    EXPECT_TRUE(w.record(w.reader).has_text("1 message · Junk"));
}

TEST(Reader, HtmlGoesThroughThePolicyAndLoadsOnce) {
    Window w;
    MailMessage a = *w.state->mailbox.folder_messages(FolderRole::Inbox).front();
    a.html_body =
        "<p>Hello <img src=\"https://tracker.example/p.gif\"><script>alert(1)</script></p>";
    // Without the thread link the message stands alone, so the body shown is its own and not that
    // of a newer message in a conversation.
    a.thread_ref.reset();
    // The copy keeps its id, so the insert has to replace the stored message for the new body to
    // be seen.
    w.state->mailbox.insert(a);
    MailMessage b = *w.state->mailbox.folder_messages(FolderRole::Sent).front();
    b.html_body = "<p>Other</p>";
    w.state->mailbox.insert(b);

    // The log is shared because the engine is moved into the reader; this handle is how the test
    // still sees what was sent.
    auto log = std::make_shared<host::TestEngine::Log>();
    w.reader.set_web_engine(std::make_unique<host::TestEngine>(log), false);
    w.state->open_message(w.doc, a.id);
    host::RecordingCanvas canvas = w.record(w.reader);
    EXPECT_TRUE(canvas.has_text("Safe text version · Rich HTML unavailable"));
    ASSERT_EQ(log->size(), 2u);
    // The blocking rules must reach the engine before the document does, or its first loads could
    // start without them.
    ASSERT_TRUE(std::holds_alternative<host::SetContentRules>((*log)[0]));
    EXPECT_EQ(*std::get<host::SetContentRules>((*log)[0]).rules, content_rules(true));
    // The true flag selects the form of the document that blocks remote content, the default for a
    // message just opened.
    EXPECT_EQ(std::get<host::LoadUrl>((*log)[1]).url, reader_document_url(*a.html_body, true));
    w.record(w.reader);
    EXPECT_EQ(log->size(), 2u);                   // the same document is not sent again
    EXPECT_FALSE(w.reader.remote_images_chip());  // nothing to click without rendering

    w.state->open_message(w.doc, b.id);
    w.record(w.reader);
    // Another message sends its own pair of rules and document, which brings the log to four.
    EXPECT_EQ(log->size(), 4u);
    ASSERT_NE(w.reader.web_view(), nullptr);
    EXPECT_EQ(w.reader.web_view()->test_id(), "mail_html_body");
}

TEST(Reader, RemoteImagesPermissionIsPerMessage) {
    // A rendering engine makes the chip clickable.
    struct Rendering : host::TestEngine {
        using TestEngine::TestEngine;
        bool renders() const override { return true; }
    };
    Window w;
    MailMessage a = *w.state->mailbox.folder_messages(FolderRole::Junk).front();
    a.html_body = "<img src=\"https://example.com/a.png\">";
    w.state->mailbox.insert(a);
    MailMessage b = *w.state->mailbox.folder_messages(FolderRole::Archive).front();
    b.html_body = "<p>b</p>";
    w.state->mailbox.insert(b);
    auto log = std::make_shared<host::TestEngine::Log>();
    w.reader.set_web_engine(std::make_unique<Rendering>(log), true);

    w.state->open_message(w.doc, a.id);
    EXPECT_TRUE(w.record(w.reader).has_text("Remote content blocked · Load images"));
    ASSERT_TRUE(w.reader.remote_images_chip());
    const QPointF chip = w.reader.remote_images_chip()->center();
    EXPECT_EQ(*w.reader.tooltip(chip), "Load or block remote images");
    w.reader.handle_event(pointer(Kind::Down, chip));
    EXPECT_TRUE(w.record(w.reader).has_text("Remote images loaded"));
    // Allowing images sends a second pair: entry 2 is the new rules and entry 3 the same body
    // wrapped with the looser policy. Changing the rules alone would not reload what was already
    // blocked.
    ASSERT_EQ(log->size(), 4u);
    EXPECT_EQ(std::get<host::LoadUrl>((*log)[3]).url, reader_document_url(*a.html_body, false));

    // Opening another message in between drops the permission, so coming back to the first one
    // starts blocked again.
    w.state->open_message(w.doc, b.id);
    w.record(w.reader);
    w.state->open_message(w.doc, a.id);
    EXPECT_TRUE(w.record(w.reader).has_text("Remote content blocked · Load images"));
    EXPECT_EQ(std::get<host::LoadUrl>(log->back()).url, reader_document_url(*a.html_body, true));
}

// The permission follows the message the user opened. Two messages of one
// conversation show the same newest body, so keying it to that body let an
// unblock for one leak to the other.
TEST(Reader, RemoteImagesPermissionDoesNotLeakWithinAConversation) {
    struct Rendering : host::TestEngine {
        using TestEngine::TestEngine;
        bool renders() const override { return true; }
    };
    Window w;
    MailMessage parent = *w.state->mailbox.folder_messages(FolderRole::Junk).front();
    parent.message_id = "parent@example.com";
    // The id is derived from message_id, so it has to be computed after that changes. Keeping the
    // old id would make the insert replace the sample message.
    parent.id = stable_message_id(parent.message_id);
    parent.thread_ref.reset();
    parent.html_body = "<p>first</p>";
    w.state->mailbox.insert(parent);
    MailMessage reply = parent;
    reply.message_id = "reply-of-parent@example.com";
    reply.id = stable_message_id(reply.message_id);
    // The link to the parent's message_id joins the two into one conversation, and the later date
    // makes the reply the newest, so its body is the one shown for either.
    reply.thread_ref = parent.message_id;
    reply.date = parent.date + 5;
    reply.html_body = "<img src=\"https://example.com/track.png\">";
    w.state->mailbox.insert(reply);
    auto log = std::make_shared<host::TestEngine::Log>();
    w.reader.set_web_engine(std::make_unique<Rendering>(log), true);

    w.state->open_message(w.doc, reply.id);
    w.record(w.reader);
    ASSERT_TRUE(w.reader.remote_images_chip());
    w.reader.handle_event(pointer(Kind::Down, w.reader.remote_images_chip()->center()));
    EXPECT_TRUE(w.record(w.reader).has_text("Remote images loaded"));

    w.state->open_message(w.doc, parent.id);  // same conversation, same newest body
    EXPECT_TRUE(w.record(w.reader).has_text("Remote content blocked · Load images"));
    EXPECT_FALSE(w.reader.remote_images_allowed());
    // The parent is open, yet the document sent is the reply's body, now with blocking on: the
    // body is shared but the permission is not.
    EXPECT_EQ(std::get<host::LoadUrl>(log->back()).url,
              reader_document_url(*reply.html_body, true));
}

// Clicking a link in an HTML body: only http, https and mailto leave the
// application, and only after a press and a release on the link.
TEST(Reader, LinksInHtmlOpenOnClickForSafeSchemesOnly) {
    struct Case {
        const char* href;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/a", true},  {"http://example.com/b", true},
        {"mailto:ann@example.com", true}, {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},    {"data:text/html,hi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        Window w;
        MailMessage m = *w.state->mailbox.folder_messages(FolderRole::Archive).front();
        // Sixty wide letters make the link long enough to lie under the x position used in the
        // sweep below.
        m.html_body = QString("<p><a href=\"%1\">%2</a></p>").arg(c.href, QString(60, 'W'));
        w.state->mailbox.insert(m);
        w.reader.set_web_engine(std::make_unique<host::web::DocumentEngine>(), true);
        w.state->open_message(w.doc, m.id);
        w.record(w.reader);
        ASSERT_NE(w.reader.web_view(), nullptr);
        std::vector<QUrl> opened;
        // Collects the addresses instead of handing them to the system. The web view must exist
        // first, which is why the message is drawn before this.
        w.reader.web_view()->set_link_opener([&](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        // Press and release across the top of the body until something opens.
        const QRectF body = w.reader.bounds().adjusted(24, 0, -24, 0);
        bool handled_press = false;
        // Steps down in threes because the link's height within the pane isn't known here. The
        // loop ends at the first opened link, so one entry is the right count; a refused link is
        // tried over the whole height.
        for (qreal y = body.top(); y < body.bottom() && opened.empty(); y += 3) {
            const QPointF at(body.left() + 60, y);
            // The press runs on every step, since |= does not short-circuit. At x 684 the sweep
            // also crosses the Reply button, which spans 620 to 690, so presses that land on one
            // of the pane's own regions are not counted as reaching the web view.
            handled_press |=
                w.reader.handle_event(pointer(Kind::Down, at)) == host::EventResult::Handled &&
                w.reader.hit(at) == nullptr;
            w.reader.handle_event(pointer(Kind::Up, at));
        }
        EXPECT_TRUE(handled_press);  // the press reached the web view
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], QUrl(c.href));
        } else {
            // Together with the check that presses reached the web view, an empty list means the
            // link was refused, not missed.
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST(Reader, SaysWhenPartsOfTheMessageWereLeftOut) {
    Window w;
    MailMessage m = *w.state->mailbox.folder_messages(FolderRole::Archive).front();
    w.state->open_message(w.doc, m.id);
    EXPECT_FALSE(w.record(w.reader).has_text(kPartsLeftOutNote));
    m.parts_left_out = true;
    // The message is already open and is not opened again, so the reader must take the flag from
    // the mailbox at the next draw and not from a copy made on opening.
    w.state->mailbox.insert(m);
    EXPECT_TRUE(w.record(w.reader).has_text(kPartsLeftOutNote));
}

TEST(ReaderHtml, PolicyRulesAndDocument) {
    const QString base =
        "default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; "
        "child-src 'none'; connect-src 'none'; base-uri 'none'; form-action 'none'; "
        "style-src 'unsafe-inline' data:; font-src data:; ";
    // Pins the length of the shared part, so an edit to the policy text can't slip by unnoticed.
    EXPECT_EQ(base.size(), 200);
    EXPECT_EQ(content_security_policy(true), base + "img-src data:; media-src data:;");
    // Allowing remote content widens images to https and http but media to https only. The shared
    // part, with its ban on scripts and frames, stays the same.
    EXPECT_EQ(content_security_policy(false),
              base + "img-src data: https: http:; media-src data: https:;");
    EXPECT_EQ(content_rules(true),
              R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}}])");
    // Even with images allowed, the rules still name scripts, style sheets, fonts and raw
    // requests, so the permission covers images and not everything remote.
    EXPECT_TRUE(
        content_rules(false).contains(R"("resource-type":["script","style-sheet","font","raw"])"));
    const QString doc = reader_document("<b>x</b>", true);
    EXPECT_TRUE(doc.startsWith(
        "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"" +
        base));
    EXPECT_TRUE(doc.endsWith("<body><b>x</b></body></html>"));
    const QString url = reader_document_url("é", false);
    ASSERT_TRUE(url.startsWith("data:text/html;charset=utf-8;base64,"));
    // The prefix checked above is 36 characters long, so the Base64 data starts at index 36. The
    // accented letter takes two bytes in UTF-8 and would come back wrong if another encoding were
    // used.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(url.mid(36).toLatin1())),
              reader_document("é", false));
}

TEST(Screens, RenderForInspection) {
    struct Shot {
        QSize size;
        qreal scale;
        const char* name;
        bool bulk;
        bool reader_page;
    };
    // At scale 1.5 the breakpoint is 1290, so the 1920 wide shot keeps three panes, while 560
    // gives the single-page layout, once for the list and once for the reader.
    const Shot shots[] = {
        {{1280, 800}, 1, "/tmp/mail-panes-wide.png", false, false},
        {{2560, 1000}, 1, "/tmp/mail-panes-2560.png", false, false},
        {{1920, 1000}, 1.5, "/tmp/mail-panes-scale15.png", false, false},
        {{1280, 800}, 1, "/tmp/mail-panes-bulk.png", true, false},
        {{560, 800}, 1, "/tmp/mail-panes-narrow-list.png", false, false},
        {{560, 800}, 1, "/tmp/mail-panes-narrow-reader.png", false, true},
    };
    for (const Shot& shot : shots) {
        Window w(shot.size, shot.scale);
        MessageId thread;
        for (const VisibleEntry& entry : w.state->visible_messages())
            if (entry.count == 3) thread = entry.representative;
        w.state->open_message(w.doc, thread);
        if (shot.bulk) {
            w.state->toggle_bulk_selection(thread);
            w.state->toggle_bulk_selection(w.state->visible_messages()[2].representative);
        }
        w.state->reader_page = shot.reader_page;
        // The state was changed after the constructor's layout, so the regions are rebuilt before
        // the pointer event looks for a row.
        for (Pane* pane : {&w.sidebar, &w.list, &w.reader})
            pane->apply_layout(pane->bounds());
        // Puts the pointer over a row so that hovering shows in the picture. At scale 1 without
        // the bulk bar, y is 56 + 158 + 30 = 244, which is in the third row (214 to 293).
        w.list.handle_event(
            pointer(Kind::Move, w.list.bounds().topLeft() + QPointF(120, 56 + 79 * 2 + 30)));
        save_png(w, shot.size, shot.name, shot.reader_page);
        // Reading the file back shows that it was written and can be decoded. The pixels are not
        // compared with anything; judging them is left to whoever opens the pictures.
        EXPECT_FALSE(QImage(shot.name).isNull());
    }
}
