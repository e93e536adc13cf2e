// One message of one account in two of its mailboxes (mail sent to oneself:
// delivered to the inbox and filed in Sent) is one entry, filed in the folder
// it came with first and listed in the other: what each folder lists and
// counts, and which copy a move made in each of them moves.
#include "server_folder_window.h"

using namespace mail;
using namespace mail::testing;

namespace {

// Mail sent to oneself: delivered to the inbox, unread, and filed in Sent,
// read, under the same Message-ID; each copy with its own place on the server.
struct SelfSent {
    MailMessage delivered;
    MailMessage filed;
};

constexpr std::initializer_list<FolderRole> kRoles = {FolderRole::Inbox, FolderRole::Starred,
                                                      FolderRole::Sent, FolderRole::Archive,
                                                      FolderRole::Trash};

// The listing with a mailbox for each role, as a server with special-use
// marks names them.
void list_role_mailboxes(FolderServers::Shared& s) {
    s.listed_roles = kRoles;
    for (const auto& [name, role] : {std::pair{"Sent", FolderRole::Sent},
                                     {"Archive", FolderRole::Archive},
                                     {"Trash", FolderRole::Trash}})
        s.listing[kAnn].push_back(mailbox(name, role));
}

SelfSent self_sent(int n) {
    SelfSent out;
    out.delivered = owned(kAnn, n);
    out.delivered.account.clear();
    out.delivered.mailbox = "INBOX";
    out.delivered.uid = 40;
    out.filed = out.delivered;
    out.filed.folder = FolderRole::Sent;
    out.filed.mailbox = "Sent";
    out.filed.uid = 7;
    out.filed.read = true;
    return out;
}

// The servers answer with the message in the inbox and its copy in Sent.
void serve(FolderServers::Shared& s, const SelfSent& mail) {
    s.listed_roles = kRoles;
    s.inboxes[kAnn] = {mail.delivered};
    s.roles[{kAnn, FolderRole::Sent}] = {mail.filed};
}

}  // namespace

// One message in two role folders of one account is one entry with one
// folder: each answer used to file it again, so it showed in whichever folder
// answered last, and never in both.
TEST_F(ServerFolderWindow, MailSentToOneselfIsListedAndCountedInTheInboxAndInSent) {
    const SelfSent mail = self_sent(1);
    script([&](FolderServers::Shared& s) {
        s.listed_roles = kRoles;
        s.inboxes[kAnn] = {mail.delivered, owned(kAnn, 2)};
        s.roles[{kAnn, FolderRole::Sent}] = {mail.filed};
    });
    MailApp& app = make_app();
    MailState& state = app.state();
    // Both folders answer, twice and in both orders: the message stays filed
    // where it came first, with that copy's state and place.
    for (const char* folder :
         {"mail.folder:0:sent", "mail.folder:0:inbox", "mail.folder:0:sent", "mail.folder:0:inbox"})
        ASSERT_TRUE(act(folder));
    const MailMessage* held = state.mailbox.find(mail.delivered.id);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->folder, FolderRole::Inbox);
    EXPECT_EQ(held->mailbox, QByteArray("INBOX"));
    EXPECT_EQ(held->uid, 40u);
    EXPECT_FALSE(held->read) << "the Sent copy's read mark replaced the inbox copy's";
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 2", "ann message 1"}));
    ASSERT_TRUE(act("mail.folder:0:sent"));
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 1"}));
    EXPECT_TRUE(state.in_view(*held));
    // Counted in both folders, once each.
    EXPECT_EQ(state.folder_total(FolderRole::Sent), 1u);
    EXPECT_EQ(state.folder_unread(FolderRole::Sent), 1u);
    EXPECT_EQ(state.folder_total(FolderRole::Inbox), 2u);
    EXPECT_EQ(state.folder_unread(FolderRole::Inbox), 2u);
    EXPECT_EQ(state.folder_unread(FolderRole::Inbox, 0), 2u);
    // What is done to it in Sent is done to the one entry, seen in both.
    ASSERT_TRUE(state.set_read(doc_, mail.delivered.id, true));
    ASSERT_TRUE(state.toggle_star(doc_, mail.delivered.id));
    settle();
    EXPECT_EQ(state.folder_unread(FolderRole::Sent), 0u);
    EXPECT_EQ(state.folder_unread(FolderRole::Inbox), 1u);
    EXPECT_EQ(state.folder_total(FolderRole::Starred), 1u) << "starred counts it once";
    EXPECT_EQ(state.mailbox.folder_messages(FolderRole::Starred).size(), 1u);
    // Another account's Sent does not list it.
    EXPECT_FALSE(state.server_folders.lists(*held, account_key(kBob), FolderRole::Sent));
}

