// The message list over a whole folder: scrolling by wheel, keys and scroll
// bar, only the rows in view laid out, the open message kept in view, and the
// listing kept between frames without going stale.
#include <gtest/gtest.h>

#include <functional>

#include "engine/sample/sample.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"
#include "views/panes/conversation.h"
#include "views/panes/pane.h"
#include "views/reader/reader_command.h"

using namespace mail;

namespace {

using Kind = host::PointerEvent::Kind;

constexpr std::size_t kLargeFolder = 100000;

MailMessage numbered(std::size_t n) {
    MailMessage m;
    m.message_id = QString("<m%1@example.com>").arg(n);
    m.id = stable_message_id(m.message_id);
    m.from = MailAddress::make("Ann", "ann@example.com");
    m.subject = QString("Message %1").arg(n);
    m.body = QString("Body %1").arg(n);
    m.date = std::int64_t(1000 + n);  // higher numbers are newer
    m.read = true;
    m.folder = FolderRole::Inbox;
    return m;
}

// A mailbox of `count` single-message conversations; message 0 is the oldest.
std::shared_ptr<MailState> numbered_state(std::size_t count) {
    auto state = std::make_shared<MailState>(sample_accounts(), 0, host::ImageStore());
    state->mailbox.messages.reserve(count);
    for (std::size_t n = 0; n < count; ++n)
        state->mailbox.messages.push_back(numbered(n));
    state->mailbox.renew_revision();
    state->sidebar_shown = true;
    return state;
}

host::InputEvent key(int code, Qt::KeyboardModifiers modifiers = {}) {
    return host::KeyEvent{true, code, {}, modifiers};
}

host::InputEvent pointer(Kind kind, QPointF at, QPointF scroll = {}) {
    host::PointerEvent event;
    event.kind = kind;
    event.position = at;
    event.button = kind == Kind::Move || kind == Kind::Scroll ? Qt::NoButton : Qt::LeftButton;
    event.scroll = scroll;
    return event;
}

// The list pane of a wide window, 340 × 800 beside the sidebar.
struct List {
    std::shared_ptr<MailState> state;
    host::crdt::Document doc;
    Pane pane;
    host::Theme theme = host::Theme::dark();

    explicit List(std::shared_ptr<MailState> s, QRectF bounds = {260, 0, 340, 800})
        : state(std::move(s)), pane(PaneKind::List, state) {
        pane.set_document(&doc);
        pane.apply_layout(bounds);
    }
    std::vector<HitRegion> rows() const {
        std::vector<HitRegion> out;
        for (const HitRegion& region : pane.hit_regions())
            if (region.target == HitTarget::MessageRow) out.push_back(region);
        return out;
    }
    std::vector<QString> drawn_subjects() {
        host::RecordingCanvas canvas;
        pane.draw(canvas, theme);
        std::vector<QString> out;
        for (const auto& op : canvas.ops())
            if (op.kind == host::RecordingCanvas::Kind::Text && op.text.startsWith("Message "))
                out.push_back(op.text);
        return out;
    }
    QPointF middle() const { return pane.list_row_area().center(); }
    qreal row_h() const { return pane.row_metrics().row_h; }
    const MessageId& oldest() const { return state->listing().back().representative; }
    const MessageId& newest() const { return state->listing().front().representative; }
};

bool fully_shown(const List& list, const MessageId& id) {
    for (const HitRegion& row : list.rows())
        if (row.message == id)
            return row.rect.height() == list.row_h() &&
                   row.rect.bottom() <= list.pane.list_row_area().bottom() + 0.01;
    return false;
}

}  // namespace

TEST(LargeFolderList, EndShowsTheOldestRowAndHomeTheNewest) {
    List list(numbered_state(kLargeFolder));
    ASSERT_EQ(list.state->listing().size(), kLargeFolder);
    // Only the rows in view are laid out, whatever the folder's size.
    EXPECT_LE(list.rows().size(), 11u);
    EXPECT_EQ(list.rows().front().message, list.newest());

    ASSERT_EQ(list.pane.handle_event(key(Qt::Key_End)), host::EventResult::Handled);
    EXPECT_DOUBLE_EQ(list.pane.list_scroll(), list.pane.list_scroll_range());
    EXPECT_EQ(list.rows().back().message, list.oldest());
    EXPECT_TRUE(fully_shown(list, list.oldest()));
    const auto drawn = list.drawn_subjects();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), "Message 0");

    ASSERT_EQ(list.pane.handle_event(key(Qt::Key_Home)), host::EventResult::Handled);
    EXPECT_EQ(list.pane.list_scroll(), 0);
    EXPECT_EQ(list.rows().front().message, list.newest());
    EXPECT_EQ(list.drawn_subjects().front(), QString("Message %1").arg(kLargeFolder - 1));
}

