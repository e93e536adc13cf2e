// An account's server folders without a role in the window: what each lists
// (its own messages, and on a Gmail-style server those its answer named that
// another answer put in a role folder), its counts, choosing one, and the
// accounts never mixing, against servers the test plays.
#include "server_folder_window.h"

using namespace mail;
using namespace mail::testing;

TEST_F(ServerFolderWindow, ChoosingAFolderFetchesItAndListsOnlyThatAccountsFolder) {
    script([](FolderServers::Shared& s) {
        s.mailboxes[{kAnn, "Projects"}] = {filed(kAnn, 1, "Projects"), filed(kAnn, 2, "Projects")};
        s.mailboxes[{kAnn, "Projects/Atlas"}] = {filed(kAnn, 3, "Projects/Atlas")};
        // Bob's folder of the same name holds the same Message-ID: his own entry.
        s.mailboxes[{kBob, "Projects"}] = {filed(kBob, 1, "Projects"), filed(kBob, 4, "Projects")};
        s.inboxes[kAnn] = {owned(kAnn, 5)};
    });
    MailApp& app = make_app();
    MailState& state = app.state();
    ASSERT_TRUE(act("mail.folder:0:mailbox:Projects"));
    EXPECT_EQ(state.folder, FolderRole::Other);
    EXPECT_EQ(state.folder_name, QByteArray("Projects"));
    EXPECT_EQ(state.folder_title(), "Projects");
    EXPECT_EQ(mailbox_fetches(), (std::vector<std::pair<QString, QByteArray>>{{kAnn, "Projects"}}));
    // Neither the inbox, nor the folder nested in it, nor Bob's namesake.
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 2", "ann message 1"}));
    EXPECT_EQ(state.folder_total(FolderRole::Other), 2u);
    // The window's search covers the account, as in any folder; the server's
    // looks in the folder in view.
    state.search_query = "message";
    EXPECT_EQ(listed_subjects(),
              (std::vector<QString>{"ann message 5", "ann message 2", "ann message 1"}))
        << "the search saw the other account's folder";
    ASSERT_TRUE(state.search_on_server());
    const auto* search = std::get_if<request::Engine>(&state.requests.back());
    ASSERT_NE(search, nullptr);
    const auto& asked = std::get<EngineCommand::SearchServer>(search->command.payload);
    EXPECT_EQ(asked.folder, FolderRole::Other);
    EXPECT_EQ(asked.mailbox, QByteArray("Projects"));
    state.requests.clear();
    state.search_query.clear();

    ASSERT_TRUE(act("mail.folder:0:mailbox:Projects/Atlas"));
    EXPECT_EQ(state.folder_title(), "Atlas") << "the title is the path's last segment";
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 3"}));

    ASSERT_TRUE(act("mail.folder:1:mailbox:Projects"));
    EXPECT_EQ(state.active_account, 1u) << "choosing Bob's folder makes his account active";
    EXPECT_EQ(mailbox_fetches().back(), (std::pair<QString, QByteArray>{kBob, "Projects"}));
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"bob message 4", "bob message 1"}));
    // Ann's folder keeps her messages only.
    EXPECT_EQ(state.mailbox.find(owned(kAnn, 1).id)->account, account_key(kAnn));
    EXPECT_EQ(state.mailbox.find(owned(kBob, 1).id)->folder_name, QByteArray("Projects"));
}

TEST_F(ServerFolderWindow, AParentThatCannotBeOpenedOpensNothing) {
    MailApp& app = make_app();
    MailState& state = app.state();
    const std::size_t fetches = mailbox_fetches().size();
    EXPECT_FALSE(act("mail.folder:0:mailbox:Receipts"));
    EXPECT_FALSE(act("mail.folder:0:mailbox:Nowhere")) << "a folder the listing does not name";
    EXPECT_FALSE(act("mail.folder:1:mailbox:Projects/Atlas")) << "Ann's folder is not Bob's";
    EXPECT_EQ(state.folder, FolderRole::Inbox);
    EXPECT_EQ(state.active_account, 0u);
    // Nor does a press on its row.
    const HitRegion* parent = nullptr;
    for (const HitRegion& r : sidebar().hit_regions())
        if (r.target == HitTarget::ServerFolderRow && r.mailbox == "Receipts") parent = &r;
    ASSERT_NE(parent, nullptr) << "the parent shows to hold its child";
    (void)app.handle_event(press(parent->rect.center()));
    settle();
    EXPECT_EQ(state.folder, FolderRole::Inbox);
    EXPECT_EQ(mailbox_fetches().size(), fetches);
}

