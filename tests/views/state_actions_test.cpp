// Mailbox changes made from the panes: the document records them first, and the
// server is asked to do only what the document accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/sample/sample.h"
#include "host/core/document/crdt.h"
#include "store/doc.h"
#include "views/reader/reader_command.h"
#include "views/state.h"

using namespace mail;

namespace {

MailMessage message(int n, FolderRole folder) {
    MailMessage m;
    m.message_id = QString("n%1@example.com").arg(n);
    m.id = stable_message_id(m.message_id);
    m.from = MailAddress::make("Ann", "ann@example.com");
    m.subject = QString("Message %1").arg(n);
    m.date = 1000 + n;
    m.folder = folder;
    return m;
}

std::vector<CommandKind> engine_commands(const MailState& state) {
    std::vector<CommandKind> out;
    for (const MailRequest& request : state.requests)
        if (const auto* engine = std::get_if<request::Engine>(&request))
            out.push_back(engine->command.kind());
    return out;
}

// A state with an account that syncs and two messages; the document holds
// them as the server first reported them unless a case says otherwise.
struct Fixture {
    MailState state{sample_accounts(), 0, host::ImageStore()};
    host::crdt::Document doc;
    MailMessage a = message(1, FolderRole::Trash);
    MailMessage b = message(2, FolderRole::Trash);

    explicit Fixture(bool recorded = true) {
        for (const MailMessage& m : {a, b}) {
            state.mailbox.insert(m);
            if (recorded) {
                EXPECT_TRUE(record_server_state(doc, m));
            }
        }
        EXPECT_TRUE(state.can_sync());
    }
};

struct Case {
    const char* name;
    std::function<bool(Fixture&)> act;  // true when the state says it acted
    CommandKind command;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"set read", [](Fixture& f) { return f.state.set_read(f.doc, f.a.id, true); },
         CommandKind::SyncFlags},
        {"toggle star", [](Fixture& f) { return f.state.toggle_star(f.doc, f.a.id); },
         CommandKind::SyncFlags},
        {"move", [](Fixture& f) { return f.state.move_message(f.doc, f.a.id, FolderRole::Inbox); },
         CommandKind::MoveMessage},
        {"purge", [](Fixture& f) { return f.state.purge_message(f.doc, f.a.id); },
         CommandKind::PurgeMessage},
        {"bulk mark read",
         [](Fixture& f) {
             f.state.bulk_selection = {f.a.id, f.b.id};
             return f.state.apply_bulk(f.doc, BulkOperation::MarkRead).has_value();
         },
         CommandKind::SyncFlags},
        {"bulk archive",
         [](Fixture& f) {
             f.state.bulk_selection = {f.a.id, f.b.id};
             return f.state.apply_bulk(f.doc, BulkOperation::Archive).has_value();
         },
         CommandKind::MoveMessage},
        {"bulk purge",
         [](Fixture& f) {
             f.state.bulk_selection = {f.a.id, f.b.id};
             return f.state.apply_bulk(f.doc, BulkOperation::DeletePermanently).has_value();
         },
         CommandKind::PurgeMessage},
    };
    return table;
}

}  // namespace

TEST(StateActions, AcceptedChangesReachTheServer) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(c.act(f));
        const auto sent = engine_commands(f.state);
        ASSERT_FALSE(sent.empty());
        for (CommandKind kind : sent)
            EXPECT_EQ(kind, c.command);
        EXPECT_FALSE(f.state.status_text);
    }
}

TEST(StateActions, AFailedDocumentCommitSendsNothingAndChangesNothing) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const MailMessage before = *f.state.mailbox.find(f.a.id);
        f.doc.set_sink(
            [](const host::crdt::Change&) -> host::Status { return host::Error{"disk full"}; });
        EXPECT_FALSE(c.act(f));
        EXPECT_TRUE(engine_commands(f.state).empty());
        ASSERT_TRUE(f.state.mailbox.contains(f.a.id));
        EXPECT_EQ(*f.state.mailbox.find(f.a.id), before);
        ASSERT_TRUE(f.state.status_text);
        EXPECT_TRUE(f.state.status_text->contains("disk full"));
    }
}

// The list shows both messages in Trash, but the document has one in the Inbox
// (its move to Trash was never recorded): the document refuses the purge, so the
// server must not delete anything either.
TEST(StateActions, PurgeRefusedByTheDocumentDeletesNothingOnTheServer) {
    Fixture single;
    ASSERT_TRUE(write_folder(single.doc, message_key(single.a.id), FolderRole::Inbox));
    EXPECT_FALSE(single.state.purge_message(single.doc, single.a.id));
    EXPECT_TRUE(engine_commands(single.state).empty());
    EXPECT_TRUE(single.state.mailbox.contains(single.a.id));
    EXPECT_FALSE(is_hidden(single.doc, message_key(single.a.id)));
    ASSERT_TRUE(single.state.status_text);
    EXPECT_TRUE(single.state.status_text->contains(kPurgeRefused));

    Fixture bulk;
    ASSERT_TRUE(write_folder(bulk.doc, message_key(bulk.b.id), FolderRole::Inbox));
    bulk.state.bulk_selection = {bulk.a.id, bulk.b.id};
    EXPECT_FALSE(bulk.state.apply_bulk(bulk.doc, BulkOperation::DeletePermanently));
    EXPECT_TRUE(engine_commands(bulk.state).empty());
    EXPECT_EQ(bulk.state.mailbox.messages.size(), 2u);
    EXPECT_FALSE(is_hidden(bulk.doc, message_key(bulk.a.id)));
}