TEST(LargeFolderList, PageKeysMoveByAPageAndStopAtTheEnds) {
    List list(numbered_state(kLargeFolder));
    const qreal page = list.pane.list_row_area().height() - list.row_h();
    const qreal range = list.pane.list_scroll_range();
    struct Case {
        qreal from;
        int key;
        qreal to;
    };
    const Case cases[] = {
        {0, Qt::Key_PageDown, page},
        {page, Qt::Key_PageDown, 2 * page},
        {2 * page, Qt::Key_PageUp, page},
        {page / 2, Qt::Key_PageUp, 0},
        {range - 10, Qt::Key_PageDown, range},
        {range, Qt::Key_PageDown, range},
        {5000, Qt::Key_Home, 0},
        {5000, Qt::Key_End, range},
    };
    for (const Case& c : cases) {
        list.pane.handle_event(key(Qt::Key_Home));
        list.pane.handle_event(pointer(Kind::Scroll, list.middle(), {0, -c.from}));
        ASSERT_DOUBLE_EQ(list.pane.list_scroll(), c.from);
        list.pane.handle_event(key(c.key));
        EXPECT_DOUBLE_EQ(list.pane.list_scroll(), c.to) << "key " << c.key << " from " << c.from;
    }
    // With a modifier held the keys belong to someone else.
    list.pane.handle_event(key(Qt::Key_Home));
    EXPECT_EQ(list.pane.handle_event(key(Qt::Key_End, Qt::ControlModifier)),
              host::EventResult::Ignored);
    EXPECT_EQ(list.pane.list_scroll(), 0);
}

TEST(LargeFolderList, WheelScrollsByPixelsAndRowsFollow) {
    List list(numbered_state(kLargeFolder));
    const qreal row_h = list.row_h();
    const QRectF area = list.pane.list_row_area();
    // A touchpad's small steps move the rows by exactly that much.
    for (int i = 0; i < 10; ++i)
        list.pane.handle_event(pointer(Kind::Scroll, list.middle(), {0, -5}));
    EXPECT_DOUBLE_EQ(list.pane.list_scroll(), 50);
    EXPECT_DOUBLE_EQ(list.rows().front().rect.top(), area.top());  // clipped under the header
    EXPECT_DOUBLE_EQ(list.rows()[1].rect.top(), area.top() + row_h - 50);

    // A row half under the header answers only below it: the header keeps its clicks.
    const HitRegion* search = nullptr;
    for (const HitRegion& region : list.pane.hit_regions())
        if (region.target == HitTarget::SearchField) search = &region;
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(list.pane.hit(search->rect.center())->target, HitTarget::SearchField);

    // Upwards past the first row stops at the top; nothing moved is not handled.
    EXPECT_EQ(list.pane.handle_event(pointer(Kind::Scroll, list.middle(), {0, 500})),
              host::EventResult::Handled);
    EXPECT_EQ(list.pane.list_scroll(), 0);
    EXPECT_EQ(list.pane.handle_event(pointer(Kind::Scroll, list.middle(), {0, 48})),
              host::EventResult::Ignored);
    // Scrolling deep in the folder lays out the same few rows.
    list.pane.handle_event(pointer(Kind::Scroll, list.middle(), {0, -row_h * 60000}));
    EXPECT_LE(list.rows().size(), 11u);
    const auto listing = list.state->listing();
    EXPECT_EQ(list.rows().front().message, listing[60000].representative);
}

TEST(LargeFolderList, OpenMessageIsBroughtIntoViewOnlyWhenItChanges) {
    List list(numbered_state(kLargeFolder));
    const auto& listing = list.state->listing();
    // As the arrow keys do: the open message steps down past the last row shown.
    for (std::size_t i = 0; i < 40; ++i) {
        list.state->reader_message = listing[i].representative;
        list.pane.apply_layout(list.pane.bounds());
        ASSERT_TRUE(fully_shown(list, listing[i].representative)) << "row " << i;
    }
    // And back up: the row above the first shown comes into view at the top.
    list.state->reader_message = listing[5].representative;
    list.pane.apply_layout(list.pane.bounds());
    EXPECT_EQ(list.rows().front().message, listing[5].representative);
    EXPECT_DOUBLE_EQ(list.pane.list_scroll(), 5 * list.row_h());

    // Scrolling away leaves the open message where it is.
    list.pane.handle_event(key(Qt::Key_End));
    list.pane.apply_layout(list.pane.bounds());
    EXPECT_EQ(list.rows().back().message, list.oldest());
    EXPECT_EQ(list.state->reader_message, listing[5].representative);

    // A message opened from far away (a search result, a link) is shown too.
    list.state->reader_message = listing[77777].representative;
    list.pane.apply_layout(list.pane.bounds());
    EXPECT_TRUE(fully_shown(list, listing[77777].representative));
}