// On Gmail one message shows in several mailboxes: the label's answer names
// a message the window holds in the inbox.
TEST_F(ServerFolderWindow, AMessageInARoleFolderIsListedInTheFolderThatNamedItUntilMoved) {
    MailMessage labelled = owned(kAnn, 1);
    labelled.account.clear();
    script([&](FolderServers::Shared& s) {
        s.inboxes[kAnn] = {labelled, owned(kAnn, 2)};
        MailMessage named = labelled;  // as the label's answer carries it
        named.folder = FolderRole::Other;
        named.folder_name = "Projects";
        s.mailboxes[{kAnn, "Projects"}] = {named, filed(kAnn, 3, "Projects")};
    });
    MailApp& app = make_app();
    MailState& state = app.state();
    ASSERT_TRUE(act("mail.folder:0:mailbox:Projects"));
    EXPECT_EQ(state.mailbox.find(labelled.id)->folder, FolderRole::Inbox)
        << "the label's answer took the message out of the inbox";
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 3", "ann message 1"}));
    EXPECT_EQ(state.folder_total(FolderRole::Other), 2u);
    EXPECT_EQ(state.folder_unread(FolderRole::Other), 2u);
    // Opening it there keeps the folder in view.
    ASSERT_TRUE(state.open_message(doc_, labelled.id));
    EXPECT_EQ(state.folder, FolderRole::Other);
    EXPECT_EQ(state.folder_name, QByteArray("Projects"));
    EXPECT_EQ(state.folder_unread(FolderRole::Other), 1u);
    settle();

    // The inbox still lists it too.
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 2", "ann message 1"}));

    // Moved by the person, it leaves the label's listing as well.
    ASSERT_TRUE(state.move_message(doc_, labelled.id, FolderRole::Archive));
    settle();
    ASSERT_TRUE(act("mail.folder:0:mailbox:Projects"));
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 3"}));

    // A complete answer without its own message drops it.
    script([](FolderServers::Shared& s) { s.mailboxes[{kAnn, "Projects"}] = {}; });
    ASSERT_TRUE(act("mail.folder:0:mailbox:Projects"));
    EXPECT_TRUE(listed_subjects().empty());
    EXPECT_FALSE(state.mailbox.contains(owned(kAnn, 3).id));
    EXPECT_TRUE(state.mailbox.contains(labelled.id)) << "the archived message went too";
}

TEST_F(ServerFolderWindow, AFoldersCountFollowsTheListingThenWhatTheWindowHolds) {
    script([](FolderServers::Shared& s) {
        s.mailboxes[{kAnn, "Projects"}] = {filed(kAnn, 1, "Projects"),
                                           filed(kAnn, 2, "Projects", true)};
    });
    MailApp& app = make_app();
    MailState& state = app.state();
    EXPECT_EQ(server_folder_unread(state, 0, "Projects"), 7u) << "the listing's count";
    EXPECT_EQ(server_folder_unread(state, 1, "Projects"), 1u) << "Bob's own listing";
    EXPECT_EQ(server_folder_unread(state, 0, "Receipts/2026"), std::nullopt)
        << "neither answered nor counted by the listing";
    ASSERT_TRUE(act("mail.folder:0:mailbox:Projects"));
    EXPECT_EQ(server_folder_unread(state, 0, "Projects"), 1u) << "what the answer brought";
    ASSERT_TRUE(state.set_read(doc_, owned(kAnn, 1).id, true));
    EXPECT_EQ(server_folder_unread(state, 0, "Projects"), 0u);
    EXPECT_EQ(server_folder_unread(state, 1, "Projects"), 1u) << "Bob's count is his own";
}

TEST_F(ServerFolderWindow, ALocalMoveOutOfTheFolderWinsOverItsAnswer) {
    script([](FolderServers::Shared& s) {
        s.mailboxes[{kAnn, "Projects"}] = {filed(kAnn, 1, "Projects"), filed(kAnn, 2, "Projects")};
    });
    MailApp& app = make_app();
    MailState& state = app.state();
    ASSERT_TRUE(act("mail.folder:0:mailbox:Projects"));
    // The move waits for the server while the folder answers again, still
    // listing the message there.
    ASSERT_TRUE(state.move_message(doc_, owned(kAnn, 1).id, FolderRole::Trash));
    state.requests.clear();  // the move never reaches the server
    ASSERT_TRUE(app.refresh_current_folder());
    settle();
    EXPECT_EQ(state.mailbox.find(owned(kAnn, 1).id)->folder, FolderRole::Trash);
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 2"}));
    EXPECT_EQ(mailbox_fetches().back(), (std::pair<QString, QByteArray>{kAnn, "Projects"}))
        << "refreshing a server folder fetches that folder";
    EXPECT_EQ(state.status_text, QString("Projects up to date"));
}

