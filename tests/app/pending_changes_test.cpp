// The window follows a change made in Mail until the server confirms it, and
// asks again for what is still pending after a start and after a failure.
#include <gtest/gtest.h>

#include "window_fixture.h"

using namespace mail;
using namespace mail::testing;

namespace {

// A server the test plays: the messages its inbox holds, and whether it is
// down or refuses changes.
struct Server {
    std::vector<MailMessage> inbox;
    bool down = false;
    QString refuse_changes;  // when set, every flag or move fails with it
};

class PendingChangesTest : public WindowTest {
  protected:
    MailApp& start() {
        backend_->script = [this](const EngineCommand& command, const EventSender& events) {
            auto fail = [&](const QString& text) {
                events.send({EngineEvent::Failed{command.kind(), command.request, "server", text}});
            };
            if (server_.down) return fail("could not reach the server");
            if (auto* fetch = std::get_if<EngineCommand::FetchFolder>(&command.payload)) {
                std::vector<MailMessage> listed;
                if (fetch->folder == FolderRole::Inbox) listed = server_.inbox;
                events.send(
                    folder_fetched(fetch->folder, command.request, "me@example.com", listed));
            } else if (command.kind() == CommandKind::SyncFlags ||
                       command.kind() == CommandKind::MoveMessage) {
                if (!server_.refuse_changes.isEmpty()) fail(server_.refuse_changes);
            }
        };
        MailApp& app = make_app({1280, 800}, true);
        settle();
        return app;
    }
    // Sends what the window queued and waits until every command ended.
    void carry_out() {
        update();
        settle();
    }
    void restart() {
        app_.reset();
        start();
    }
    void refresh() {
        ASSERT_TRUE(app_->refresh_current_folder());
        settle();
    }
    void as_server(const std::function<void(Server&)>& change) {
        std::lock_guard lock(backend_->mutex);
        change(server_);
    }
    std::vector<EngineCommand> changes_asked() {
        std::lock_guard lock(backend_->mutex);
        std::vector<EngineCommand> out;
        for (const EngineCommand& c : backend_->commands)
            if (c.kind() == CommandKind::SyncFlags || c.kind() == CommandKind::MoveMessage)
                out.push_back(c);
        return out;
    }

    Server server_;
    const MailMessage m_ = message(1);
};

}  // namespace

TEST_F(PendingChangesTest, AConfirmedArchiveYieldsWhenAnotherDeviceMovesItBack) {
    as_server([&](Server& s) { s.inbox = {m_}; });
    start();
    ASSERT_EQ(find(m_).folder, FolderRole::Inbox);
    ASSERT_TRUE(app_->state().move_message(doc_, m_.id, FolderRole::Archive));
    carry_out();
    ASSERT_EQ(changes_asked().size(), 1u);
    EXPECT_FALSE(pending_of(doc_, message_key(m_.id))) << "the server confirmed the move";
    // Another device moves it back: the server lists it in the inbox again.
    refresh();
    EXPECT_EQ(find(m_).folder, FolderRole::Inbox);
    EXPECT_EQ(app_->state().folder_total(FolderRole::Archive), 0u);
}

TEST_F(PendingChangesTest, AChangeTheServerHasNotAppliedWinsOverFetches) {
    as_server([&](Server& s) { s.inbox = {m_}; });
    start();
    as_server([](Server& s) { s.down = true; });
    ASSERT_TRUE(app_->state().move_message(doc_, m_.id, FolderRole::Archive));
    ASSERT_TRUE(app_->state().set_read(doc_, m_.id, true));
    carry_out();
    ASSERT_TRUE(pending_of(doc_, message_key(m_.id)));
    const std::size_t tried = changes_asked().size();
    EXPECT_EQ(tried, 2u);
    // A refresh while the server is away fails and asks nothing again.
    ASSERT_TRUE(app_->refresh_current_folder());
    settle();
    EXPECT_EQ(changes_asked().size(), tried);
    EXPECT_EQ(find(m_).folder, FolderRole::Archive);
    EXPECT_TRUE(find(m_).read);
    // The server is back: the next fetch still lists it unread in the inbox,
    // and the window asks again for both changes, from where the server has it.
    as_server([](Server& s) { s.down = false; });
    const std::size_t before = changes_asked().size();
    refresh();
    const auto asked = changes_asked();
    ASSERT_EQ(asked.size(), before + 2);
    const auto& flags = std::get<EngineCommand::SyncFlags>(asked[before].payload);
    EXPECT_TRUE(flags.message.read);
    EXPECT_EQ(flags.message.folder, FolderRole::Inbox);
    const auto& move = std::get<EngineCommand::MoveMessage>(asked[before + 1].payload);
    EXPECT_EQ(move.message.folder, FolderRole::Inbox);
    EXPECT_EQ(move.destination, FolderRole::Archive);
    EXPECT_FALSE(pending_of(doc_, message_key(m_.id)));
    EXPECT_EQ(find(m_).folder, FolderRole::Archive);
    EXPECT_TRUE(find(m_).read);
}