TEST_F(ServerFolderWindow, AFolderWhoseAnswerNoLongerNamesTheMessageStopsListingIt) {
    const SelfSent mail = self_sent(1);
    script([&](FolderServers::Shared& s) { serve(s, mail); });
    MailApp& app = make_app();
    MailState& state = app.state();
    ASSERT_TRUE(act("mail.folder:0:sent"));
    // Sent's copy is gone: Sent no longer lists it, the inbox still files it.
    script([](FolderServers::Shared& s) { s.roles[{kAnn, FolderRole::Sent}] = {}; });
    ASSERT_TRUE(act("mail.folder:0:sent"));
    EXPECT_TRUE(listed_subjects().empty());
    EXPECT_EQ(state.folder_total(FolderRole::Sent), 0u);
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 1"}));

    // The other way round: the copy it is filed with goes (another client
    // moved it out of the inbox), the one in Sent stays and the message with it.
    script([&](FolderServers::Shared& s) { s.roles[{kAnn, FolderRole::Sent}] = {mail.filed}; });
    ASSERT_TRUE(act("mail.folder:0:sent"));
    script([](FolderServers::Shared& s) { s.inboxes[kAnn] = {}; });
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    EXPECT_TRUE(listed_subjects().empty());
    EXPECT_EQ(state.folder_total(FolderRole::Inbox), 0u);
    const MailMessage* held = state.mailbox.find(mail.delivered.id);
    ASSERT_NE(held, nullptr) << "the inbox's answer dropped a message Sent still holds";
    EXPECT_EQ(held->folder, FolderRole::Sent);
    EXPECT_EQ(held->uid, 0u) << "its place in Sent is looked for, not the inbox's taken";
    EXPECT_EQ(folder_of(doc_, message_key(held->id)), FolderRole::Sent)
        << "the document would file it back in the inbox";
    ASSERT_TRUE(act("mail.folder:0:sent"));
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 1"}));
    EXPECT_EQ(state.folder_total(FolderRole::Sent), 1u);
    held = state.mailbox.find(mail.delivered.id);
    EXPECT_EQ(held->uid, 7u) << "Sent's next answer gives its place there";
    // Gone from both, it goes.
    script([](FolderServers::Shared& s) { s.roles[{kAnn, FolderRole::Sent}] = {}; });
    ASSERT_TRUE(act("mail.folder:0:sent"));
    EXPECT_FALSE(state.mailbox.contains(mail.delivered.id));
}

// A move made where the message is filed takes it out of every folder that
// listed it; the server is asked to move the copy the window files it with.
TEST_F(ServerFolderWindow, MovingAMessageListedInTwoFoldersTakesItOutOfBoth) {
    const SelfSent mail = self_sent(1);
    script([&](FolderServers::Shared& s) { serve(s, mail); });
    MailApp& app = make_app();
    MailState& state = app.state();
    ASSERT_TRUE(act("mail.folder:0:sent"));
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    ASSERT_TRUE(state.move_message(doc_, mail.delivered.id, FolderRole::Archive));
    settle();
    EXPECT_TRUE(listed_subjects().empty());
    EXPECT_EQ(state.folder_total(FolderRole::Inbox), 0u);
    EXPECT_EQ(state.folder_total(FolderRole::Sent), 0u);
    EXPECT_EQ(state.folder_total(FolderRole::Archive), 1u);
}