TEST_F(ServerFolderWindow, AChangeToAServerFolderFetchesThatFolder) {
    script([](FolderServers::Shared& s) {
        s.change =
            EngineEvent::MailboxChanged{{}, account_key(kBob), FolderRole::Other, "Projects"};
    });
    make_app();
    bool fetched = false;
    for (const auto& fetch : mailbox_fetches())
        fetched = fetched || fetch == std::pair<QString, QByteArray>{kBob, "Projects"};
    EXPECT_TRUE(fetched);
}

TEST_F(ServerFolderWindow, TheSidebarNestsTheFoldersAndAssistiveTechnologyOpensThem) {
    MailApp& app = make_app();
    std::vector<std::pair<QString, int>> rows;
    for (const HitRegion& r : sidebar().hit_regions())
        if (r.target == HitTarget::ServerFolderRow && r.index == 0)
            rows.push_back({r.label, r.detail});
    EXPECT_EQ(rows, (std::vector<std::pair<QString, int>>{
                        {"Projects", 0}, {"Atlas", 1}, {"Receipts", 0}, {"2026", 1}}));
    // The same folders in the tree, the parent without a target.
    const auto access = app.accessibility();
    ASSERT_TRUE(access);
    const host::AccessNode& tree = *access;
    std::function<const host::AccessNode*(const host::AccessNode&, const QString&)> named =
        [&](const host::AccessNode& node, const QString& name) -> const host::AccessNode* {
        if (node.name == name) return &node;
        for (const host::AccessNode& child : node.children)
            if (const host::AccessNode* found = named(child, name)) return found;
        return nullptr;
    };
    const host::AccessNode* receipts = named(tree, "Receipts");
    ASSERT_NE(receipts, nullptr);
    EXPECT_TRUE(receipts->id.isEmpty());
    ASSERT_EQ(receipts->children.size(), 1u);
    EXPECT_EQ(receipts->children[0].id, "mail.folder:0:mailbox:Receipts/2026");
    // Resources offer the active account's folders that can be opened.
    const auto resource = app.resolve_action_resource(&doc_, "mail.folder:mailbox:Projects/Atlas");
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->label, "Projects/Atlas");
    EXPECT_FALSE(app.resolve_action_resource(&doc_, "mail.folder:mailbox:Receipts"));
    const auto opened = app.invoke_resource_action(doc_, "o", "mail.folder:mailbox:Projects/Atlas",
                                                   "open", {}, Origin::Outside);
    EXPECT_EQ(opened.kind, InvocationOutcome::Kind::Completed) << opened.message.toStdString();
    settle();
    EXPECT_EQ(app.state().folder_name, QByteArray("Projects/Atlas"));
    EXPECT_EQ(mailbox_fetches().back(), (std::pair<QString, QByteArray>{kAnn, "Projects/Atlas"}));
}

TEST_F(ServerFolderWindow, ASidebarWithManyFoldersScrollsToTheLastOne) {
    script([](FolderServers::Shared& s) {
        for (int n = 0; n < 30; ++n)
            s.listing[kAnn].push_back(
                mailbox(QString("Folder %1").arg(n, 2, 10, QChar('0')).toUtf8().constData()));
    });
    MailApp& app = make_app({1000, 600});
    auto region_of = [&](HitTarget target) -> const HitRegion* {
        for (const HitRegion& r : sidebar().hit_regions())
            if (r.target == target) return &r;
        return nullptr;
    };
    EXPECT_EQ(region_of(HitTarget::AddAccount), nullptr) << "below the window: no region";
    const QPointF over = region_of(HitTarget::FolderRow)->rect.center();
    for (int i = 0; i < 40; ++i)
        (void)app.handle_event(wheel(over, -120));
    update();
    const HitRegion* add = region_of(HitTarget::AddAccount);
    ASSERT_NE(add, nullptr) << "scrolled down, the end of the list shows";
    EXPECT_LE(add->rect.bottom(), 600);
    // What scrolled up under the compose button is out of reach there.
    const HitRegion* compose = region_of(HitTarget::ComposeButton);
    EXPECT_EQ(sidebar().hit(compose->rect.center())->target, HitTarget::ComposeButton);
}

