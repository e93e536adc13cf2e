// Two accounts in one window: each folder view, count, search and selection
// holds only the active account's mail, and a change to a message goes to
// that message's own account, whichever account is active.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <mutex>

#include "../two_accounts_fixture.h"
#include "../window_fixture.h"
#include "views/panes/pane.h"

using namespace mail;
using namespace mail::testing;

namespace {

// Answers fetches of each account with that account's messages, which carry
// no account of their own (as a server's answer does before the window
// stamps it), and records every command with the address it came with.
class TwoServers : public MailBackend {
  public:
    // Held by the test and the backend together. The backend is handed over to the worker, so this
    // is how a test sets the inboxes and reads what arrived after that.
    struct Shared {
        // Guards both members below. A test must hold it whenever a worker is running.
        std::mutex mutex;
        // Commands in the order they arrived, each with the address from its settings, or an empty
        // one if it came without settings.
        std::vector<std::pair<CommandKind, QString>> received;
        std::map<QString, std::vector<MailMessage>> inboxes;
    };
    explicit TwoServers(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // Keeps the lock for the whole call, so a test sees a command as recorded with its answer
    // already sent. Connect and FetchFolder get an answer; other kinds, such as SendMessage, are
    // just recorded.
    void handle(EngineCommand command, const EventSender& events) override {
        std::lock_guard lock(shared_->mutex);
        const QString email = command.settings ? command.settings->email : QString();
        shared_->received.push_back({command.kind(), email});
        // Both accounts get the same three folder names, but roles come with Bob's alone. Ann's
        // empty role list means that nothing is known about her folders, not that she has none.
        if (command.kind() == CommandKind::Connect)
            events.send({EngineEvent::FoldersListed{
                command.request,
                email,
                {"INBOX", "Sent", "Trash"},
                email == kBob ? std::vector<FolderRole>{FolderRole::Inbox, FolderRole::Sent,
                                                        FolderRole::Trash}
                              : std::vector<FolderRole>{},
                {},
                {}}});
        if (command.kind() == CommandKind::FetchFolder) {
            const auto& fetch = std::get<EngineCommand::FetchFolder>(command.payload);
            std::vector<MailMessage> messages;
            // Folders other than the Inbox are answered too, with no messages, so those requests
            // do not stay pending.
            if (fetch.folder == FolderRole::Inbox)
                for (MailMessage m : shared_->inboxes[email]) {
                    m.account.clear();
                    messages.push_back(std::move(m));
                }
            // The account key travels with the answer and not on the messages, so it is what tells
            // the window whose mail this is.
            events.send(folder_fetched(fetch.folder, command.request, account_key(email),
                                       std::move(messages)));
        }
    }

  private:
    std::shared_ptr<Shared> shared_;
};

// Ann is account 0 and active at the start, Bob is account 1. Most tests run without a worker and
// look at the queued commands; those that need answers ask for one and call settle().
class TwoAccounts : public ::testing::Test {
  protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8()); }

    // Without a worker, engine commands wait in the state's requests, where queued() can read
    // them. With one, they go to TwoServers and show up in its received list.
    MailApp& make_app(bool with_worker = false) {
        std::vector<AccountRecord> accounts{
            new_account_record("account-ann", config_for(kAnn, "imap.one.example")),
            new_account_record("account-bob", config_for(kBob, "imap.two.example"))};
        auto state = std::make_shared<MailState>(std::move(accounts), 0, host::ImageStore());
        std::optional<EngineHandle> worker;
        if (with_worker) worker.emplace(spawn_worker(std::make_unique<TwoServers>(servers_)));
        app_ = std::make_unique<MailApp>(state, std::move(worker),
                                         StateLocation::in_directory(dir_.path()));
        update();
        app_->apply_layout(QRectF(0, 0, 1280, 800));
        return *app_;
    }
    // Puts the message in the document and the mailbox but does not sync, so call update() once
    // after the last one.
    void add(const MailMessage& m) {
        (void)record_server_state(doc_, m);
        app_->state().mailbox.insert(m);
    }
    void update() {
        host::UpdateContext context{&doc_, host::Clock::now(), {}, 1};
        app_->sync(context);
    }
    // Syncs until no request is pending, for about 2500 * 2 ms = 5 seconds at most. It returns the
    // same way when the time runs out, so the expectations after it have to notice that. The last
    // update handles whatever came in at the end.
    void settle() {
        for (int i = 0; i < 2500 && !app_->pending_requests().empty(); ++i) {
            update();
            QThread::msleep(2);
        }
        update();
    }
    bool act(const QString& target,
             host::SemanticActionKind kind = host::SemanticActionKind::Activate,
             const QString& value = {}) {
        return app_->perform_semantic_action(doc_, target, {kind, value});
    }
    // Subjects in list order, one for each row. A conversation of several messages gives the
    // subject of its representative alone.
    std::vector<QString> listed_subjects() {
        std::vector<QString> out;
        for (const VisibleEntry& entry : app_->state().visible_messages())
            out.push_back(app_->state().mailbox.find(entry.representative)->subject);
        return out;
    }
    // The addresses the queued engine commands carry, taken off the queue.
    std::vector<std::pair<CommandKind, QString>> queued() {
        std::vector<std::pair<CommandKind, QString>> out;
        // Requests of other kinds are left out of the result.
        for (const MailRequest& r : app_->state().requests)
            if (auto* e = std::get_if<request::Engine>(&r))
                out.push_back({e->command.kind(), e->command.settings->email});
        // Drops the whole queue, those other kinds included. Some tests call queued() just for
        // this, to start from an empty queue.
        app_->state().requests.clear();
        return out;
    }

