// MailApp's per-update step against a scripted engine backend.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <mutex>

#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"
#include "host/ui/window.h"
#include "store/doc.h"

using namespace mail;
using namespace std::chrono_literals;

namespace {

// The id comes from the number alone, so message(1, true) and message(1, false) share one id, and
// the tests can build a throwaway copy just to look up the stored one. Dates rise with the number:
// message 2 has date 1002 and is newer than message 1 at 1001.
MailMessage message(int n, bool read, FolderRole folder = FolderRole::Inbox) {
    MailMessage m;
    m.message_id = QString("<n%1@example.com>").arg(n);
    m.id = stable_message_id(m.message_id);
    m.from = MailAddress::make("Ann", "ann@example.com");
    m.subject = QString("Message %1").arg(n);
    m.date = 1000 + n;
    m.read = read;
    m.folder = folder;
    return m;
}

// Answers each command from a script and records what it was asked.
class ScriptedBackend : public MailBackend {
  public:
    // The test and the backend hold this together, because the backend itself is moved into the
    // worker and can't be reached afterwards. The mutex guards the fields while handle and the
    // test both use them.
    struct Shared {
        std::mutex mutex;
        std::vector<CommandKind> received;
        std::vector<MailMessage> inbox;
        QString fail_with;              // when set, every fetch fails with this text
        bool send_stray_event = false;  // an event for a request nobody sent
    };
    explicit ScriptedBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void handle(EngineCommand command, const EventSender& events) override {
        std::lock_guard lock(shared_->mutex);
        shared_->received.push_back(command.kind());
        const RequestId id = command.request;
        if (shared_->send_stray_event)
            events.send(
                folder_fetched(FolderRole::Inbox, RequestId::fresh(), "x", {message(99, false)}));
        if (command.kind() == CommandKind::Connect)
            events.send({EngineEvent::Connected{id, "me@example.com"}});
        if (command.kind() == CommandKind::FetchFolder) {
            const auto& fetch = std::get<EngineCommand::FetchFolder>(command.payload);
            if (!shared_->fail_with.isEmpty())
                events.send({EngineEvent::Failed{command.kind(), id, "fetch", shared_->fail_with}});
            else
                events.send(folder_fetched(fetch.folder, id, "me@example.com",
                                           fetch.folder == FolderRole::Inbox
                                               ? shared_->inbox
                                               : std::vector<MailMessage>{}));
        }
        // The worker closes every command with Finished itself.
    }