TEST(LargeFolderList, ScrollBarThumbDragsAndTrackPages) {
    List list(numbered_state(kLargeFolder));
    const auto thumb = list.pane.list_scroll_thumb();
    ASSERT_TRUE(thumb);
    const QRectF area = list.pane.list_row_area();
    EXPECT_GE(thumb->height(), 36);  // a folder this size still gets a thumb one can take
    EXPECT_GE(thumb->left(), area.right() - 12);
    EXPECT_EQ(list.pane.hit(thumb->center())->target, HitTarget::ListScrollBar);

    // Dragged to the bottom of the track: the oldest row.
    list.pane.handle_event(pointer(Kind::Down, thumb->center()));
    list.pane.handle_event(pointer(Kind::Move, QPointF(thumb->center().x(), area.bottom() + 50)));
    list.pane.handle_event(pointer(Kind::Up, QPointF(thumb->center().x(), area.bottom() + 50)));
    EXPECT_DOUBLE_EQ(list.pane.list_scroll(), list.pane.list_scroll_range());
    EXPECT_EQ(list.rows().back().message, list.oldest());
    // Nothing was opened or swiped on the way.
    EXPECT_TRUE(list.state->requests.empty());

    // A press on the track above the thumb goes back one page.
    const qreal before = list.pane.list_scroll();
    list.pane.handle_event(pointer(Kind::Down, QPointF(thumb->center().x(), area.top() + 10)));
    list.pane.handle_event(pointer(Kind::Up, QPointF(thumb->center().x(), area.top() + 10)));
    EXPECT_DOUBLE_EQ(list.pane.list_scroll(), before - (area.height() - list.row_h()));
}

TEST(LargeFolderList, ShortFolderHasNoScrollBarAndNewFolderStartsAtTop) {
    List list(numbered_state(5));
    EXPECT_EQ(list.pane.list_scroll_range(), 0);
    EXPECT_FALSE(list.pane.list_scroll_thumb());
    EXPECT_EQ(list.pane.handle_event(key(Qt::Key_End)), host::EventResult::Handled);
    EXPECT_EQ(list.rows().size(), 5u);

    List large(numbered_state(500));
    large.pane.handle_event(key(Qt::Key_End));
    ASSERT_GT(large.pane.list_scroll(), 0);
    large.state->folder = FolderRole::Archive;
    large.pane.apply_layout(large.pane.bounds());
    EXPECT_EQ(large.pane.list_scroll(), 0);
    large.state->folder = FolderRole::Inbox;
    large.pane.apply_layout(large.pane.bounds());
    EXPECT_EQ(large.pane.list_scroll(), 0);
    EXPECT_EQ(large.rows().front().message, large.newest());
}

