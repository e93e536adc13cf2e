// The "Search on server" row after the search results: pointer, keys,
// assistive technology and the resource tree send one SearchServer, and its
// answer joins the results and the mailbox.
#include <gtest/gtest.h>

#include "../window_fixture.h"
#include "app/access/access_tree.h"

using namespace mail;
using namespace mail::testing;

namespace {

const host::AccessNode* find_named(const host::AccessNode& node, const QString& name) {
    if (node.name == name) return &node;
    for (const host::AccessNode& child : node.children)
        if (const host::AccessNode* found = find_named(child, name)) return found;
    return nullptr;
}

class ServerSearchRow : public WindowTest {
  protected:
    // A window whose search text is `query`, typed into the field.
    MailApp& searching(const QString& query) {
        MailApp& app = make_app({1280, 800}, true);
        settle();
        add(message(1));
        add(message(2));
        send(typed('/'));
        for (QChar c : query)
            send(typed(c));
        return app;
    }

    std::optional<QRectF> row_rect() {
        for (const HitRegion& region : list_regions())
            if (region.target == HitTarget::SearchServer) return region.rect;
        return std::nullopt;
    }
    const std::vector<HitRegion>& list_regions() {
        return static_cast<Pane&>(app_->shell().list()).hit_regions();
    }
    std::vector<QString> listed_subjects() {
        std::vector<QString> out;
        for (const VisibleEntry& entry : app_->state().listing())
            out.push_back(app_->state().mailbox.find(entry.representative)->subject);
        return out;
    }

    // The message only the server knows: a body word the window does not hold.
    static MailMessage server_only() {
        MailMessage m = message(9);
        m.account = "me@example.com";
        m.subject = "Kept on the server";
        m.body.clear();
        m.body_loaded = false;
        m.mailbox = "INBOX";
        m.uid = 9;
        m.uid_validity = 5;
        m.id = account_message_id(m.account, m.message_id, m.mailbox, m.uid_validity, m.uid);
        m.date = 5000;
        return m;
    }
};

}  // namespace

TEST_F(ServerSearchRow, PressingTheRowSendsTheSearchAndAddsWhatItFound) {
    backend_->search_found = {server_only()};
    searching("message 1");
    EXPECT_EQ(listed_subjects(), std::vector<QString>{"Message 1"});
    EXPECT_EQ(app_->state().server_search_label(), "Search on server");
    const auto row = row_rect();
    ASSERT_TRUE(row.has_value());
    {
        // The engine answers only once the row was seen searching.
        std::lock_guard hold(backend_->mutex);
        send(press(row->center()));
        EXPECT_EQ(app_->state().server_search_label(), "Searching on server…");
    }
    settle();
    {
        std::lock_guard lock(backend_->mutex);
        ASSERT_EQ(backend_->searches.size(), 1u);
        EXPECT_EQ(backend_->searches.front().query, "message 1");
        EXPECT_EQ(backend_->searches.front().folder, FolderRole::Inbox);
    }
    // Newest first: the server's message is the newer one.
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"Kept on the server", "Message 1"}));
    ASSERT_TRUE(app_->state().mailbox.contains(server_only().id));  // so it can be opened
    EXPECT_EQ(app_->state().server_search_label(), "Found 1 more message on the server");
    // A changed text leaves the server's answer behind.
    send(typed('/'));
    send(typed('0'));
    EXPECT_EQ(app_->state().search_query, "message 10");
    EXPECT_EQ(app_->state().server_search_label(), "Search on server");
}

// The status line said "Searching on server…" under the row that already said
// it: the row where the person pressed says it, once.
TEST_F(ServerSearchRow, SearchingIsSaidOnceInTheRowThatWasPressed) {
    searching("message 1");
    const auto row = row_rect();
    ASSERT_TRUE(row.has_value());
    std::lock_guard hold(backend_->mutex);  // no answer while the frame is looked at
    send(press(row->center()));
    host::RecordingCanvas canvas;
    app_->draw(canvas, host::Theme::dark());
    EXPECT_EQ(canvas.texts().count("Searching on server…"), 1);
}