// A shown message the document has not recorded yet (the first update has not
// run) is marked present first, so the document records the change that the
// server is told about instead of skipping it.
TEST(StateActions, ActionsOnShownMessagesAreRecordedEvenBeforeTheFirstSighting) {
    Fixture f(false);
    const QString key = message_key(f.a.id);
    ASSERT_FALSE(is_present(f.doc, key));
    ASSERT_TRUE(f.state.set_read(f.doc, f.a.id, true));
    EXPECT_TRUE(is_present(f.doc, key));
    EXPECT_EQ(read_of(f.doc, key), true);
    ASSERT_TRUE(f.state.toggle_star(f.doc, f.a.id));
    EXPECT_EQ(starred_of(f.doc, key), true);
    EXPECT_EQ(engine_commands(f.state).size(), 2u);

    f.state.bulk_selection = {f.b.id};
    ASSERT_TRUE(f.state.apply_bulk(f.doc, BulkOperation::Archive));
    EXPECT_EQ(folder_of(f.doc, message_key(f.b.id)), FolderRole::Archive);
}

// A purged message is never revived by an action on a stale copy of it: the
// document keeps it purged and the server is told nothing.
TEST(StateActions, ActionsOnAPurgedMessageStayLocal) {
    Fixture f;
    ASSERT_TRUE(apply_mail_action(f.doc, action::Purge{{message_key(f.a.id)}}));
    EXPECT_TRUE(f.state.set_read(f.doc, f.a.id, true));
    EXPECT_FALSE(is_present(f.doc, message_key(f.a.id)));
    EXPECT_TRUE(engine_commands(f.state).empty());
}

namespace {

// A three-message conversation in the Inbox (a root and two replies) beside an
// unrelated message; the list shows the conversation as one row.
struct ConversationFixture {
    MailState state{sample_accounts(), 0, host::ImageStore()};
    host::crdt::Document doc;
    std::vector<MailMessage> thread;
    MailMessage other = message(9, FolderRole::Inbox);

    explicit ConversationFixture(FolderRole folder = FolderRole::Inbox) {
        for (int n = 1; n <= 3; ++n) {
            MailMessage m = message(n, folder);
            if (n > 1) m.thread_ref = thread.back().message_id;
            thread.push_back(m);
        }
        other.folder = folder;
        for (const MailMessage& m : thread)
            insert(m);
        insert(other);
        state.folder = folder;
    }
    void insert(const MailMessage& m) {
        state.mailbox.insert(m);
        EXPECT_TRUE(record_server_state(doc, m));
    }
    // The id the list row carries for the conversation.
    MessageId row() const {
        for (const VisibleEntry& entry : state.visible_messages())
            if (entry.count == thread.size()) return entry.representative;
        ADD_FAILURE() << "the conversation is not one row";
        return thread.front().id;
    }
};

std::size_t count_of(const std::vector<CommandKind>& sent, CommandKind kind) {
    return std::size_t(std::count(sent.begin(), sent.end(), kind));
}

}  // namespace

// Archiving a conversation once moved only the message that stands for its
// row; the replies stayed behind, in the document and on the server.
TEST(StateActions, ACommandOnAConversationRowReachesEveryMessageOfIt) {
    const struct {
        const char* name;
        ReaderCommand command;
        FolderRole folder;  // where the conversation is listed
        std::function<bool(const ConversationFixture&, const QString&)> done;
        CommandKind sent;
    } cases[] = {
        {"archive", ReaderCommand::Archive, FolderRole::Inbox,
         [](const auto& f, const QString& key) {
             return folder_of(f.doc, key) == FolderRole::Archive;
         },
         CommandKind::MoveMessage},
        {"delete", ReaderCommand::Delete, FolderRole::Inbox,
         [](const auto& f, const QString& key) {
             return folder_of(f.doc, key) == FolderRole::Trash;
         },
         CommandKind::MoveMessage},
        {"junk", ReaderCommand::MarkJunk, FolderRole::Inbox,
         [](const auto& f, const QString& key) {
             return folder_of(f.doc, key) == FolderRole::Junk;
         },
         CommandKind::MoveMessage},
        {"move to inbox", ReaderCommand::MoveToInbox, FolderRole::Archive,
         [](const auto& f, const QString& key) {
             return folder_of(f.doc, key) == FolderRole::Inbox;
         },
         CommandKind::MoveMessage},
        {"read", ReaderCommand::ToggleRead, FolderRole::Inbox,
         [](const auto& f, const QString& key) { return read_of(f.doc, key) == true; },
         CommandKind::SyncFlags},
        {"star", ReaderCommand::ToggleStar, FolderRole::Inbox,
         [](const auto& f, const QString& key) { return starred_of(f.doc, key) == true; },
         CommandKind::SyncFlags},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationFixture f(c.folder);
        ASSERT_TRUE(run_reader_command(f.state, f.doc, c.command, f.row()));
        for (const MailMessage& m : f.thread)
            EXPECT_TRUE(c.done(f, message_key(m.id))) << m.subject.toStdString();
        EXPECT_FALSE(c.done(f, message_key(f.other.id)));
        const auto sent = engine_commands(f.state);
        EXPECT_EQ(count_of(sent, c.sent), f.thread.size());
        EXPECT_EQ(sent.size(), f.thread.size());
    }
}