// Deleted where it is filed, the message shows in Trash only, though Sent
// still has its copy; when Trash loses the deleted copy, Sent's is still there.
TEST_F(ServerFolderWindow, AMessageInTrashShowsNowhereElseUntilTrashLosesIt) {
    const SelfSent mail = self_sent(1);
    script([&](FolderServers::Shared& s) { serve(s, mail); });
    MailApp& app = make_app();
    MailState& state = app.state();
    ASSERT_TRUE(state.move_message(doc_, mail.delivered.id, FolderRole::Trash));
    settle();
    // The server moved the inbox's copy.
    MailMessage binned = mail.delivered;
    binned.folder = FolderRole::Trash;
    binned.mailbox = "Trash";
    binned.uid = 3;
    script([&](FolderServers::Shared& s) {
        s.inboxes[kAnn] = {};
        s.roles[{kAnn, FolderRole::Trash}] = {binned};
    });
    for (const char* folder : {"mail.folder:0:trash", "mail.folder:0:sent", "mail.folder:0:inbox"})
        ASSERT_TRUE(act(folder));
    EXPECT_EQ(state.folder_total(FolderRole::Sent), 0u);
    EXPECT_EQ(state.folder_total(FolderRole::Trash), 1u);
    ASSERT_TRUE(act("mail.folder:0:sent"));
    EXPECT_TRUE(listed_subjects().empty()) << "a message in Trash showed in Sent";

    script([](FolderServers::Shared& s) { s.roles[{kAnn, FolderRole::Trash}] = {}; });
    ASSERT_TRUE(act("mail.folder:0:trash"));
    EXPECT_TRUE(listed_subjects().empty());
    ASSERT_TRUE(act("mail.folder:0:sent"));
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 1"}));
    EXPECT_EQ(state.folder_total(FolderRole::Sent), 1u);
}

namespace {

// The moves the window asked of the server, oldest first.
std::vector<EngineCommand::MoveMessage> moves_asked(FolderServers::Shared& s) {
    std::lock_guard lock(s.mutex);
    std::vector<EngineCommand::MoveMessage> out;
    for (const EngineCommand& c : s.received)
        if (const auto* move = std::get_if<EngineCommand::MoveMessage>(&c.payload))
            out.push_back(*move);
    return out;
}

}  // namespace