TEST_F(PendingChangesTest, ARestartAsksTheServerAgainForWhatIsStillPending) {
    as_server([&](Server& s) {
        s.inbox = {m_};
        s.down = true;
    });
    start();
    add(m_);  // as the cache would show it
    ASSERT_TRUE(app_->state().toggle_star(doc_, m_.id));
    ASSERT_TRUE(app_->state().move_message(doc_, m_.id, FolderRole::Trash));
    carry_out();
    ASSERT_TRUE(pending_of(doc_, message_key(m_.id)));
    // Mail is closed while the server is away, and started once it is back.
    as_server([](Server& s) { s.down = false; });
    const std::size_t before = changes_asked().size();
    restart();
    const auto asked = changes_asked();
    ASSERT_EQ(asked.size(), before + 2);
    EXPECT_TRUE(std::get<EngineCommand::SyncFlags>(asked[before].payload).message.starred);
    EXPECT_EQ(std::get<EngineCommand::MoveMessage>(asked[before + 1].payload).destination,
              FolderRole::Trash);
    EXPECT_FALSE(pending_of(doc_, message_key(m_.id)));
    EXPECT_EQ(find(m_).folder, FolderRole::Trash);
    EXPECT_TRUE(find(m_).starred);
    // Nothing is pending, so later fetches ask for nothing more.
    refresh();
    EXPECT_EQ(changes_asked().size(), before + 2);
}

// A move into a server folder without a role, asked again after a start,
// went to a role folder or named no mailbox.
TEST_F(PendingChangesTest, ARestartAsksAgainForAMoveIntoAServerFolderWithItsMailbox) {
    as_server([&](Server& s) {
        s.inbox = {m_};
        s.down = true;
    });
    start();
    add(m_);
    app_->state().server_mailboxes.insert("me@example.com",
                                          {{"Projects", {"Projects"}, std::nullopt, true, {}, {}}});
    ASSERT_TRUE(app_->state().move_to_server_folder(doc_, m_.id, "Projects"));
    carry_out();
    ASSERT_TRUE(pending_of(doc_, message_key(m_.id)));
    as_server([](Server& s) { s.down = false; });
    const std::size_t before = changes_asked().size();
    restart();
    const auto asked = changes_asked();
    ASSERT_EQ(asked.size(), before + 1);
    const auto& move = std::get<EngineCommand::MoveMessage>(asked[before].payload);
    EXPECT_EQ(move.destination, FolderRole::Other);
    EXPECT_EQ(move.destination_mailbox, "Projects");
    EXPECT_EQ(move.message.folder, FolderRole::Inbox);  // where the server still has it
    EXPECT_FALSE(pending_of(doc_, message_key(m_.id)));
    EXPECT_EQ(find(m_).folder, FolderRole::Other);
    EXPECT_EQ(find(m_).folder_name, "Projects");
}

TEST_F(PendingChangesTest, AChangeTheServerKeepsRefusingIsGivenUpAndTheServersStateShows) {
    as_server([&](Server& s) {
        s.inbox = {m_};
        s.refuse_changes = "message not found on the server";
    });
    start();
    ASSERT_TRUE(app_->state().move_message(doc_, m_.id, FolderRole::Archive));
    carry_out();
    // The first failure waits for a fetch; each fetch asks once more.
    for (int i = 0; i < PendingChangeTracker::kMaxFailedRetries; ++i) {
        EXPECT_TRUE(pending_of(doc_, message_key(m_.id))) << "after try " << i + 1;
        EXPECT_EQ(find(m_).folder, FolderRole::Archive);
        refresh();
    }
    EXPECT_EQ(changes_asked().size(), std::size_t(1 + PendingChangeTracker::kMaxFailedRetries));
    EXPECT_FALSE(pending_of(doc_, message_key(m_.id)));
    EXPECT_EQ(app_->state().status_text.value_or(""),
              "The server refused a change to \"Message 1\", so it shows as the server has it: "
              "message not found on the server");
    // The next fetch shows the message where the server has it, and asks nothing.
    refresh();
    EXPECT_EQ(find(m_).folder, FolderRole::Inbox);
    EXPECT_EQ(changes_asked().size(), std::size_t(1 + PendingChangeTracker::kMaxFailedRetries));
}

TEST_F(PendingChangesTest, AChangeWhoseRetriesLoseTheConnectionIsNeverGivenUp) {
    as_server([&](Server& s) {
        s.inbox = {m_};
        s.refuse_changes = "the server closed the connection: reset by peer";
    });
    start();
    ASSERT_TRUE(app_->state().set_read(doc_, m_.id, true));
    carry_out();
    for (int i = 0; i < 2 * PendingChangeTracker::kMaxFailedRetries; ++i)
        refresh();
    EXPECT_EQ(changes_asked().size(), std::size_t(1 + 2 * PendingChangeTracker::kMaxFailedRetries));
    EXPECT_TRUE(pending_of(doc_, message_key(m_.id)));
    EXPECT_TRUE(find(m_).read);
    // The connection holds again: the change reaches the server at last.
    as_server([](Server& s) { s.refuse_changes.clear(); });
    refresh();
    EXPECT_FALSE(pending_of(doc_, message_key(m_.id)));
    EXPECT_TRUE(find(m_).read);
}
