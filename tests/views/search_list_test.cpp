// Search results over a large mailbox in the list: every match listed (no
// scan limit cuts them), newest first, paged by scrolling like any folder,
// and the "Search on server" row after the last one.
#include <gtest/gtest.h>

#include "engine/sample/sample.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"
#include "store/message_search.h"
#include "views/panes/pane.h"

using namespace mail;

namespace {

constexpr std::size_t kMessages = 100000;

// Message n is newer than n - 1; every 100th is another account's and every
// 200th (of the others) lies in Trash, so neither may be listed.
std::shared_ptr<MailState> large_state() {
    auto state = std::make_shared<MailState>(sample_accounts(), 0, host::ImageStore());
    state->mailbox.messages.reserve(kMessages);
    for (std::size_t n = 0; n < kMessages; ++n) {
        MailMessage m;
        m.message_id = QString("<m%1@example.com>").arg(n);
        m.account = n % 100 == 0 ? "other@example.org" : account_key(state->active()->config.email);
        m.id = account_message_id(m.account, m.message_id);
        m.from = MailAddress::make("Ann", "ann@example.com");
        m.subject = QString("Message %1").arg(n);
        m.body = QString("Body %1").arg(n);
        m.date = std::int64_t(1000 + n);
        m.read = true;
        m.folder = n % 200 == 1 ? FolderRole::Trash : FolderRole::Inbox;
        m.body_loaded = n % 2 == 0;
        state->mailbox.messages.push_back(std::move(m));
    }
    state->mailbox.renew_revision();
    state->sidebar_shown = true;
    return state;
}

std::size_t expected_matches() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < kMessages; ++i)
        if (i % 100 != 0 && i % 200 != 1) ++n;
    return n;
}

host::InputEvent key(int code) {
    return host::KeyEvent{true, code, {}, {}};
}

}  // namespace

TEST(SearchList, EveryMatchOfALargeMailboxIsListedAndTheServerRowEndsThem) {
    auto state = large_state();
    host::crdt::Document doc;
    Pane pane(PaneKind::List, state);
    pane.set_document(&doc);
    state->search_query = "ANN@example";
    pane.apply_layout({260, 0, 340, 800});
    const auto& listing = state->listing();
    ASSERT_EQ(listing.size(), expected_matches());  // the old search stopped at 200
    EXPECT_EQ(state->lookup(listing.front().representative)->subject, "Message 99999");
    EXPECT_EQ(state->lookup(listing.back().representative)->subject, "Message 2");

    ASSERT_EQ(pane.handle_event(key(Qt::Key_End)), host::EventResult::Handled);
    const HitRegion* last_row = nullptr;
    const HitRegion* server_row = nullptr;
    for (const HitRegion& region : pane.hit_regions()) {
        if (region.target == HitTarget::MessageRow) last_row = &region;
        if (region.target == HitTarget::SearchServer) server_row = &region;
    }
    ASSERT_NE(last_row, nullptr);
    ASSERT_NE(server_row, nullptr);
    EXPECT_EQ(last_row->message, listing.back().representative);
    EXPECT_NEAR(server_row->rect.top(), last_row->rect.bottom(), 0.01);
    host::RecordingCanvas canvas;
    pane.draw(canvas, host::Theme::dark());
    bool drawn = false;
    for (const auto& op : canvas.ops())
        drawn = drawn ||
                (op.kind == host::RecordingCanvas::Kind::Text && op.text == "Search on server");
    EXPECT_TRUE(drawn);

    // A longer text narrows to what a fresh search finds.
    state->search_query = "ANN@example message 9999";
    std::vector<MessageId> narrowed;
    for (const VisibleEntry& entry : state->listing())
        narrowed.push_back(entry.representative);
    std::vector<MessageId> fresh;
    for (std::size_t at : search_mailbox(state->mailbox, account_key(state->active()->config.email),
                                         state->search_query))
        fresh.push_back(state->mailbox.messages[at].id);
    EXPECT_EQ(narrowed, fresh);
    EXPECT_EQ(narrowed.size(), 19u);  // 9999, 19999 ... 89999 and 99990 ... 99999
}