    QTemporaryDir dir_;
    std::shared_ptr<TwoServers::Shared> servers_ = std::make_shared<TwoServers::Shared>();
    host::crdt::Document doc_;
    // Declared last and so destroyed first, while the document, the servers' data and the
    // directory it was made with still exist.
    std::unique_ptr<MailApp> app_;
};

TEST_F(TwoAccounts, EachInboxListsCountsAndSearchesOnlyItsOwnAccountsMail) {
    MailApp& app = make_app();
    MailState& state = app.state();
    add(owned(kAnn, 1));
    // Added as already read, which is why Ann's unread count below is 1 out of 2.
    add(owned(kAnn, 2, FolderRole::Inbox, true));
    add(owned(kBob, 1));  // the same Message-ID as ann's first: a message of its own
    add(owned(kBob, 3));
    add(owned(kBob, 4));
    update();
    EXPECT_EQ(state.mailbox.messages.size(), 5u);
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 2", "ann message 1"}));
    // The folder counts take an account index and fall back to the active account without one, so
    // the same call gives Bob's number once he is active.
    EXPECT_EQ(state.folder_total(FolderRole::Inbox), 2u);
    EXPECT_EQ(state.folder_unread(FolderRole::Inbox, 0), 1u);
    EXPECT_EQ(state.folder_unread(FolderRole::Inbox, 1), 3u);
    state.search_query = "message";
    // All five subjects contain the word, so the count of 2 shows that the search stays within the
    // active account.
    EXPECT_EQ(listed_subjects().size(), 2u);
    // Select all and bulk actions see only what is listed.
    state.search_query.clear();
    state.select_all();
    EXPECT_EQ(state.bulk_selection.size(), 2u);
    state.toggle_bulk_selection(owned(kBob, 3).id);  // not shown here: not selectable
    EXPECT_EQ(state.bulk_selection.size(), 2u);

    // Choosing the other account's folder shows its mail and nothing of the first.
    ASSERT_TRUE(act("mail.folder:1:inbox"));
    EXPECT_EQ(state.active_account, 1u);
    // The selection is dropped with the switch; otherwise a bulk action could reach messages that
    // are no longer listed.
    EXPECT_TRUE(state.bulk_selection.empty());
    EXPECT_EQ(listed_subjects(),
              (std::vector<QString>{"bob message 4", "bob message 3", "bob message 1"}));
    EXPECT_EQ(state.folder_unread(FolderRole::Inbox), 3u);
    // Choosing the folder also puts a message in the reader, and it has to be one of Bob's.
    const MailMessage* open = state.mailbox.find(*state.reader_message);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->account, account_key(kBob));
    // Every word must match, and Ann sent bob's mail too: only the number is
    // ann's alone.
    state.search_query = "ann message 2";
    EXPECT_TRUE(listed_subjects().empty());
}

TEST_F(TwoAccounts, MailWithoutAnAccountBelongsToWhicheverAccountIsActive) {
    MailApp& app = make_app();
    add(message(7));  // the sample mailbox and scenes carry no account
    add(owned(kBob, 1));
    update();
    // Bob's message is in the mailbox as well but stays hidden while Ann is active.
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"Message 7"}));
    ASSERT_TRUE(act("mail.account:1"));
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"Message 7", "bob message 1"}));
    (void)app;
}