// Mark unread on a read conversation makes all of it unread, not just the row's message.
TEST(StateActions, MarkUnreadOnAConversationRowReachesEveryMessageOfIt) {
    ConversationFixture f;
    for (const MailMessage& m : f.thread)
        ASSERT_TRUE(f.state.set_read(f.doc, m.id, true));
    f.state.requests.clear();
    ASSERT_TRUE(run_reader_command(f.state, f.doc, ReaderCommand::ToggleRead, f.row()));
    for (const MailMessage& m : f.thread)
        EXPECT_EQ(read_of(f.doc, message_key(m.id)), false) << m.subject.toStdString();
    EXPECT_EQ(engine_commands(f.state).size(), f.thread.size());
}

// While searching, rows are single messages: acting on one leaves the rest of
// its conversation where it is.
TEST(StateActions, ASearchResultRowActsOnItsOwnMessageOnly) {
    ConversationFixture f;
    f.state.search_query = "Message 2";
    ASSERT_TRUE(run_reader_command(f.state, f.doc, ReaderCommand::Archive, f.thread[1].id));
    EXPECT_EQ(folder_of(f.doc, message_key(f.thread[1].id)), FolderRole::Archive);
    EXPECT_EQ(folder_of(f.doc, message_key(f.thread[0].id)), FolderRole::Inbox);
    EXPECT_EQ(folder_of(f.doc, message_key(f.thread[2].id)), FolderRole::Inbox);
}

// Opening a conversation once marked only the row's message read although the
// reader shows every message of it.
TEST(StateActions, OpeningAConversationMarksAllOfItRead) {
    ConversationFixture f;
    ASSERT_TRUE(f.state.open_message(f.doc, f.row()));
    for (const MailMessage& m : f.thread) {
        EXPECT_TRUE(f.state.mailbox.find(m.id)->read) << m.subject.toStdString();
        EXPECT_EQ(read_of(f.doc, message_key(m.id)), true) << m.subject.toStdString();
    }
    EXPECT_FALSE(f.state.mailbox.find(f.other.id)->read);
    EXPECT_EQ(count_of(engine_commands(f.state), CommandKind::SyncFlags), f.thread.size());
}

// Delete on a conversation in Trash changes nothing by itself: it asks for the
// permanent-deletion confirmation of exactly the conversation's messages.
TEST(StateActions, DeleteInTrashAsksForConfirmationAndChangesNothing) {
    ConversationFixture f(FolderRole::Trash);
    const MessageId row = f.row();
    f.state.reader_message = row;
    ASSERT_TRUE(run_reader_command(f.state, f.doc, ReaderCommand::Delete, row));
    EXPECT_TRUE(engine_commands(f.state).empty());
    EXPECT_EQ(f.state.mailbox.messages.size(), f.thread.size() + 1);
    EXPECT_EQ(f.state.reader_message, row);
    std::optional<std::vector<MessageId>> asked;
    for (const MailRequest& r : f.state.requests)
        if (const auto* confirm = std::get_if<request::ConfirmBulkPurge>(&r)) asked = confirm->ids;
    ASSERT_TRUE(asked);
    std::vector<MessageId> expected;
    for (const MailMessage& m : f.thread)
        expected.push_back(m.id);
    std::sort(asked->begin(), asked->end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(*asked, expected);
}

// A selected row stands for its conversation in bulk actions too.
TEST(StateActions, ABulkActionOnASelectedConversationRowReachesEveryMessageOfIt) {
    ConversationFixture f;
    f.state.bulk_selection = {f.row()};
    ASSERT_EQ(f.state.apply_bulk(f.doc, BulkOperation::Archive), f.thread.size());
    for (const MailMessage& m : f.thread)
        EXPECT_EQ(folder_of(f.doc, message_key(m.id)), FolderRole::Archive)
            << m.subject.toStdString();
    EXPECT_EQ(folder_of(f.doc, message_key(f.other.id)), FolderRole::Inbox);
    EXPECT_EQ(count_of(engine_commands(f.state), CommandKind::MoveMessage), f.thread.size());
}
