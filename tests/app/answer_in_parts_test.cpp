// A cached whole folder too large for one update: the window shows its first
// page, looks at what the mail document holds of it on another thread, and
// takes it in a part per update while the person goes on. It must end as
// taking it in at once would: every message listed with the state the
// answer and the document give, a change made meanwhile kept, the events
// after it handled after it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include "app/entry.h"
#include "app/mail_app.h"
#include "host/core/document/persist.h"
#include "store/doc.h"
#include "store/doc_pending.h"

using namespace mail;

namespace {

constexpr const char* kAccount = "me@example.com";
// Three parts and more.
constexpr int kWhole = 50000;
constexpr int kPage = 300;

MailMessage message(int n) {
    MailMessage m;
    m.message_id = QString("<p%1@example.com>").arg(n);
    m.id = account_message_id(kAccount, m.message_id);
    m.account = kAccount;
    m.from = MailAddress::make("Ann", "ann@example.com");
    m.subject = QString("Message %1").arg(n);
    m.date = 1000 + n;
    m.read = n % 3 != 0;
    m.folder = FolderRole::Inbox;
    m.body_loaded = false;
    return m;
}

// The cache's newest page, then its whole folder, then the server out of reach.
class LargeCache : public MailBackend {
  public:
    void handle(EngineCommand command, const EventSender& events) override {
        const auto* fetch = std::get_if<EngineCommand::FetchFolder>(&command.payload);
        // The server is out of reach: a change stays pending.
        if (command.kind() == CommandKind::SyncFlags)
            events.send({EngineEvent::Failed{command.kind(), command.request, "flags",
                                             "connection to imap.example.com timed out"}});
        if (!fetch || fetch->folder != FolderRole::Inbox) return;
        EngineEvent::FolderFetched whole;
        whole.folder = FolderRole::Inbox;
        whole.request = command.request;
        whole.account = kAccount;
        whole.from_cache = true;
        whole.complete = true;
        for (int n = kWhole - 1; n >= 0; --n)
            whole.messages.push_back(message(n));
        EngineEvent::FolderFetched page = whole;
        page.messages.resize(kPage);
        page.complete = false;
        events.send({std::move(page)});
        events.send({std::move(whole)});
        events.send({EngineEvent::Failed{command.kind(), command.request, "fetch",
                                         "connection to imap.example.com timed out"}});
    }
};

class AnswerInPartsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        auto store = host::persist::open(dir_.filePath("doc.sqlite3"));
        ASSERT_TRUE(store) << store.error().toStdString();
        store_ = std::move(store).value();
    }

    MailApp& make_app() {
        StoredConfig config;
        config.email = kAccount;
        config.imap_host = "imap.example.com";
        auto state = std::make_shared<MailState>(
            std::vector<AccountRecord>{new_account_record("account-1", config)}, 0,
            host::ImageStore());
        app_ = std::make_unique<MailApp>(state, spawn_worker(std::make_unique<LargeCache>()),
                                         StateLocation::in_directory(dir_.path()));
        return *app_;
    }
    Document& doc() { return store_->document(); }
    void update() {
        host::UpdateContext context{&doc(), host::Clock::now(), {}};
        app_->sync(context);
    }
    bool holds(int n) { return app_->state().mailbox.contains(message(n).id); }
    // Updates until the window holds the whole folder; how many it took.
    int updates_until_whole() {
        int updates = 0;
        for (; updates < 20000 && !app_->state().connection.offline.contains(kAccount); ++updates) {
            update();
            QThread::msleep(1);
        }
        update();
        return updates;
    }

    QTemporaryDir dir_;
    std::unique_ptr<host::persist::Store> store_;
    std::unique_ptr<MailApp> app_;
};

TEST_F(AnswerInPartsTest, AWholeFolderTakenInPartsEndsAsTakenAtOnceWithAChangeMadeMeanwhile) {
    // A start before wrote the folder's states: this one finds them held.
    {
        std::vector<MailMessage> earlier;
        for (int n = 0; n < kWhole; ++n)
            earlier.push_back(message(n));
        for (const MailMessage& m : earlier)
            (void)mark_present(doc(), message_key(m.id));
        ASSERT_TRUE(record_server_states(doc(), earlier));
    }
    make_app();
    const int newest = kWhole - 1;  // on the first page, unread
    const int older = 3;            // in a later part, unread
    for (int i = 0; i < 5000 && !holds(newest); ++i) {
        update();
        QThread::msleep(1);
    }
    ASSERT_TRUE(holds(newest)) << "the first page never came";
    ASSERT_FALSE(holds(older)) << "the whole folder was taken in with the first page";
    update();  // starts the look at what the document holds of the rest
    // The person reads the newest message while the rest is taken in.
    ASSERT_TRUE(app_->state().set_read(doc(), message(newest).id, true));
    update();
    const bool offline_at_once = app_->state().connection.offline.contains(kAccount);
    EXPECT_GT(updates_until_whole(), 1) << "the folder was taken in by one update";
    EXPECT_FALSE(offline_at_once) << "the failure after the answer overtook it";

    const MailState& state = app_->state();
    ASSERT_EQ(state.mailbox.messages.size(), std::size_t(kWhole));
    std::size_t unread = 0;
    for (int n = 0; n < kWhole; ++n) {
        const MailMessage* m = state.mailbox.find(message(n).id);
        ASSERT_TRUE(m) << n;
        const bool read = n == newest ? true : message(n).read;
        ASSERT_EQ(m->read, read) << n;
        unread += read ? 0 : 1;
    }
    EXPECT_EQ(state.folder_unread(FolderRole::Inbox), unread) << "the count is not the folder's";
    EXPECT_TRUE(state.connection.counts_known(kAccount, FolderRole::Inbox));
    EXPECT_EQ(state.grouping(FolderRole::Inbox).entries.size(), std::size_t(kWhole));
    const auto pending = pending_of(doc(), message_key(message(newest).id));
    ASSERT_TRUE(pending) << "the change made meanwhile lost its pending mark";
    EXPECT_EQ(pending->asked.read, true);
}

}  // namespace