TEST_F(TwoAccounts, OpeningTheOtherAccountsMessageShowsItInItsOwnAccount) {
    // A notification or a desktop search result opens any loaded message.
    MailApp& app = make_app();
    MailState& state = app.state();
    const MailMessage bob = owned(kBob, 3);
    add(owned(kAnn, 1));
    add(bob);
    update();
    // Opening by id makes the message's account the active one, so the list and the reader agree
    // on whose mail is shown.
    ASSERT_TRUE(state.open_message(doc_, bob.id));
    EXPECT_EQ(state.active_account, 1u);
    EXPECT_EQ(state.reader_message, bob.id);
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"bob message 3"}));
    // Opening queues a single flag sync, and it carries the address of the message's account.
    EXPECT_EQ(queued(),
              (std::vector<std::pair<CommandKind, QString>>{{CommandKind::SyncFlags, kBob}}));
}

TEST_F(TwoAccounts, AChangeToTheOtherAccountsMessageGoesWithThatAccountsSettings) {
    MailApp& app = make_app();
    MailState& state = app.state();
    const MailMessage bob = owned(kBob, 1), ann = owned(kAnn, 2),
                      trashed = owned(kBob, 5, FolderRole::Trash);
    add(bob);
    add(ann);
    add(trashed);
    update();
    ASSERT_EQ(state.active_account, 0u);
    // Empties the queue of anything the set-up left, since the comparison below is exact.
    queued();
    // Four changes to Bob's mail while Ann is active, then one to hers. The expected list has the
    // same order, so moving one of these calls means moving its entry too.
    ASSERT_TRUE(state.toggle_star(doc_, bob.id));
    ASSERT_TRUE(state.set_read(doc_, bob.id, true));
    ASSERT_TRUE(state.move_message(doc_, bob.id, FolderRole::Trash));
    ASSERT_TRUE(state.purge_message(doc_, trashed.id));
    ASSERT_TRUE(state.toggle_star(doc_, ann.id));
    const std::vector<std::pair<CommandKind, QString>> expected = {
        {CommandKind::SyncFlags, kBob},   {CommandKind::SyncFlags, kBob},
        {CommandKind::MoveMessage, kBob}, {CommandKind::PurgeMessage, kBob},
        {CommandKind::SyncFlags, kAnn},
    };
    EXPECT_EQ(queued(), expected);
}

TEST_F(TwoAccounts, AMessageOfARemovedAccountIsChangedHereOnlyAndSaysSo) {
    MailApp& app = make_app();
    MailState& state = app.state();
    const MailMessage gone = owned("carol@three.example", 1);
    add(gone);
    update();
    queued();
    // No account matches carol's address, so there are no settings a command could go out with.
    EXPECT_EQ(state.account_of(gone), nullptr);
    EXPECT_TRUE(listed_subjects().empty());  // nobody's folder shows it
    // The change still succeeds and stays in the mailbox; the status text names the address so
    // that the user knows it went no further.
    ASSERT_TRUE(state.toggle_star(doc_, gone.id));
    EXPECT_TRUE(queued().empty());
    ASSERT_TRUE(state.status_text.has_value());
    EXPECT_TRUE(state.status_text->contains("carol@three.example"))
        << state.status_text->toStdString();
    EXPECT_TRUE(state.mailbox.find(gone.id)->starred);
}