// Deleted, archived or moved in Sent, where mail sent to oneself is listed
// but filed in the inbox, the inbox's copy was the one the server moved: the
// message left the inbox and stayed in Sent. The copy in view moves; the
// message stays filed, and listed, in the inbox; undo puts that copy back.
TEST_F(ServerFolderWindow, AMoveInAFolderThatOnlyListsTheMessageMovesThatFoldersCopy) {
    const struct {
        const char* how;
        std::function<bool(MailState&, Document&, const MessageId&)> move;
        FolderRole destination;
        QByteArray destination_mailbox;
    } cases[] = {
        {"delete",
         [](MailState& state, Document& doc, const MessageId& id) {
             return state.move_message(doc, id, FolderRole::Trash);
         },
         FolderRole::Trash,
         {}},
        {"archive the selection",
         [](MailState& state, Document& doc, const MessageId& id) {
             state.toggle_bulk_selection(id);
             return state.apply_bulk(doc, BulkOperation::Archive) == 1u;
         },
         FolderRole::Archive,
         {}},
        {"move to a server folder",
         [](MailState& state, Document& doc, const MessageId& id) {
             return state.move_to_server_folder(doc, id, "Projects");
         },
         FolderRole::Other, "Projects"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const SelfSent mail = self_sent(++n);
        script([&](FolderServers::Shared& s) {
            if (n == 1) list_role_mailboxes(s);
            s.inboxes[kAnn] = {mail.delivered};
            s.roles[{kAnn, FolderRole::Sent}] = {mail.filed};
        });
        if (!app_) make_app();
        MailState& state = app_->state();
        ASSERT_TRUE(act("mail.folder:0:inbox"));
        ASSERT_TRUE(act("mail.folder:0:sent"));
        ASSERT_EQ(listed_subjects(), (std::vector<QString>{mail.delivered.subject}));
        const std::size_t asked = moves_asked(*servers_).size();
        ASSERT_TRUE(c.move(state, doc_, mail.delivered.id));
        settle();
        EXPECT_TRUE(listed_subjects().empty()) << "Sent still lists the copy it moved";
        EXPECT_EQ(state.folder_total(FolderRole::Sent), 0u);
        const MailMessage* held = state.mailbox.find(mail.delivered.id);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->folder, FolderRole::Inbox) << "the inbox's copy moved with it";
        EXPECT_EQ(held->uid, 40u);
        EXPECT_EQ(folder_of(doc_, message_key(held->id)), FolderRole::Inbox);
        const auto sent_moves = moves_asked(*servers_);
        ASSERT_EQ(sent_moves.size(), asked + 1);
        const EngineCommand::MoveMessage& moved = sent_moves.back();
        EXPECT_EQ(moved.destination, c.destination);
        EXPECT_EQ(moved.destination_mailbox, c.destination_mailbox);
        EXPECT_EQ(moved.message.folder, FolderRole::Sent);
        EXPECT_EQ(moved.message.mailbox, QByteArray("Sent")) << "the inbox's copy was asked for";
        EXPECT_EQ(moved.message.uid, 0u) << "the inbox copy's UID, in Sent";

        // Undo brings the copy back to Sent, from where it went.
        ASSERT_TRUE(app_->undo_last_change(doc_));
        settle();
        EXPECT_EQ(listed_subjects(), (std::vector<QString>{mail.delivered.subject}));
        EXPECT_EQ(state.mailbox.find(mail.delivered.id)->folder, FolderRole::Inbox);
        const auto undone = moves_asked(*servers_);
        ASSERT_EQ(undone.size(), asked + 2);
        EXPECT_EQ(undone.back().destination, FolderRole::Sent);
        EXPECT_EQ(undone.back().message.folder, c.destination);
        EXPECT_EQ(undone.back().message.folder_name, c.destination_mailbox);
        EXPECT_EQ(undone.back().message.uid, 0u);
        ASSERT_TRUE(act("mail.folder:0:inbox"));
        EXPECT_EQ(listed_subjects(), (std::vector<QString>{mail.delivered.subject}))
            << "the message left the inbox";
    }
}

// The automation resources listed the messages filed in the folder only, so
// Sent's resources lacked the mail sent to oneself its list shows.
TEST_F(ServerFolderWindow, AFoldersResourcesListWhatItsListShows) {
    const SelfSent mail = self_sent(1);
    script([&](FolderServers::Shared& s) {
        s.listed_roles = kRoles;
        s.inboxes[kAnn] = {mail.delivered};
        s.roles[{kAnn, FolderRole::Sent}] = {mail.filed, owned(kAnn, 2, FolderRole::Sent)};
    });
    MailApp& app = make_app();
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    ASSERT_TRUE(act("mail.folder:0:sent"));
    ASSERT_EQ(listed_subjects(), (std::vector<QString>{"ann message 2", "ann message 1"}));
    const auto folder = app.resolve_action_resource(&doc_, "mail.folder:sent");
    ASSERT_TRUE(folder);
    std::vector<std::string> listed;
    std::string thread_id;
    for (const host::actions::Resource& thread : folder->children)
        for (const host::actions::Resource& child : thread.children) {
            listed.push_back(child.id);
            if (child.id == "mail.message:" + message_key(mail.delivered.id).toStdString())
                thread_id = thread.id;
        }
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> shown{"mail.message:" + message_key(mail.delivered.id).toStdString(),
                                   "mail.message:" + message_key(owned(kAnn, 2).id).toStdString()};
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(listed, shown);
    // Its conversation resolves by its identifier too.
    ASSERT_FALSE(thread_id.empty());
    const auto thread = app.resolve_action_resource(&doc_, thread_id);
    ASSERT_TRUE(thread);
    ASSERT_EQ(thread->children.size(), 1u);
    EXPECT_EQ(thread->children[0].id,
              "mail.message:" + message_key(mail.delivered.id).toStdString());
}