// A server folder in view listed nothing in the automation resources: its
// messages and conversations were out of reach of `mailctl actions` and of
// assistive technology. They are there as a role folder's are, under thread
// ids naming the folder (whose name may hold a colon), with their actions.
TEST_F(ServerFolderWindow, AServerFolderInViewOffersItsMessagesAndConversationsAsResources) {
    MailMessage labelled = owned(kAnn, 1);  // filed in the inbox, listed by the folder
    labelled.account.clear();
    script([&](FolderServers::Shared& s) {
        s.listing[kAnn].push_back(mailbox("Lists:dev"));
        s.inboxes[kAnn] = {labelled};
        MailMessage named = labelled;
        named.folder = FolderRole::Other;
        named.folder_name = "Lists:dev";
        MailMessage reply = filed(kAnn, 3, "Lists:dev");
        reply.subject = "Re: ann message 2";
        reply.thread_ref = owned(kAnn, 2).message_id;
        s.mailboxes[{kAnn, "Lists:dev"}] = {named, filed(kAnn, 2, "Lists:dev"), reply};
        s.mailboxes[{kAnn, "Projects"}] = {filed(kAnn, 4, "Projects")};
    });
    MailApp& app = make_app();
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    ASSERT_TRUE(act("mail.folder:0:mailbox:Lists:dev"));
    ASSERT_EQ(app.state().folder_name, QByteArray("Lists:dev"));
    const auto id_of = [](const MailMessage& m) {
        return "mail.message:" + message_key(m.id).toStdString();
    };
    const auto folder = app.resolve_action_resource(&doc_, "mail.folder:mailbox:Lists:dev");
    ASSERT_TRUE(folder);
    std::map<std::string, std::vector<std::string>> threads;  // id: its messages
    for (const host::actions::Resource& thread : folder->children)
        for (const host::actions::Resource& child : thread.children)
            threads[thread.id].push_back(child.id);
    ASSERT_EQ(threads.size(), 2u) << "one per conversation, the listed copy's too";
    std::string conversation;
    for (const auto& [id, members] : threads)
        if (members.size() == 2) conversation = id;
    ASSERT_FALSE(conversation.empty()) << "the reply is not grouped with its original";
    EXPECT_TRUE(conversation.starts_with("mail.thread:mailbox:Lists:dev:")) << conversation;
    EXPECT_EQ(threads[conversation],
              (std::vector<std::string>{id_of(owned(kAnn, 2)), id_of(owned(kAnn, 3))}));
    // Role folders keep their ids; Projects, not in view, lists nothing.
    for (const auto& [id, members] : threads)
        if (id != conversation) {
            EXPECT_EQ(members, (std::vector<std::string>{id_of(labelled)}));
        }
    EXPECT_TRUE(
        app.resolve_action_resource(&doc_, "mail.folder:mailbox:Projects")->children.empty());

    // The conversation resolves by its id, and acts on all of it.
    const auto thread = app.resolve_action_resource(&doc_, conversation);
    ASSERT_TRUE(thread);
    ASSERT_EQ(thread->children.size(), 2u);
    bool offers_move = false;
    for (const auto& action : thread->actions)
        offers_move = offers_move || action.id == "move-to:mailbox:Projects";
    EXPECT_TRUE(offers_move);
    EXPECT_FALSE(app.resolve_action_resource(
        &doc_, "mail.thread:mailbox:Nowhere:" + conversation.substr(conversation.rfind(':') + 1)));
    // A message's own actions work from there.
    const std::string message = id_of(owned(kAnn, 2));
    EXPECT_EQ(app.invoke_resource_action(doc_, "s", message, "star", {}, Origin::Outside),
              InvocationOutcome::completed({message}));
    EXPECT_TRUE(app.state().mailbox.find(owned(kAnn, 2).id)->starred);
    EXPECT_EQ(app.invoke_resource_action(doc_, "m", conversation, "move-to:mailbox:Projects", {},
                                         Origin::Outside)
                  .kind,
              InvocationOutcome::Kind::Completed);
    settle();
    EXPECT_EQ(app.state().mailbox.find(owned(kAnn, 3).id)->folder_name, QByteArray("Projects"));
    EXPECT_EQ(app.state().mailbox.find(owned(kAnn, 2).id)->folder_name, QByteArray("Projects"));
}