TEST_F(TwoAccounts, FetchedMailIsTheAnsweringAccountsAndTheSidebarShowsItsServersFolders) {
    // Filled without the lock because no worker exists yet, and before make_app() so that the
    // first fetch already finds the mail.
    servers_->inboxes[kAnn] = {owned(kAnn, 1), owned(kAnn, 2)};
    servers_->inboxes[kBob] = {owned(kBob, 1), owned(kBob, 2), owned(kBob, 3)};
    MailApp& app = make_app(true);
    std::vector<NewMailNotice> notices;
    // Set before settle(), so a notice raised by the first fetches would be caught and fail the
    // check below.
    app.set_new_mail_handler([&](const NewMailNotice& n) { notices.push_back(n); });
    settle();
    MailState& state = app.state();
    // What each account's inbox held at start is not news, whichever came first.
    EXPECT_TRUE(notices.empty());
    // Both accounts were asked at start, each with its own settings.
    std::set<QString> fetched_for;
    {
        std::lock_guard lock(servers_->mutex);
        for (const auto& [kind, email] : servers_->received)
            if (kind == CommandKind::FetchFolder) fetched_for.insert(email);
    }
    EXPECT_EQ(fetched_for, (std::set<QString>{kAnn, kBob}));
    // The same Message-IDs in both accounts are five messages, not three.
    EXPECT_EQ(state.mailbox.messages.size(), 5u);
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"ann message 2", "ann message 1"}));
    EXPECT_EQ(state.folder_unread(FolderRole::Inbox, 1), 3u);
    // Bob's server has no Archive, Drafts or Junk; Ann's is not known to lack any.
    EXPECT_EQ(sidebar_folders(state, 0), sidebar_folders());
    EXPECT_EQ(sidebar_folders(state, 1),
              (std::vector<FolderRole>{FolderRole::Inbox, FolderRole::Starred, FolderRole::Sent,
                                       FolderRole::Trash}));
    // A folder that the sidebar leaves out is refused, and the refusal does not switch accounts
    // either.
    EXPECT_FALSE(act("mail.folder:1:archive"));
    EXPECT_EQ(state.active_account, 0u);
    {
        // The worker is running by now, so adding to an inbox needs the lock.
        std::lock_guard lock(servers_->mutex);
        servers_->inboxes[kBob].push_back(owned(kBob, 9));
    }
    // Choosing the folder fetches it again, which is how message 9 arrives. The three known
    // messages come back in the same answer and raise no notice.
    ASSERT_TRUE(act("mail.folder:1:inbox"));
    settle();
    EXPECT_EQ(listed_subjects(), (std::vector<QString>{"bob message 9", "bob message 3",
                                                       "bob message 2", "bob message 1"}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.front().subject, "bob message 9");
}

TEST_F(TwoAccounts, ComposeStartsFromTheAccountOfTheMessageAnswered) {
    MailApp& app = make_app();
    MailState& state = app.state();
    const MailMessage bob = owned(kBob, 1);
    add(bob);
    update();
    state.request(request::Reply{bob.id});
    // A request is carried out by the next sync, so compose is not open before this.
    update();
    ASSERT_TRUE(app.compose().is_open());
    EXPECT_EQ(app.compose().from_account(), account_key(kBob));
    EXPECT_EQ(app.compose().from_choices().size(), 2u);
    EXPECT_TRUE(app.compose().region(ComposeTarget::FromChoice).has_value());
    app.compose().close();

    state.request(request::ComposeNew{});
    update();
    // The reply did not make Bob active, so a new message still starts from Ann.
    EXPECT_EQ(app.compose().from_account(), account_key(kAnn));
    // Chosen by address over automation, and kept in the draft.
    ASSERT_TRUE(act("mail.compose:from", host::SemanticActionKind::SetValue, "Bob@Two.example"));
    EXPECT_EQ(app.compose().draft_data().from_account, account_key(kBob));
    // An address that belongs to no account is refused.
    EXPECT_FALSE(act("mail.compose:from", host::SemanticActionKind::SetValue, "x@nowhere.example"));
    ASSERT_TRUE(act("mail.compose:from"));  // the next account, after the last the first
    EXPECT_EQ(app.compose().from_account(), account_key(kAnn));
}

TEST_F(TwoAccounts, TheSendGoesWithTheChosenFromAccount) {
    MailApp& app = make_app(true);
    settle();
    {
        std::lock_guard lock(servers_->mutex);
        // Drops the connects and fetches from the start, which leaves the send as the one command
        // to compare.
        servers_->received.clear();
    }
    app.state().request(request::ComposeNew{});
    update();
    ASSERT_TRUE(act("mail.compose:to", host::SemanticActionKind::SetValue, "zoe@example.com"));
    ASSERT_TRUE(act("mail.compose:from", host::SemanticActionKind::SetValue, kBob));
    ASSERT_TRUE(act("mail.compose:send"));
    settle();
    // Taken after settle() has returned: handle() needs the same lock, so holding it any earlier
    // would keep the worker from taking the send.
    std::lock_guard lock(servers_->mutex);
    const std::vector<std::pair<CommandKind, QString>> expected = {
        {CommandKind::SendMessage, kBob}};
    EXPECT_EQ(servers_->received, expected);
}

}  // namespace