TEST_F(ServerSearchRow, NothingFoundSaysSo) {
    searching("message");
    send(key(Qt::Key_Return));  // Enter in the search field
    settle();
    {
        std::lock_guard lock(backend_->mutex);
        EXPECT_EQ(backend_->searches.size(), 1u);
    }
    EXPECT_EQ(app_->state().server_search_label(), "No more messages found on the server");
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"Message 2", "Message 1"}));
}

// A message the window holds only as headers, whose body holds the word: the
// server's hit is one the window's own search did not list, so it is found
// "more", not "no more", though the window already held the message.
TEST_F(ServerSearchRow, AHitTheWindowHeldWithoutItsBodyCountsAsFound) {
    MailMessage held = server_only();
    backend_->search_found = {held};
    make_app({1280, 800}, true);
    settle();
    add(message(1));
    add(held);
    send(typed('/'));
    for (QChar c : QString("quokka"))
        send(typed(c));
    EXPECT_TRUE(listed_subjects().empty());
    send(key(Qt::Key_Return));
    settle();
    EXPECT_EQ(listed_subjects(), std::vector<QString>{"Kept on the server"});
    EXPECT_EQ(app_->state().server_search_label(), "Found 1 more message on the server");
    EXPECT_EQ(app_->state().status_text, QString("Found 1 more message on the server"));
}

// A search that failed says why on its row and can be asked again.
TEST_F(ServerSearchRow, AFailedSearchShowsWhyAndCanBeAskedAgain) {
    backend_->search_fails = "the server could not be reached";
    searching("message");
    send(key(Qt::Key_Return));
    settle();
    EXPECT_EQ(app_->state().server_search_label(), "Search on server again");
    ASSERT_TRUE(app_->state().server_search.has_value());
    EXPECT_EQ(app_->state().server_search->error, "the server could not be reached");
    EXPECT_EQ(app_->state().status_text, QString("search: the server could not be reached"));
    backend_->search_fails.reset();
    send(key(Qt::Key_Return));
    settle();
    EXPECT_EQ(app_->state().server_search_label(), "No more messages found on the server");
    std::lock_guard lock(backend_->mutex);
    EXPECT_EQ(backend_->searches.size(), 2u);
}

TEST_F(ServerSearchRow, AssistiveTechnologyAndTheResourceTreeReachTheSameSearch) {
    searching("body");
    auto tree = app_->accessibility();
    ASSERT_TRUE(tree.has_value());
    const host::AccessNode* node = find_named(*tree, "Search on server");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->id, kServerSearchTarget);
    EXPECT_FALSE(node->bounds.isEmpty());
    ASSERT_TRUE(app_->perform_semantic_action(
        doc_, kServerSearchTarget, host::SemanticAction{host::SemanticActionKind::Activate, {}}));
    settle();
    const auto outcome =
        app_->invoke_resource_action(doc_, "s1", "mail.mailbox", "search-on-server",
                                     {{"query", "report\r\nfigures"}}, Origin::Outside);
    EXPECT_EQ(outcome.kind, host::actions::InvocationOutcome::Kind::Completed)
        << outcome.message.toStdString();
    settle();
    std::lock_guard lock(backend_->mutex);
    ASSERT_EQ(backend_->searches.size(), 2u);
    EXPECT_EQ(backend_->searches[0].query, "body");
    EXPECT_EQ(backend_->searches[1].query, "report figures");
}

TEST_F(ServerSearchRow, NoRowWithoutASearchText) {
    make_app({1280, 800}, true);
    add(message(1));
    update();
    layout();
    EXPECT_FALSE(row_rect().has_value());
    EXPECT_FALSE(app_->state().search_on_server());
}
