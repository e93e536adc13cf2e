// New mail announced on the desktop, against a notification server the test
// plays on a session bus of its own: which fetches raise a notification, the
// texts it carries, replacing our previous one, opening the message on a
// click, and a desktop without the service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <mutex>

#include "app/desktop/new_mail_notifier.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "store/doc.h"

using namespace mail;

namespace {

// Plays org.freedesktop.Notifications: records each Notify and hands out ids.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    // Holds the arguments of one Notify call in the order the slot's brace initialiser lists them,
    // so the two must change together. The last argument, an int, is not kept.
    struct Call {
        QString app_name;
        uint replaces_id = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    std::vector<Call> calls;
    // Raised before it is handed out, so the first new notification gets 42, and afterwards this
    // still equals the id last given. The tests read it as the id of our notification.
    uint next_id = 41;

  public Q_SLOTS:
    // The parameter types make up the D-Bus signature that callers must match (a QVariantMap
    // travels as a{sv}), so the unnamed int has to stay even though nothing reads it.
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int) {
        calls.push_back({app_name, replaces_id, app_icon, summary, body, actions, hints});
        // A replacement keeps its id and leaves the counter alone: a call replacing 42 is answered
        // with 42, and next_id stays 42.
        return replaces_id != 0 ? replaces_id : ++next_id;
    }
};

// The id comes from the number alone, so message(3) built twice is the same mail to the app. The
// date grows with the number, which makes message(9) newer than message(8) wherever they stand in
// a list.
MailMessage message(int n, bool read = false, FolderRole folder = FolderRole::Inbox) {
    MailMessage m;
    m.message_id = QString("<nm%1@example.com>").arg(n);
    m.id = stable_message_id(m.message_id);
    m.from = MailAddress::make("Ann Example", "ann@example.com");
    m.subject = QString("Message %1").arg(n);
    m.date = 1000 + n;
    m.read = read;
    m.folder = folder;
    return m;
}

// Answers every inbox fetch with the current inbox script.
class InboxBackend : public MailBackend {
  public:
    // Held by both the fixture and the backend, so a test can change what the next fetch finds
    // after the backend has been handed over. The mutex covers both lists.
    struct Shared {
        std::mutex mutex;
        std::vector<MailMessage> inbox;
        std::vector<MailMessage> archive;
    };
    explicit InboxBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void handle(EngineCommand command, const EventSender& events) override {
        std::lock_guard lock(shared_->mutex);
        if (command.kind() == CommandKind::Connect)
            events.send({EngineEvent::Connected{command.request, "me@example.com"}});
        // Connect also leaves here, after its event. Other kinds get no answer, and std::get below
        // would throw if the payload were not a FetchFolder.
        if (command.kind() != CommandKind::FetchFolder) return;
        const FolderRole folder = std::get<EngineCommand::FetchFolder>(command.payload).folder;
        // Any folder other than the inbox is answered with the archive list.
        events.send(
            folder_fetched(folder, command.request, "me@example.com",
                           folder == FolderRole::Inbox ? shared_->inbox : shared_->archive));
    }

  private:
    std::shared_ptr<Shared> shared_;
};

// Used for the account record as well as for each fetch command, so both describe the same
// account. The address is also the one the backend puts in its events.
StoredConfig config() {
    StoredConfig c;
    c.email = "me@example.com";
    c.imap_host = "imap.example.com";
    c.smtp_host = "smtp.example.com";
    return c;
}