// Mail sent to oneself was filed with the copy the send put in Sent, read: in
// the inbox it showed already read, and no notification told of its arrival.
// The inbox's copy is the message now, unread until read, and it is news.
TEST_F(ServerFolderWindow, MailSentToOneselfArrivesInTheInboxUnreadAndIsNews) {
    const SelfSent mail = self_sent(1);
    script([&](FolderServers::Shared& s) {
        s.listed_roles = kRoles;
        s.roles[{kAnn, FolderRole::Sent}] = {mail.filed};
    });
    MailApp& app = make_app();
    std::vector<NewMailNotice> notices;
    app.set_new_mail_handler([&](const NewMailNotice& notice) { notices.push_back(notice); });
    MailState& state = app.state();
    // Sent has it first, as after the send.
    ASSERT_TRUE(act("mail.folder:0:sent"));
    ASSERT_EQ(state.mailbox.find(mail.delivered.id)->folder, FolderRole::Sent);
    script([&](FolderServers::Shared& s) { s.inboxes[kAnn] = {mail.delivered}; });
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    const MailMessage* held = state.mailbox.find(mail.delivered.id);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->folder, FolderRole::Inbox);
    EXPECT_FALSE(held->read) << "it arrived in the inbox already read";
    EXPECT_EQ(held->uid, 40u) << "changes go to the inbox's copy";
    EXPECT_EQ(folder_of(doc_, message_key(held->id)), FolderRole::Inbox);
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{mail.delivered.subject}));
    EXPECT_EQ(state.folder_unread(FolderRole::Inbox), 1u);
    ASSERT_EQ(notices.size(), 1u) << "its arrival raised no notification";
    EXPECT_EQ(notices[0].newest, mail.delivered.id);
    // Sent lists it still, and keeps doing so when it answers again.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(act("mail.folder:0:sent"));
        EXPECT_EQ(listed_subjects(), (std::vector<QString>{mail.delivered.subject}));
        EXPECT_EQ(state.mailbox.find(mail.delivered.id)->folder, FolderRole::Inbox);
    }
    EXPECT_FALSE(state.mailbox.find(mail.delivered.id)->read);
    // Read, it is read in both; the inbox answering again is no news.
    ASSERT_TRUE(state.set_read(doc_, mail.delivered.id, true));
    EXPECT_EQ(state.folder_unread(FolderRole::Sent), 0u);
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    EXPECT_EQ(notices.size(), 1u);
}

// Trash's answer took every message it named: once the copy deleted from Sent
// reached Trash, the message left the inbox, whose copy was still there.
TEST_F(ServerFolderWindow, ACopyDeletedFromAFolderThatListedItLeavesTheMessageWhereItIs) {
    const SelfSent mail = self_sent(1);
    script([&](FolderServers::Shared& s) {
        list_role_mailboxes(s);
        s.inboxes[kAnn] = {mail.delivered};
        s.roles[{kAnn, FolderRole::Sent}] = {mail.filed};
    });
    MailApp& app = make_app();
    MailState& state = app.state();
    ASSERT_TRUE(act("mail.folder:0:sent"));
    ASSERT_TRUE(state.move_message(doc_, mail.delivered.id, FolderRole::Trash));
    settle();
    // The server moved Sent's copy.
    MailMessage binned = mail.filed;
    binned.folder = FolderRole::Trash;
    binned.mailbox = "Trash";
    binned.uid = 9;
    script([&](FolderServers::Shared& s) {
        s.roles[{kAnn, FolderRole::Sent}] = {};
        s.roles[{kAnn, FolderRole::Trash}] = {binned};
    });
    for (const char* folder : {"mail.folder:0:trash", "mail.folder:0:sent", "mail.folder:0:inbox"})
        ASSERT_TRUE(act(folder));
    const MailMessage* held = state.mailbox.find(mail.delivered.id);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->folder, FolderRole::Inbox) << "Trash's answer took the message";
    EXPECT_EQ(held->uid, 40u);
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{mail.delivered.subject}));
    // Deleting in Trash acts on the copy a message is filed with, so Trash
    // shows only what is filed there.
    EXPECT_EQ(state.folder_total(FolderRole::Trash), 0u);
    ASSERT_TRUE(act("mail.folder:0:trash"));
    EXPECT_TRUE(listed_subjects().empty());

    // Once the inbox's copy goes too (another client deleted it), Trash's is
    // the message.
    script([](FolderServers::Shared& s) { s.inboxes[kAnn] = {}; });
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    EXPECT_TRUE(listed_subjects().empty());
    ASSERT_TRUE(act("mail.folder:0:trash"));
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{mail.delivered.subject}));
    EXPECT_EQ(state.mailbox.find(mail.delivered.id)->uid, 9u);
}

