// Moving messages back after a change: what the toast says, which messages
// return, and that each goes through the document first and reaches the
// server with the settings of the account it belongs to.
#include <gtest/gtest.h>

#include "engine/sample/sample.h"
#include "host/core/document/crdt.h"
#include "store/doc.h"
#include "views/undo.h"

using namespace mail;

namespace {

MailMessage message(int n, FolderRole folder, const QString& account = {}) {
    MailMessage m;
    m.message_id = QString("u%1@example.com").arg(n);
    m.id = stable_message_id(m.message_id);
    m.account = account;
    m.from = MailAddress::make("Ann", "ann@example.com");
    m.subject = QString("Message %1").arg(n);
    m.date = 1000 + n;
    m.folder = folder;
    return m;
}

std::vector<EngineCommand> engine_commands(const MailState& state) {
    std::vector<EngineCommand> out;
    for (const MailRequest& request : state.requests)
        if (const auto* engine = std::get_if<request::Engine>(&request))
            out.push_back(engine->command);
    return out;
}

}  // namespace

TEST(Undo, TheSummarySaysWhereTheMessagesWent) {
    const MessageId a = stable_message_id("a"), b = stable_message_id("b");
    using R = FolderRole;
    const struct {
        std::vector<MovedMessage> moved;
        const char* text;
    } cases[] = {
        {{{a, R::Inbox, R::Archive}}, "Archived 1 message"},
        {{{a, R::Inbox, R::Archive}, {b, R::Starred, R::Archive}}, "Archived 2 messages"},
        {{{a, R::Inbox, R::Trash}, {b, R::Inbox, R::Trash}}, "Moved 2 messages to Trash"},
        {{{a, R::Inbox, R::Junk}}, "Marked 1 message as junk"},
        {{{a, R::Archive, R::Inbox}}, "Moved 1 message to Inbox"},
        {{{a, R::Inbox, R::Junk}, {b, R::Inbox, R::Trash}}, "Moved 2 messages"},
        // Moved twice in one change: it counts once, from where it was.
        {{{a, R::Inbox, R::Junk}, {a, R::Junk, R::Trash}}, "Moved 1 message to Trash"},
        // A move that left it where it was is no change at all.
        {{{a, R::Archive, R::Archive}}, ""},
        {{{a, R::Inbox, R::Archive}, {a, R::Archive, R::Inbox}}, ""},
        // Server folders without a role are told apart by their mailboxes.
        {{{a, R::Inbox, R::Other, {}, "Projects"}}, "Moved 1 message to Projects"},
        {{{a, R::Other, R::Other, "Projects", "Receipts/2026"}},
         "Moved 1 message to Receipts/2026"},
        {{{a, R::Other, R::Other, "Projects", "Projects"}}, ""},
        {{{a, R::Inbox, R::Other, {}, "A"}, {b, R::Inbox, R::Other, {}, "B"}}, "Moved 2 messages"},
        {{{a, R::Inbox, R::Other, {}, "&AMk-t&AOk-"}}, "Moved 1 message to Été"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(undo_summary(effective_moves(c.moved)), c.text) << c.text;
}

// Undo sent the moves back with the active account's settings, so a message
// of the other account was looked for on the wrong server.
TEST(Undo, EachMessageGoesBackThroughItsOwnAccount) {
    MailState state{sample_accounts(), 0, host::ImageStore()};
    host::crdt::Document doc;
    const QString work = account_key(state.accounts[1].config.email);
    const MailMessage mine =
        message(1, FolderRole::Inbox, account_key(state.accounts[0].config.email));
    const MailMessage theirs = message(2, FolderRole::Inbox, work);
    const MailMessage moved_on = message(3, FolderRole::Inbox);
    for (const MailMessage& m : {mine, theirs, moved_on}) {
        state.mailbox.insert(m);
        ASSERT_TRUE(record_server_state(doc, m));
        ASSERT_TRUE(state.move_message(doc, m.id, FolderRole::Archive));
    }
    const std::vector<MovedMessage> change = state.moves;
    ASSERT_EQ(change.size(), 3u);
    // Moved on since the change: it stays where the person put it.
    ASSERT_TRUE(state.move_message(doc, moved_on.id, FolderRole::Junk));
    state.requests.clear();

    const UndoResult result = undo_moves(state, doc, change);
    EXPECT_EQ(result.restored, 2u);
    EXPECT_EQ(result.status, "Moved 2 messages back to Inbox");
    EXPECT_TRUE(state.moves.size() == 4u) << "undoing is not itself offered for undoing";
    for (const MailMessage& m : {mine, theirs}) {
        EXPECT_EQ(state.mailbox.find(m.id)->folder, FolderRole::Inbox);
        EXPECT_EQ(folder_of(doc, message_key(m.id)), FolderRole::Inbox);
    }
    EXPECT_EQ(state.mailbox.find(moved_on.id)->folder, FolderRole::Junk);
    EXPECT_EQ(folder_of(doc, message_key(moved_on.id)), FolderRole::Junk);

    const std::vector<EngineCommand> sent = engine_commands(state);
    ASSERT_EQ(sent.size(), 2u);
    for (const EngineCommand& command : sent) {
        const auto* move = std::get_if<EngineCommand::MoveMessage>(&command.payload);
        ASSERT_TRUE(move);
        ASSERT_TRUE(command.settings);
        EXPECT_EQ(move->destination, FolderRole::Inbox);
        EXPECT_EQ(move->message.folder, FolderRole::Archive);
        const QString expected = move->message.id == theirs.id ? state.accounts[1].config.email
                                                               : state.accounts[0].config.email;
        EXPECT_EQ(command.settings->email, expected);
    }
    // Nothing is left to move back a second time.
    state.requests.clear();
    EXPECT_EQ(undo_moves(state, doc, change).restored, 0u);
    EXPECT_TRUE(engine_commands(state).empty());
}