  private:
    std::shared_ptr<Shared> shared_;
};

AccountRecord account(const QString& email) {
    StoredConfig config;
    config.email = email;
    config.imap_host = "imap.example.com";
    config.smtp_host = "smtp.example.com";
    return new_account_record("account-1", config);
}

// Each test gets its own folder, document and backend record. Apps built in one test share all
// three, so a second app appends to the same command list and writes to the same status file.
class SyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        backend_ = std::make_shared<ScriptedBackend::Shared>();
    }

    // Without a worker the app gets an empty optional and has no engine to send to. This must run
    // after SetUp, which creates the record handed to the backend.
    std::unique_ptr<MailApp> make_app(bool with_worker, const QString& email = "me@example.com") {
        auto state = std::make_shared<MailState>(std::vector<AccountRecord>{account(email)}, 0,
                                                 host::ImageStore());
        std::optional<EngineHandle> worker;
        if (with_worker) worker.emplace(spawn_worker(std::make_unique<ScriptedBackend>(backend_)));
        return std::make_unique<MailApp>(state, std::move(worker),
                                         StateLocation::in_directory(config_.path()));
    }

    // The time is a parameter so that tests can jump minutes ahead without sleeping. The default
    // is the real clock.
    void update(MailApp& app, host::Clock::time_point now = host::Clock::now()) {
        host::UpdateContext context{&doc_, now, {}};
        app.sync(context);
    }

    // Updates until nothing is pending (bounded), as the host does while asked to.
    void settle(MailApp& app) {
        // Allows 500 rounds with 2 ms pauses, so at least a second in all. The update comes before
        // the check because it is what takes in the answers and clears the pending requests. On a
        // timeout FAIL leaves this helper but not the calling test, which carries on with its own
        // checks.
        for (int i = 0; i < 500; ++i) {
            update(app);
            if (app.pending_requests().empty()) return;
            QThread::msleep(2);
        }
        FAIL() << "engine did not finish";
    }

    std::vector<CommandKind> received() {
        std::lock_guard lock(backend_->mutex);
        return backend_->received;
    }

    // A missing file gives an empty string, so a contains check on it fails instead of crashing.
    QString sync_status_file() {
        QFile file(QDir(config_.path()).filePath("net.mailclient.Mail/sync-status.json"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Inserts as a fetch does: recorded in the document first.
    void add(MailApp& app, const MailMessage& m) {
        (void)record_server_state(doc_, m);
        app.state().mailbox.insert(m);
    }

    QTemporaryDir config_;
    std::shared_ptr<ScriptedBackend::Shared> backend_;
    host::crdt::Document doc_;
};

}  // namespace

TEST_F(SyncTest, FirstUpdateSendsOneConnectAndOneInboxFetch) {
    // Message 2 has the later date, so it is the one expected in the reader. Message 1 is unread,
    // which gives the document a read state of false to check at the end.
    backend_->inbox = {message(1, false), message(2, true)};
    auto app = make_app(true);
    update(*app);
    EXPECT_EQ(app->state().status_text, QString("Syncing…"));
    EXPECT_TRUE(app->operation_running());
    settle(*app);
    // One more update after everything has finished must send nothing, so the command list below
    // still holds exactly two entries.
    update(*app);
    EXPECT_EQ(received(), (std::vector{CommandKind::Connect, CommandKind::FetchFolder}));
    EXPECT_FALSE(app->operation_running());
    EXPECT_EQ(app->state().mailbox.messages.size(), 2u);
    EXPECT_EQ(app->state().status_text, QString("Synced 2 messages"));
    // The newest conversation of the shown folder is opened.
    EXPECT_EQ(app->state().reader_message, message(2, true).id);
    // Each message was recorded in the document on first sight.
    EXPECT_EQ(read_of(doc_, message_key(message(1, false).id)), false);
    EXPECT_TRUE(sync_status_file().contains("succeeded"));
}

TEST_F(SyncTest, EmptyFetchSaysUpToDateAndKeepsTheOpenMessage) {
    auto app = make_app(true);
    // Inserted before the first fetch, so the empty answer has something it could wrongly drop or
    // close.
    app->state().mailbox.insert(message(5, true));
    app->state().reader_message = message(5, true).id;
    settle(*app);
    EXPECT_EQ(app->state().status_text, QString("Inbox up to date"));
    EXPECT_EQ(app->state().reader_message, message(5, true).id);
}

TEST_F(SyncTest, UnmatchedEventsAreIgnored) {
    backend_->send_stray_event = true;
    auto app = make_app(true);
    settle(*app);
    // Message 99 arrives in a well-formed Inbox answer, so its unknown request id is the reason to
    // reject it.
    EXPECT_FALSE(app->state().mailbox.contains(message(99, false).id));
}

TEST_F(SyncTest, FailuresAboutSignInAskForAuthentication) {
    // Both halves of this test send a Failed event with the same kind and stage, so the text alone
    // decides between "needs_authentication" and "failed".
    backend_->fail_with = "Password rejected by the server";
    auto app = make_app(true);
    settle(*app);
    EXPECT_EQ(app->state().status_text, QString("fetch: Password rejected by the server"));
    EXPECT_TRUE(sync_status_file().contains("needs_authentication"))
        << sync_status_file().toStdString();

    // The second app writes its status to the same folder, replacing what the first app left
    // there.
    backend_->fail_with = "connection reset";
    auto other = make_app(true);
    settle(*other);
    // The quotes are part of the search, so the whole JSON string has to be "failed" and not a
    // longer word containing it.
    EXPECT_TRUE(sync_status_file().contains("\"failed\""));
}

TEST_F(SyncTest, StatusTextExpiresAfterThreeAndAHalfSecondsFromFirstShown) {
    // A worker would put its own "Syncing…" text in the status on the first update and disturb the
    // timing.
    auto app = make_app(false);
    app->apply_layout({0, 0, 1280, 800});
    app->refresh_done();
    const auto t0 = host::Clock::now();
    app->state().status_text = "Hello";
    // The time starts at the update that first sees the text, here t0, and not at the assignment.
    update(*app, t0);
    // Once the toast is drawn, its expiry is one wake at the deadline, not a
    // frame every 16 ms until then.
    app->refresh_done();
    host::RecordingCanvas canvas;
    app->draw(canvas, host::Theme::dark());
    EXPECT_FALSE(app->needs_idle_sync());
    EXPECT_EQ(app->next_wake(), t0 + 3500ms);
    app->state().status_text = "Hello";  // the same text again does not extend it
    // Had the repeated text restarted the clock here, it would last until t0 + 5.5 s and still be
    // there at 3.6 s.
    update(*app, t0 + 2s);
    update(*app, t0 + 3400ms);
    EXPECT_EQ(app->state().status_text, QString("Hello"));
    update(*app, t0 + 3600ms);
    EXPECT_FALSE(app->state().status_text);

    // A different text gets its full time again.
    app->state().status_text = "One";
    update(*app, t0 + 10s);
    app->state().status_text = "Two";
    // "Two" is first seen at 13 s, while "One" would have run out at 13.5 s. Its own 3.5 s end at
    // 16.5 s, so it is present at 16 s and gone at 16.6 s.
    update(*app, t0 + 13s);
    update(*app, t0 + 16s);
    EXPECT_EQ(app->state().status_text, QString("Two"));
    update(*app, t0 + 16600ms);
    EXPECT_FALSE(app->state().status_text);
}

// A window nobody touches gets no input, so the periodic refresh must be a
// wake of its own: the runner sleeps until next_wake and then updates.
TEST_F(SyncTest, PeriodicRefreshWakesTheWindowWithoutInput) {
    auto app = make_app(true);
    backend_->inbox = {message(1, false)};
    settle(*app);
    ASSERT_TRUE(app->pending_requests().empty());
    const auto fetches = [&] {
        // The copy is kept in a variable because received returns a new vector on each call, and
        // begin and end must come from the same one.
        const auto kinds = received();
        return std::count(kinds.begin(), kinds.end(), CommandKind::FetchFolder);
    };
    ASSERT_EQ(fetches(), 1);
    app->state().status_text.reset();  // the "Synced" toast has its own, earlier wake
    update(*app);

    // Once the window has drawn, the host's runner sleeps as long as the tree
    // lets it: about five minutes.
    host::UpdateLoop loop(*app, &doc_);
    loop.update(QSizeF(1280, 800));
    host::RecordingCanvas canvas;
    app->draw(canvas, host::Theme::dark());
    const auto sleep = loop.next_update_in();
    ASSERT_TRUE(sleep) << "the idle window never wakes";
    // The ten seconds of slack cover the real time that passes between the first fetch and this
    // point.
    EXPECT_GT(*sleep, 4min + 50s);
    EXPECT_LE(*sleep, 5min);

    // Updates before the wake send nothing; the update at the wake refreshes.
    const auto wake = *app->next_wake();
    update(*app, wake - 1s);
    EXPECT_EQ(fetches(), 1);
    {
        // The worker already holds this record, so the change is made under the lock. The next
        // fetch returns message 1 again together with message 2, and the expected size of 2 shows
        // that the repeat isn't stored twice.
        std::lock_guard lock(backend_->mutex);
        backend_->inbox.push_back(message(2, false));
    }
    update(*app, wake);
    // These updates use the real clock, which is minutes behind wake, so they collect the answer
    // without making another refresh due.
    settle(*app);
    EXPECT_EQ(fetches(), 2);
    EXPECT_EQ(app->state().mailbox.messages.size(), 2u);
    // And the next one is five minutes on.
    app->state().status_text.reset();
    update(*app, wake);
    ASSERT_TRUE(app->next_wake());
    EXPECT_GT(*app->next_wake(), wake + 4min);
}

// A server that is down is tried again within half a minute, so the mail is
// back soon after the server is, and at the usual pace once it answers.
TEST_F(SyncTest, AServerOutOfReachIsTriedAgainSoonNotInFiveMinutes) {
    backend_->fail_with = "connection refused — check the host and port";
    auto app = make_app(true);
    settle(*app);
    app->state().status_text.reset();
    update(*app);
    ASSERT_TRUE(app->state().connection.is_offline("me@example.com"));
    auto wake = app->next_wake();
    ASSERT_TRUE(wake);
    EXPECT_LE(*wake, host::Clock::now() + 31s);

    {
        std::lock_guard lock(backend_->mutex);
        backend_->fail_with.clear();
        backend_->inbox = {message(1, false)};
    }
    update(*app, *wake);
    settle(*app);
    EXPECT_FALSE(app->state().connection.is_offline("me@example.com"));
    EXPECT_EQ(app->state().mailbox.messages.size(), 1u);
    app->state().status_text.reset();
    update(*app);
    wake = app->next_wake();
    ASSERT_TRUE(wake);
    EXPECT_GT(*wake, host::Clock::now() + 4min);
}

TEST_F(SyncTest, OpeningMarksReadAndSyncsPreviewingDoesNot) {
    auto app = make_app(true);
    settle(*app);
    MailState& state = app->state();
    add(*app, message(1, false));
    add(*app, message(2, false));
    // Counts the commands of the first sync, so later checks measure only what previewing and
    // opening add.
    const std::size_t before = received().size();

    state.search_query = "something";
    ASSERT_TRUE(state.preview_message(message(2, false).id));
    EXPECT_FALSE(state.mailbox.find(message(2, false).id)->read);
    EXPECT_EQ(state.preview_marker, message(2, false).id);
    // Passes on whatever the preview asked for before the count is taken. Without this step a
    // wrongly queued request might not show.
    app->drain_requests(doc_);
    settle(*app);
    EXPECT_EQ(received().size(), before);

    // Opening changes the read flag in the mailbox and in the document, clears the search and the
    // preview marker, and leads to exactly one SyncFlags command.
    ASSERT_TRUE(state.open_message(doc_, message(1, false).id));
    EXPECT_TRUE(state.mailbox.find(message(1, false).id)->read);
    EXPECT_TRUE(state.search_query.isEmpty());
    EXPECT_FALSE(state.preview_marker);
    EXPECT_EQ(read_of(doc_, message_key(message(1, false).id)), true);
    app->drain_requests(doc_);
    settle(*app);
    ASSERT_EQ(received().size(), before + 1);
    EXPECT_EQ(received().back(), CommandKind::SyncFlags);

    EXPECT_FALSE(state.open_message(doc_, message(42, false).id));  // unknown id
}

TEST_F(SyncTest, WithoutAWorkerEngineRequestsAreDroppedSilently) {
    auto app = make_app(false);
    app->state().mailbox.insert(message(1, false));
    update(*app);
    // With a worker, opening an unread message leads to a flag sync. Here drain_requests has to
    // discard it, leaving no status text and nothing running.
    app->state().open_message(doc_, message(1, false).id);
    app->state().select_folder(doc_, FolderRole::Sent);
    app->drain_requests(doc_);
    EXPECT_FALSE(app->state().status_text);
    EXPECT_FALSE(app->operation_running());
    EXPECT_FALSE(app->state().reader_message);  // Sent is empty: nothing open
}

TEST_F(SyncTest, BulkSelectionRules) {
    auto app = make_app(false);
    MailState& state = app->state();
    add(*app, message(1, false));
    add(*app, message(2, false, FolderRole::Trash));
    // Toggling twice removes the message again, yet bulk mode stays on with an empty selection.
    state.toggle_bulk_selection(message(1, false).id);
    state.toggle_bulk_selection(message(1, false).id);
    EXPECT_TRUE(state.bulk_mode);
    EXPECT_TRUE(state.bulk_selection.empty());

    state.toggle_bulk_selection(message(1, false).id);
    state.toggle_bulk_selection(message(2, false).id);
    // One message is outside Trash: nothing is deleted.
    EXPECT_FALSE(state.apply_bulk(doc_, BulkOperation::DeletePermanently));
    EXPECT_EQ(state.mailbox.messages.size(), 2u);
    // The selection outlives the refused deletion and each later operation, so nothing is selected
    // again between these calls. Trash also counts message 2, which was already there.
    EXPECT_EQ(state.apply_bulk(doc_, BulkOperation::MarkRead), 2u);
    EXPECT_TRUE(state.mailbox.find(message(1, false).id)->read);
    EXPECT_EQ(state.apply_bulk(doc_, BulkOperation::Trash), 2u);
    // The same call was refused above. It passes now because the previous step moved message 1 to
    // Trash as well.
    EXPECT_EQ(state.apply_bulk(doc_, BulkOperation::DeletePermanently), 2u);
    EXPECT_TRUE(state.mailbox.messages.empty());
    EXPECT_TRUE(is_hidden(doc_, message_key(message(1, false).id)));
}