// Where each copy has flags of its own (Dovecot), the copy a folder only lists
// keeps its old ones after the person's change went to the filed copy: its
// folder's next answer used to give the message those, so the star and the
// read mark flipped back once the server had confirmed the change. On Gmail,
// whose flags are the message's in every label, the filed copy's change is
// the listed copy's too, so the filed copy alone is asked.
class ListedCopyFlags : public ServerFolderWindow {
  protected:
    struct Case {
        const char* target;
        FolderRole role;
        QByteArray mailbox;
    };
    void expect_flags_kept(const Case& c);
};

void ListedCopyFlags::expect_flags_kept(const Case& c) {
    {
        const SelfSent mail = self_sent(1);
        MailMessage listed = mail.filed;  // that folder's copy, with its own flags
        listed.folder = c.role;
        listed.folder_name = c.role == FolderRole::Other ? c.mailbox : QByteArray();
        listed.mailbox = c.mailbox;
        listed.uid = 9;
        listed.read = false;
        listed.starred = false;
        script([&](FolderServers::Shared& s) {
            list_role_mailboxes(s);
            s.received.clear();
            s.inboxes[kAnn] = {mail.delivered};
            s.roles[{kAnn, FolderRole::Sent}] = {};
            s.mailboxes[{kAnn, "Projects"}] = {};
            if (c.role == FolderRole::Other)
                s.mailboxes[{kAnn, c.mailbox}] = {listed};
            else
                s.roles[{kAnn, c.role}] = {listed};
        });
        MailApp& app = make_app();
        MailState& state = app.state();
        ASSERT_TRUE(act("mail.folder:0:inbox"));
        ASSERT_TRUE(act(c.target));
        ASSERT_EQ(listed_subjects(), (std::vector<QString>{"ann message 1"}));
        ASSERT_TRUE(state.set_read(doc_, mail.delivered.id, true));
        ASSERT_TRUE(state.toggle_star(doc_, mail.delivered.id));
        settle();  // the server confirmed both: nothing is pending now
        script([&](FolderServers::Shared& s) {
            for (const EngineCommand& command : s.received)
                if (const auto* flags = std::get_if<EngineCommand::SyncFlags>(&command.payload)) {
                    EXPECT_EQ(flags->message.mailbox, QByteArray("INBOX"));
                    EXPECT_EQ(flags->message.uid, 40u) << "the change went to the listed copy";
                }
            s.inboxes[kAnn].front().read = true;  // as the server applied it
            s.inboxes[kAnn].front().starred = true;
        });
        // The listing folder answers again, with its copy's flags, twice.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(act(c.target));
        const MailMessage* held = state.mailbox.find(mail.delivered.id);
        ASSERT_NE(held, nullptr);
        EXPECT_TRUE(held->read) << "the read mark flipped back";
        EXPECT_TRUE(held->starred) << "the star flipped back";
        EXPECT_EQ(held->folder, FolderRole::Inbox);
        EXPECT_EQ(held->uid, 40u) << "the listed copy's place became the message's";
        EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 1"}));
        // A change made now goes to the filed copy again, and stays too.
        ASSERT_TRUE(state.toggle_star(doc_, mail.delivered.id));
        settle();
        script([](FolderServers::Shared& s) { s.inboxes[kAnn].front().starred = false; });
        ASSERT_TRUE(act(c.target));
        EXPECT_FALSE(state.mailbox.find(mail.delivered.id)->starred);
        ASSERT_TRUE(act("mail.folder:0:inbox"));
        EXPECT_FALSE(state.mailbox.find(mail.delivered.id)->starred);
        EXPECT_TRUE(state.mailbox.find(mail.delivered.id)->read);
    }
}