class NewMailNotifierTest : public ::testing::Test {
  protected:
    // A skip here bypasses the test body, but TearDown still runs, with no server started.
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus; run under dbus-run-session";
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    }
    void TearDown() override {
        // Empty when the test was skipped or never called start_server.
        if (server_bus_) {
            server_bus_->unregisterService(kNotificationsService);
            // connectToBus returns an existing connection when the name is already in use, so the
            // name is given up here for the next test to connect afresh.
            QDBusConnection::disconnectFromBus("fake-notifications");
        }
    }

    // A second connection, so the server is a peer on the bus.
    void start_server() {
        server_bus_.emplace(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notifications"));
        // The object goes up before the service name, so a caller that finds the name also finds
        // something to answer it.
        ASSERT_TRUE(server_bus_->registerObject(kNotificationsPath, &server_,
                                                QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server_bus_->registerService(kNotificationsService));
    }

    // A window whose first inbox fetch (made on the first update) finds `inbox`.
    MailApp& start_app(std::vector<MailMessage> inbox) {
        // Must come before the app exists, since its first update already asks for the inbox.
        set_inbox(std::move(inbox));
        auto state = std::make_shared<MailState>(
            std::vector<AccountRecord>{new_account_record("account-1", config())}, 0,
            host::ImageStore());
        app_ =
            std::make_unique<MailApp>(state, spawn_worker(std::make_unique<InboxBackend>(backend_)),
                                      StateLocation::in_directory(dir_.path()));
        // Attached before the first update, so the notifier is present for the initial fetch too.
        // Both callbacks read the fixture when called, so a test can change window_active_ between
        // fetches.
        notifier_ = &start_new_mail_notifier(
            *app_, [this] { ++raised_; }, [this] { return window_active_; });
        settle();
        return *app_;
    }

    void set_inbox(std::vector<MailMessage> inbox) {
        std::lock_guard lock(backend_->mutex);
        backend_->inbox = std::move(inbox);
    }

    void fetch(FolderRole folder, std::vector<MailMessage> messages) {
        {
            // The lock ends with this block, before the command is sent, because the backend takes
            // the same mutex to answer. The list is replaced whole, so callers must repeat the
            // older mail they want kept.
            std::lock_guard lock(backend_->mutex);
            (folder == FolderRole::Inbox ? backend_->inbox : backend_->archive) =
                std::move(messages);
        }
        ASSERT_TRUE(app_->send_engine_command(fetch_command(config(), folder)));
        settle();
    }

    // Updates until the engine is done, then lets the bus deliver.
    void settle() {
        // At least two updates run, because an empty request list after the first pass does not
        // end the loop. The bound is 2500 passes of 2 ms, a little over five seconds.
        for (int i = 0; i < 2500; ++i) {
            host::UpdateContext context{doc_.get(), host::Clock::now(), {}};
            app_->sync(context);
            if (i > 0 && app_->pending_requests().empty()) break;
            QThread::msleep(2);
        }
        pump(100);
    }

    // Runs for the full time even if nothing arrives, which is what a check for no notification
    // needs. wait_for_calls returns as soon as it has enough.
    void pump(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Waits (bounded) until the server has seen `n` Notify calls.
    void wait_for_calls(std::size_t n) {
        // Running out of time is not reported here; the caller's check on the number of calls
        // shows it.
        QElapsedTimer timer;
        timer.start();
        while (server_.calls.size() < n && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Needs start_server first, as the signal leaves from the server's connection. The pump
    // delivers it, and the update afterwards lets the app act on it before the test looks at the
    // state.
    void click(uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(
            kNotificationsPath, "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << action;
        ASSERT_TRUE(server_bus_->send(signal));
        pump(300);
        host::UpdateContext context{doc_.get(), host::Clock::now(), {}};
        app_->sync(context);
    }

    QTemporaryDir dir_;
    std::shared_ptr<InboxBackend::Shared> backend_ = std::make_shared<InboxBackend::Shared>();
    std::unique_ptr<host::crdt::Document> doc_ = std::make_unique<host::crdt::Document>();
    std::unique_ptr<MailApp> app_;
    NewMailNotifier* notifier_ = nullptr;
    bool window_active_ = false;
    int raised_ = 0;
    FakeNotifications server_;
    std::optional<QDBusConnection> server_bus_;
};

TEST_F(NewMailNotifierTest, FreshStartAnnouncesNoneOfTheInbox) {
    start_server();
    start_app({message(1), message(2)});
    fetch(FolderRole::Inbox, {message(1), message(2)});
    pump(200);
    EXPECT_TRUE(server_.calls.empty());
}

TEST_F(NewMailNotifierTest, NewUnreadInboxMailRaisesOneNotificationWithItsTexts) {
    MailMessage markup = message(5);
    markup.subject = "<b>Rates</b> & fees";
    MailMessage nameless = message(6);
    nameless.from = MailAddress::make("", "bob@example.org");
    MailMessage blank = message(7);
    blank.subject = "  ";
    struct Case {
        const char* name;
        std::vector<MailMessage> arrived;
        QString summary;
        QString body;
    };
    // In the case with several messages the dates are 1004, 1009 and 1008, so the newest is
    // neither first nor last and cannot be picked by position.
    const std::vector<Case> cases = {
        {"one message", {message(3)}, "Ann Example", "Message 3"},
        {"several at once name the newest",
         {message(4), message(9), message(8)},
         "3 new messages",
         "Ann Example: Message 9"},
        {"markup in the subject is shown as text",
         {markup},
         "Ann Example",
         "&lt;b&gt;Rates&lt;/b&gt; &amp; fees"},
        {"a sender without a name shows the address", {nameless}, "bob@example.org", "Message 6"},
        {"a blank subject", {blank}, "Ann Example", "(no subject)"},
    };
    start_server();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.calls.clear();
        // The old app goes before the document it was updated with is replaced, and each case
        // starts with no memory of the last one.
        app_.reset();
        doc_ = std::make_unique<host::crdt::Document>();
        start_app({message(1)});
        std::vector<MailMessage> inbox = {message(1)};
        inbox.insert(inbox.end(), c.arrived.begin(), c.arrived.end());
        fetch(FolderRole::Inbox, inbox);
        wait_for_calls(1);
        // Leaves time for a surplus second notification to show up before the count is checked.
        pump(100);
        ASSERT_EQ(server_.calls.size(), 1u);
        const auto& call = server_.calls.front();
        EXPECT_EQ(call.app_name, "Mail");
        EXPECT_EQ(call.icon, "net.mailclient.Mail");
        EXPECT_EQ(call.summary, c.summary);
        EXPECT_EQ(call.body, c.body);
        EXPECT_TRUE(call.actions.contains("default"));
        // A fresh app has no earlier notification, so zero also shows that no id leaked from the
        // previous case.
        EXPECT_EQ(call.replaces_id, 0u);
    }
}

// Each case fetches something that is not news, then one new message: only
// that message's notification may reach the server.
TEST_F(NewMailNotifierTest, MailThatIsNotNewsRaisesNothing) {
    struct Case {
        const char* name;
        FolderRole fetched;
        MailMessage arrived;
        FolderRole in_view;
        bool active;
    };
    // The first three cases keep the window inactive, so only the mail itself can explain the
    // silence. The last has news, held back by the view and the active window together.
    const std::vector<Case> cases = {
        {"a read message", FolderRole::Inbox, message(3, true), FolderRole::Archive, false},
        {"unread mail in another folder", FolderRole::Archive,
         message(3, false, FolderRole::Archive), FolderRole::Inbox, false},
        {"a message seen before", FolderRole::Inbox, message(1), FolderRole::Archive, false},
        {"the inbox in view in the active window", FolderRole::Inbox, message(3), FolderRole::Inbox,
         true},
    };
    start_server();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.calls.clear();
        app_.reset();
        doc_ = std::make_unique<host::crdt::Document>();
        window_active_ = c.active;
        MailApp& app = start_app({message(1)});
        // Set after start_app, so it affects the fetches below and not the initial one.
        app.state().folder = c.in_view;
        std::vector<MailMessage> fetched = {c.arrived};
        if (c.fetched == FolderRole::Inbox) fetched.insert(fetched.begin(), message(1));
        fetch(c.fetched, fetched);
        // Cleared only once the first fetch has settled, so that fetch is judged with the case's
        // own value while message 20 can be announced in every case.
        window_active_ = false;
        fetch(FolderRole::Inbox, {message(1), c.arrived, message(20)});
        wait_for_calls(1);
        pump(100);
        EXPECT_EQ(server_.calls.size(), 1u);
        if (!server_.calls.empty()) {
            // If the earlier arrival were counted as new here, the text would take the form for
            // several messages, "Ann Example: Message 20", and this would fail.
            EXPECT_EQ(server_.calls.back().body, "Message 20");
        }
    }
}

TEST_F(NewMailNotifierTest, InboxInViewOfAnInactiveWindowStillAnnounces) {
    start_server();
    MailApp& app = start_app({message(1)});
    app.state().folder = FolderRole::Inbox;
    window_active_ = false;
    fetch(FolderRole::Inbox, {message(1), message(2)});
    wait_for_calls(1);
    EXPECT_EQ(server_.calls.size(), 1u);
}

TEST_F(NewMailNotifierTest, NextNotificationReplacesOurPreviousOne) {
    start_server();
    start_app({message(1)});
    fetch(FolderRole::Inbox, {message(1), message(2)});
    wait_for_calls(1);
    pump(300);  // Notify's answer, our id, comes back
    fetch(FolderRole::Inbox, {message(1), message(2), message(3)});
    wait_for_calls(2);
    ASSERT_EQ(server_.calls.size(), 2u);
    // The first call was given 42 and the replacement does not advance the counter, so both sides
    // are 42.
    EXPECT_EQ(server_.calls[1].replaces_id, server_.next_id);
    // Message 2 was announced before and is not counted again, so the text is that of a single
    // message.
    EXPECT_EQ(server_.calls[1].body, "Message 3");
}

TEST_F(NewMailNotifierTest, ClickingTheNotificationOpensTheMessage) {
    start_server();
    MailApp& app = start_app({message(1)});
    // Starts away from the inbox, so the change of folder after the right click can be seen.
    app.state().folder = FolderRole::Archive;
    fetch(FolderRole::Inbox, {message(1), message(2)});
    wait_for_calls(1);
    pump(300);  // and so does our id
    const uint ours = server_.next_id;

    // Someone else's notification, or another action of ours, opens nothing.
    click(ours + 1, "default");
    click(ours, "dismiss");
    EXPECT_EQ(raised_, 0);
    EXPECT_EQ(app.state().folder, FolderRole::Archive);

    click(ours, "default");
    EXPECT_EQ(raised_, 1);
    EXPECT_EQ(app.state().folder, FolderRole::Inbox);
    EXPECT_EQ(app.state().reader_message, message(2).id);
}

TEST_F(NewMailNotifierTest, DesktopWithoutTheServiceIsHarmless) {
    MailApp& app = start_app({message(1)});
    fetch(FolderRole::Inbox, {message(1), message(2)});
    pump(300);
    fetch(FolderRole::Inbox, {message(1), message(2), message(3)});
    pump(300);
    // The count is the whole fetched inbox, not the one new message, and it shows that the missing
    // service left no error in the status line.
    EXPECT_EQ(app.state().status_text, std::optional<QString>("Synced 3 messages"));
    EXPECT_TRUE(app.state().mailbox.contains(message(3).id));
}

}  // namespace

#include "new_mail_notifier_test.moc"
