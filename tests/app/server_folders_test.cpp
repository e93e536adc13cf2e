// An account's server folders without a role in the window: what each lists
// (its own messages, and on a Gmail-style server those its answer named that
// another answer put in a role folder), its counts, choosing one, and the
// accounts never mixing, against servers the test plays.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <map>
#include <mutex>

#include "views/panes/pane.h"
#include "window_fixture.h"

// Readable failures: gtest prints a QString as its text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace mail;
using namespace mail::testing;

namespace {

constexpr const char* kAnn = "ann@one.example";
constexpr const char* kBob = "bob@two.example";

MailMessage owned(const QString& email, int n, FolderRole folder = FolderRole::Inbox,
                  bool read = false) {
    MailMessage m = message(n, folder, read);
    m.account = account_key(email);
    m.id = account_message_id(m.account, m.message_id);
    m.subject = QString("%1 message %2").arg(email.section('@', 0, 0)).arg(n);
    return m;
}

// As the server's answer carries it: filed in the mailbox, without an account.
MailMessage filed(const QString& email, int n, const QByteArray& mailbox, bool read = false) {
    MailMessage m = owned(email, n, FolderRole::Other, read);
    m.folder_name = mailbox;
    m.account.clear();
    return m;
}

ServerMailbox mailbox(const char* name, std::optional<FolderRole> role = std::nullopt,
                      bool selectable = true, std::optional<std::int64_t> unread = std::nullopt) {
    ServerMailbox out;
    out.name = name;
    out.path = QString::fromUtf8(name).split('/');
    out.role = role;
    out.selectable = selectable;
    out.unread = unread;
    return out;
}

StoredConfig config_for(const QString& email, const QString& host) {
    StoredConfig config;
    config.email = email;
    config.imap_host = host;
    config.password = "secret";
    return config;
}

// Each account's server: its listing (both have a "Projects"), and what each
// of its mailboxes holds, every answer complete.
class FolderServers : public MailBackend {
  public:
    struct Shared {
        std::mutex mutex;
        std::vector<EngineCommand> received;
        std::map<QString, std::vector<ServerMailbox>> listing;
        std::map<std::pair<QString, QByteArray>, std::vector<MailMessage>> mailboxes;
        std::map<QString, std::vector<MailMessage>> inboxes;
        // The other role folders, by address and role.
        std::map<std::pair<QString, FolderRole>, std::vector<MailMessage>> roles;
        // The roles the listing names.
        std::vector<FolderRole> listed_roles{FolderRole::Inbox, FolderRole::Starred};
        // Sent unasked after the next Connect, as an IDLE watch would.
        std::optional<EngineEvent::MailboxChanged> change;
    };
    explicit FolderServers(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void handle(EngineCommand command, const EventSender& events) override {
        std::lock_guard lock(shared_->mutex);
        shared_->received.push_back(command);
        const QString email = command.settings ? command.settings->email : QString();
        if (command.kind() == CommandKind::Connect) {
            events.send({EngineEvent::FoldersListed{command.request,
                                                    email,
                                                    {"INBOX", "Projects"},
                                                    shared_->listed_roles,
                                                    {},
                                                    shared_->listing[email]}});
            if (shared_->change) {
                events.send({*shared_->change});
                shared_->change.reset();
            }
        }
        if (const auto* fetch = std::get_if<EngineCommand::FetchFolder>(&command.payload)) {
            EngineEvent::FolderFetched fetched;
            fetched.folder = fetch->folder;
            fetched.mailbox = fetch->mailbox;
            fetched.request = command.request;
            fetched.account = email;
            fetched.complete = true;
            fetched.messages =
                fetch->folder == FolderRole::Other   ? shared_->mailboxes[{email, fetch->mailbox}]
                : fetch->folder == FolderRole::Inbox ? shared_->inboxes[email]
                                                     : shared_->roles[{email, fetch->folder}];
            events.send({fetched});
        }
    }

  private:
    std::shared_ptr<Shared> shared_;
};

class ServerFolderWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        script([](FolderServers::Shared& s) {
            s.listing[kAnn] = {mailbox("INBOX", FolderRole::Inbox),
                               mailbox("Projects", std::nullopt, true, 7),
                               mailbox("Projects/Atlas", std::nullopt, true, 2),
                               mailbox("Receipts", std::nullopt, false),
                               mailbox("Receipts/2026", std::nullopt, true)};
            s.listing[kBob] = {mailbox("INBOX", FolderRole::Inbox),
                               mailbox("Projects", std::nullopt, true, 1)};
        });
    }