// The kept listing must never go stale: after every kind of change it equals
// a grouping made from scratch, and the reader's conversation follows it.
TEST(KeptListing, EqualsAFreshGroupingAfterEveryChange) {
    auto state = std::make_shared<MailState>(sample_accounts(), 0, host::ImageStore());
    for (MailMessage& message : sample_mailbox())
        state->mailbox.insert(std::move(message));
    host::crdt::Document doc;
    auto check = [&](const char* step) {
        for (FolderRole role : sidebar_folders()) {
            state->folder = role;
            EXPECT_EQ(state->listing(), folder_listing(state->mailbox, role))
                << step << " in " << folder_display_name(role).toStdString();
        }
        state->folder = FolderRole::Inbox;
    };
    check("at first");
    const MessageId first = state->listing().front().representative;
    const MessageId second = state->listing()[1].representative;
    const struct {
        const char* step;
        std::function<void()> change;
    } changes[] = {
        {"read", [&] { state->set_read(doc, first, !state->mailbox.find(first)->read); }},
        {"star", [&] { state->toggle_star(doc, first); }},
        {"unstar", [&] { state->toggle_star(doc, first); }},
        {"move", [&] { state->move_message(doc, second, FolderRole::Archive); }},
        {"insert",
         [&] {
             MailMessage reply = numbered(7);
             reply.thread_ref = state->mailbox.find(first)->message_id;
             reply.subject = "Kestrel sighting";
             reply.date = 1 << 30;
             state->mailbox.insert(reply);
         }},
        {"bulk read",
         [&] {
             state->bulk_selection = {first, second};
             state->apply_bulk(doc, BulkOperation::MarkUnread);
         }},
        {"purge",
         [&] {
             state->move_message(doc, first, FolderRole::Trash);
             state->purge_message(doc, first);
         }},
        {"outside the state", [&] { state->mailbox.set_folder(second, FolderRole::Inbox); }},
    };
    for (const auto& [step, change] : changes) {
        change();
        check(step);
    }
    // Searching lists the matches and finds each message without a scan.
    state->search_query = "kestrel sighting";
    ASSERT_EQ(state->listing().size(), 1u);
    ASSERT_NE(state->listed_message(0), nullptr);
    EXPECT_EQ(state->listed_message(0)->subject, "Kestrel sighting");
}

TEST(KeptListing, ReaderConversationHoldsTheThreadFromTheKeptGrouping) {
    auto state = numbered_state(30);
    // 10 ← 11 ← 12 form one thread; 20 replies to a message not held.
    auto& messages = state->mailbox.messages;
    messages[11].thread_ref = messages[10].message_id;
    messages[12].thread_ref = messages[11].message_id;
    messages[20].thread_ref = QString("<elsewhere@example.com>");
    state->mailbox.renew_revision();
    const auto thread = reader_conversation(*state, messages[11]);
    ASSERT_EQ(thread.size(), 3u);
    EXPECT_EQ(thread.front(), &messages[10]);  // oldest first
    EXPECT_EQ(thread.back(), &messages[12]);
    EXPECT_EQ(reader_conversation(*state, messages[20]).size(), 1u);
    // A copy of a message, not the one held, is its own conversation.
    const MailMessage copy = messages[11];
    EXPECT_EQ(reader_conversation(*state, copy).size(), 1u);
    EXPECT_EQ(reader_conversation(*state, copy).front(), &copy);
}

// Archive and delete take the open message away: the next one down opens in
// its place, never the top of the folder.
TEST(KeptListing, NextMessageOpensAfterArchiveOrDelete) {
    struct Case {
        const char* name;
        ReaderCommand command;
        std::size_t open;  // listing positions in a folder of five
        std::size_t acted_on;
        std::size_t expected;  // position of the message then open, in the listing before
    };
    const Case cases[] = {
        {"archive the open one", ReaderCommand::Archive, 2, 2, 3},
        {"delete the open one", ReaderCommand::Delete, 1, 1, 2},
        {"delete the open last one", ReaderCommand::Delete, 4, 4, 3},
        {"junk the open first one", ReaderCommand::MarkJunk, 0, 0, 1},
        {"archive another one", ReaderCommand::Archive, 3, 1, 3},
    };
    for (const Case& c : cases) {
        auto state = numbered_state(5);
        host::crdt::Document doc;
        const auto before = state->listing();
        state->reader_message = before[c.open].representative;
        ASSERT_TRUE(run_reader_command(*state, doc, c.command, before[c.acted_on].representative));
        EXPECT_EQ(state->reader_message, before[c.expected].representative) << c.name;
    }
    // The last message going leaves nothing open.
    auto single = numbered_state(1);
    host::crdt::Document doc;
    single->reader_message = single->listing().front().representative;
    run_reader_command(*single, doc, ReaderCommand::Archive, *single->reader_message);
    EXPECT_FALSE(single->reader_message);
}

TEST(KeptListing, SwipedAwayRowOpensTheNextOne) {
    List list(numbered_state(5));
    const auto before = list.state->listing();
    list.state->reader_message = before[1].representative;
    list.pane.apply_layout(list.pane.bounds());
    const QRectF row = list.rows()[1].rect;
    list.pane.handle_event(pointer(Kind::Down, row.center()));
    list.pane.handle_event(pointer(Kind::Move, row.center() - QPointF(120, 0)));
    list.pane.handle_event(pointer(Kind::Up, row.center() - QPointF(120, 0)));
    EXPECT_EQ(list.state->mailbox.find(before[1].representative)->folder, FolderRole::Archive);
    EXPECT_EQ(list.state->reader_message, before[2].representative);
}