TEST_F(ListedCopyFlags, SentListingTheInboxCopyDoesNotFlipBackItsFlags) {
    expect_flags_kept({"mail.folder:0:sent", FolderRole::Sent, "Sent"});
}

TEST_F(ListedCopyFlags, AServerFolderListingTheInboxCopyDoesNotFlipBackItsFlags) {
    expect_flags_kept({"mail.folder:0:mailbox:Projects", FolderRole::Other, "Projects"});
}

// Mail sent to oneself starred in Sent before the inbox answered: the inbox's
// copy, which the message becomes, has no star of its own on a server where
// each copy has its flags, so the star the person gave went with the Sent
// copy. It stays, and the inbox's copy is given it on the server; the read
// mark is the delivered copy's, unread until read.
TEST_F(ServerFolderWindow, AStarGivenInSentStaysWhenTheInboxTakesTheMessage) {
    const SelfSent mail = self_sent(1);
    script([&](FolderServers::Shared& s) {
        list_role_mailboxes(s);
        s.roles[{kAnn, FolderRole::Sent}] = {mail.filed};
    });
    MailApp& app = make_app();
    MailState& state = app.state();
    ASSERT_TRUE(act("mail.folder:0:sent"));
    ASSERT_TRUE(state.toggle_star(doc_, mail.delivered.id));
    settle();  // confirmed on the Sent copy
    script([&](FolderServers::Shared& s) {
        s.roles[{kAnn, FolderRole::Sent}].front().starred = true;
        s.inboxes[kAnn] = {mail.delivered};
        s.received.clear();
    });
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    const MailMessage* held = state.mailbox.find(mail.delivered.id);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->folder, FolderRole::Inbox);
    EXPECT_TRUE(held->starred) << "the star given in Sent was lost";
    EXPECT_FALSE(held->read);
    std::vector<MailMessage> pushed;
    script([&](FolderServers::Shared& s) {
        for (const EngineCommand& command : s.received)
            if (const auto* flags = std::get_if<EngineCommand::SyncFlags>(&command.payload))
                pushed.push_back(flags->message);
    });
    ASSERT_EQ(pushed.size(), 1u) << "the inbox's copy was not given the star";
    EXPECT_EQ(pushed[0].mailbox, QByteArray("INBOX"));
    EXPECT_EQ(pushed[0].uid, 40u);
    EXPECT_TRUE(pushed[0].starred);
    EXPECT_FALSE(pushed[0].read);
    // The inbox, now answering with the star, and Sent keep it.
    script([](FolderServers::Shared& s) { s.inboxes[kAnn].front().starred = true; });
    for (const char* folder : {"mail.folder:0:inbox", "mail.folder:0:sent", "mail.folder:0:inbox"})
        ASSERT_TRUE(act(folder));
    EXPECT_TRUE(state.mailbox.find(mail.delivered.id)->starred);
    // Unstarred on another device, it shows unstarred: the inbox decides now.
    script([](FolderServers::Shared& s) { s.inboxes[kAnn].front().starred = false; });
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    EXPECT_FALSE(state.mailbox.find(mail.delivered.id)->starred);
}