    MailApp& make_app(QSizeF size = {1280, 800}) {
        std::vector<AccountRecord> accounts{
            new_account_record("account-ann", config_for(kAnn, "imap.one.example")),
            new_account_record("account-bob", config_for(kBob, "imap.two.example"))};
        auto state = std::make_shared<MailState>(std::move(accounts), 0, host::ImageStore());
        app_ = std::make_unique<MailApp>(state,
                                         spawn_worker(std::make_unique<FolderServers>(servers_)),
                                         StateLocation::in_directory(dir_.path()));
        size_ = size;
        settle();
        return *app_;
    }
    template <class F>
    void script(F&& change) {
        std::lock_guard lock(servers_->mutex);
        change(*servers_);
    }
    void update() {
        host::UpdateContext context{&doc_, host::Clock::now(), {}, 1};
        app_->sync(context);
        app_->apply_layout(QRectF(QPointF(0, 0), size_));
        app_->refresh_done();
    }
    void settle() {
        for (int i = 0; i < 2500; ++i) {
            update();
            if (app_->pending_requests().empty() && app_->state().requests.empty()) break;
            QThread::msleep(2);
        }
        update();
    }
    bool act(const QString& target) {
        const bool done = app_->perform_semantic_action(
            doc_, target, {host::SemanticActionKind::Activate, QString()});
        settle();
        return done;
    }
    std::vector<QString> listed_subjects() {
        std::vector<QString> out;
        for (const VisibleEntry& entry : app_->state().visible_messages())
            out.push_back(app_->state().mailbox.find(entry.representative)->subject);
        return out;
    }
    // The FetchFolder commands of server folders, as (address, mailbox).
    std::vector<std::pair<QString, QByteArray>> mailbox_fetches() {
        std::lock_guard lock(servers_->mutex);
        std::vector<std::pair<QString, QByteArray>> out;
        for (const EngineCommand& c : servers_->received)
            if (const auto* fetch = std::get_if<EngineCommand::FetchFolder>(&c.payload);
                fetch && fetch->folder == FolderRole::Other)
                out.push_back({c.settings->email, fetch->mailbox});
        return out;
    }
    const Pane& sidebar() { return app_->sidebar_pane(); }

    QTemporaryDir dir_;
    std::shared_ptr<FolderServers::Shared> servers_ = std::make_shared<FolderServers::Shared>();
    host::crdt::Document doc_;
    std::unique_ptr<MailApp> app_;
    QSizeF size_;
};

}  // namespace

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
    script([&](FolderServers::Shared& s) {
        s.listed_roles = kRoles;
        s.inboxes[kAnn] = {mail.delivered};
        s.roles[{kAnn, FolderRole::Sent}] = {mail.filed};
    });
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

// A move by the person takes the message out of every folder that listed it;
// the server is asked to move the copy the window files it with.
TEST_F(ServerFolderWindow, MovingAMessageListedInTwoFoldersTakesItOutOfBoth) {
    const SelfSent mail = self_sent(1);
    script([&](FolderServers::Shared& s) {
        s.listed_roles = kRoles;
        s.inboxes[kAnn] = {mail.delivered};
        s.roles[{kAnn, FolderRole::Sent}] = {mail.filed};
    });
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

    // Deleted from Sent, where it is listed but not filed: the inbox's copy
    // is the one moved to Trash.
    const SelfSent other = self_sent(3);
    script([&](FolderServers::Shared& s) {
        s.inboxes[kAnn] = {other.delivered};
        s.roles[{kAnn, FolderRole::Sent}] = {other.filed};
    });
    ASSERT_TRUE(act("mail.folder:0:inbox"));
    ASSERT_TRUE(act("mail.folder:0:sent"));
    ASSERT_EQ(listed_subjects(), (std::vector<QString>{"ann message 3"}));
    ASSERT_TRUE(state.move_message(doc_, other.delivered.id, FolderRole::Trash));
    settle();
    EXPECT_TRUE(listed_subjects().empty());
    EXPECT_EQ(state.folder_total(FolderRole::Inbox), 0u);
    EXPECT_EQ(state.folder_total(FolderRole::Trash), 1u);
    std::optional<EngineCommand::MoveMessage> moved;
    {
        std::lock_guard lock(servers_->mutex);
        for (const EngineCommand& c : servers_->received)
            if (const auto* move = std::get_if<EngineCommand::MoveMessage>(&c.payload))
                moved = *move;
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->destination, FolderRole::Trash);
    EXPECT_EQ(moved->message.mailbox, QByteArray("INBOX"));
    EXPECT_EQ(moved->message.uid, 40u);
}

// Deleted where it is filed, the message shows in Trash only, though Sent
// still has its copy; when Trash loses the deleted copy, Sent's is still there.
TEST_F(ServerFolderWindow, AMessageInTrashShowsNowhereElseUntilTrashLosesIt) {
    const SelfSent mail = self_sent(1);
    script([&](FolderServers::Shared& s) {
        s.listed_roles = kRoles;
        s.inboxes[kAnn] = {mail.delivered};
        s.roles[{kAnn, FolderRole::Sent}] = {mail.filed};
    });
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
