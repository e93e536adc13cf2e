// The window over the engine's two answers to a folder fetch (the cache's,
// then the server's), the offline state, and bodies fetched when opened,
// against a backend that plays a cache and a server that may be out of reach.
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "app/entry.h"
#include "app/folder_answers.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "host/ui/canvas.h"
#include "host/ui/window.h"
#include "store/doc.h"
#include "views/draw.h"

using namespace mail;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAccount = "me@example.com";
constexpr const char* kOffline = "Offline — showing mail saved on this computer";
constexpr const char* kUnreachable = "connection to imap.example.com timed out";

MailMessage message(int n, FolderRole folder = FolderRole::Inbox, bool read = true) {
    MailMessage m;
    m.message_id = QString("<a%1@example.com>").arg(n);
    m.id = account_message_id(kAccount, m.message_id);
    m.account = kAccount;
    m.from = MailAddress::make("Ann", "ann@example.com");
    m.subject = QString("Message %1").arg(n);
    m.body = QString("Body of message %1").arg(n);
    m.date = 1000 + n;
    m.read = read;
    m.folder = folder;
    return m;
}

MailMessage headers_only(int n) {
    MailMessage m = message(n);
    m.body.clear();
    m.body_loaded = false;
    return m;
}

// Plays the engine: every fetch is answered from `cached` first, then by the
// server (`server`), or fails as an unreachable server would when it is none.
class CacheAndServer : public MailBackend {
  public:
    struct Shared {
        std::mutex mutex;
        std::vector<EngineCommand> received;
        std::vector<MailMessage> cached;
        std::optional<std::int64_t> cached_synced_at;
        std::optional<std::vector<MailMessage>> server;  // none: out of reach
        QString failure = kUnreachable;
        std::map<MessageId, MailMessage> bodies;  // what OpenBody finds on the server
        // While set, a fetch waits before it answers, as one under way on a
        // slow server does while the person goes on.
        std::atomic<bool> hold_fetch{false};
        std::atomic<bool> fetch_waiting{false};
        // When set, the cache first answers with this many of its messages as
        // a partial page, as the engine does for a large folder.
        std::size_t cached_first_page = 0;
        std::atomic<int> fetches_answered{0};
    };
    explicit CacheAndServer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void handle(EngineCommand command, const EventSender& events) override {
        if (command.kind() == CommandKind::FetchFolder && shared_->hold_fetch) {
            shared_->fetch_waiting = true;
            while (shared_->hold_fetch)
                QThread::msleep(1);
        }
        std::lock_guard lock(shared_->mutex);
        shared_->received.push_back(command);
        const RequestId id = command.request;
        if (command.kind() == CommandKind::Connect) {
            // What the cache last counted in Sent, which this run never lists.
            events.send({EngineEvent::FoldersListed{
                id, kAccount, {"INBOX", "Sent"}, {}, {{FolderRole::Sent, 4}}, {}}});
        }
        if (auto* fetch = std::get_if<EngineCommand::FetchFolder>(&command.payload)) {
            if (shared_->cached_first_page > 0) {
                auto page = answer(*fetch, id, shared_->cached, true, shared_->cached_synced_at);
                page.messages.resize(std::min(page.messages.size(), shared_->cached_first_page));
                page.complete = false;
                events.send({std::move(page)});
            }
            events.send({answer(*fetch, id, shared_->cached, true, shared_->cached_synced_at)});
            ++shared_->fetches_answered;
            if (!shared_->server) {
                events.send({EngineEvent::Failed{command.kind(), id, "fetch", shared_->failure}});
                return;
            }
            events.send({answer(*fetch, id, *shared_->server, false, current_minutes())});
        } else if (auto* open = std::get_if<EngineCommand::OpenBody>(&command.payload)) {
            auto body = shared_->bodies.find(open->message.id);
            if (!shared_->server || body == shared_->bodies.end()) {
                const QString why =
                    shared_->server ? QString("the server has no such message") : shared_->failure;
                events.send({EngineEvent::Failed{command.kind(), id, "open", why}});
                return;
            }
            events.send({EngineEvent::BodyLoaded{id, body->second}});
        }
    }

  private:
    static EngineEvent::FolderFetched answer(const EngineCommand::FetchFolder& fetch, RequestId id,
                                             const std::vector<MailMessage>& all, bool from_cache,
                                             std::optional<std::int64_t> synced_at) {
        EngineEvent::FolderFetched fetched;
        fetched.folder = fetch.folder;
        fetched.mailbox = fetch.mailbox;
        fetched.request = id;
        fetched.account = kAccount;
        for (const MailMessage& m : all)
            if (m.folder == fetch.folder && m.folder_name == fetch.mailbox)
                fetched.messages.push_back(m);
        fetched.from_cache = from_cache;
        fetched.complete = true;
        fetched.synced_at = synced_at;
        return fetched;
    }
    std::shared_ptr<Shared> shared_;
};

class FolderAnswersTest : public ::testing::Test {
  protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8()); }

    MailApp& make_app(bool with_worker = true) {
        StoredConfig config;
        config.email = kAccount;
        config.imap_host = "imap.example.com";
        auto state = std::make_shared<MailState>(
            std::vector<AccountRecord>{new_account_record("account-1", config)}, 0,
            host::ImageStore());
        std::optional<EngineHandle> worker;
        if (with_worker) worker.emplace(spawn_worker(std::make_unique<CacheAndServer>(engine_)));
        app_ = std::make_unique<MailApp>(state, std::move(worker),
                                         StateLocation::in_directory(dir_.path()));
        app_->set_new_mail_handler(
            [this](const NewMailNotice& notice) { notices_.push_back(notice); });
        return *app_;
    }

    void update(host::Clock::time_point now = host::Clock::now()) {
        host::UpdateContext context{&doc_, now, {}};
        app_->sync(context);
    }

    // Updates until nothing is pending, as the host does while asked to.
    void settle() {
        for (int i = 0; i < 2500; ++i) {
            update();
            if (app_->pending_requests().empty()) break;
            QThread::msleep(2);
        }
        update();
        ASSERT_TRUE(app_->pending_requests().empty()) << "the engine did not finish";
    }

    void refresh() {
        ASSERT_TRUE(app_->refresh_current_folder());
        settle();
    }

    QStringList frame_texts(host::Clock::time_point now = host::Clock::now()) {
        update(now);
        app_->apply_layout(QRectF(0, 0, 1280, 800));
        host::RecordingCanvas canvas;
        app_->draw(canvas, host::Theme::dark());
        return canvas.texts();
    }

    std::vector<EngineCommand> received(CommandKind kind) {
        std::lock_guard lock(engine_->mutex);
        std::vector<EngineCommand> out;
        for (const EngineCommand& c : engine_->received)
            if (c.kind() == kind) out.push_back(c);
        return out;
    }
    // The OpenBody commands for one message.
    std::vector<EngineCommand> bodies_asked(const MessageId& id) {
        std::vector<EngineCommand> out;
        for (const EngineCommand& c : received(CommandKind::OpenBody))
            if (std::get<EngineCommand::OpenBody>(c.payload).message.id == id) out.push_back(c);
        return out;
    }

    template <class F>
    void script(F&& change) {
        std::lock_guard lock(engine_->mutex);
        change(*engine_);
    }

    bool holds(int n) { return app_->state().mailbox.contains(message(n).id); }

    QTemporaryDir dir_;
    std::shared_ptr<CacheAndServer::Shared> engine_ = std::make_shared<CacheAndServer::Shared>();
    host::crdt::Document doc_;
    std::unique_ptr<MailApp> app_;
    std::vector<NewMailNotice> notices_;
};

host::PointerEvent wheel(QPointF at, qreal dy) {
    host::PointerEvent event;
    event.kind = host::PointerEvent::Kind::Scroll;
    event.position = at;
    event.scroll = QPointF(0, dy);
    return event;
}

std::int64_t today_at(int hour, int minute) {
    return day_of(current_minutes()) * 1440 + hour * 60 + minute;
}

}  // namespace

TEST_F(FolderAnswersTest, AStartShowsTheCachedRowsAndTheServerAnswerDropsWhatVanished) {
    script([](auto& e) { e.cached = {message(1), message(2), message(3)}; });
    make_app();
    settle();  // the server is out of reach: only the cache answered
    EXPECT_TRUE(holds(1) && holds(2) && holds(3));
    ASSERT_TRUE(app_->state().open_message(doc_, message(3).id));
    update();

    // Back online: 2 was expunged on the server, 4 arrived.
    script([](auto& e) { e.server = std::vector{message(1), message(3), message(4)}; });
    refresh();
    EXPECT_TRUE(holds(1) && holds(3) && holds(4));
    EXPECT_FALSE(holds(2)) << "a complete answer keeps a message the server no longer has";
    EXPECT_EQ(app_->state().reader_message, message(3).id) << "the open message was replaced";
    // The whole folder came, but only 4 is new.
    EXPECT_EQ(app_->state().status_text, QString("1 new message"));
}

// The first page of a large cached folder is drawn before the rest is taken
// in; being partial, it drops nothing, and the complete answer after it still
// drops what vanished and keeps everything it lists.
TEST_F(FolderAnswersTest, ACachedFirstPageShowsFirstAndDropsNothingTheCompleteAnswerKeeps) {
    script([](auto& e) { e.server = std::vector{message(1), message(2), message(3)}; });
    make_app();
    settle();
    ASSERT_TRUE(holds(1) && holds(2) && holds(3));

    // Offline now; the cache lists 4 (newest) first, and 2 has gone from it.
    script([](auto& e) {
        e.server.reset();
        e.cached = {message(4), message(3), message(1)};
        e.cached_first_page = 1;
    });
    const int answered = engine_->fetches_answered;
    ASSERT_TRUE(app_->refresh_current_folder());
    for (int i = 0; i < 5000 && engine_->fetches_answered == answered; ++i)
        QThread::msleep(1);
    QThread::msleep(50);  // the failure and Finished follow the answers
    update();             // both answers are queued: only the page is applied
    EXPECT_TRUE(holds(4)) << "the first page was not applied";
    EXPECT_TRUE(holds(2)) << "a partial page dropped a message";
    EXPECT_TRUE(holds(1) && holds(3));
    settle();
    EXPECT_TRUE(holds(4) && holds(3) && holds(1)) << "the complete answer lost a listed message";
    EXPECT_FALSE(holds(2)) << "the complete answer after a page kept what vanished";
}

// A folder not listed since the start shows no count: the few of its messages
// the window happens to hold (a copy sent from here) are not the folder.
TEST_F(FolderAnswersTest, OnlyFoldersListedWholeAreCounted) {
    const ConnectionState before;
    EXPECT_TRUE(before.counts_known(kAccount, FolderRole::Sent)) << "nothing listed: all counted";
    script([](auto& e) { e.cached = {message(1)}; });
    make_app();
    settle();
    const ConnectionState& now = app_->state().connection;
    const struct {
        const char* account;
        FolderRole role;
        bool known;
    } cases[] = {
        {kAccount, FolderRole::Inbox, true},           {kAccount, FolderRole::Sent, false},
        {kAccount, FolderRole::Trash, false},          {kAccount, FolderRole::Starred, true},
        {"other@example.com", FolderRole::Sent, true},  // nothing listed for it yet
    };
    for (const auto& c : cases)
        EXPECT_EQ(now.counts_known(c.account, c.role), c.known)
            << c.account << " " << folder_role_word(c.role).toStdString();
    // Sent shows what the cache last counted there instead.
    EXPECT_EQ(now.unread_in_cache(kAccount, FolderRole::Sent), 4);
    EXPECT_FALSE(now.unread_in_cache(kAccount, FolderRole::Trash));
}

TEST_F(FolderAnswersTest, MailArrivingAboveMovesNoRowOfAListScrolledDown) {
    std::vector<MailMessage> folder;
    for (int n = 1; n <= 40; ++n)
        folder.push_back(message(n));
    script([&](auto& e) {
        e.cached = folder;
        e.server = folder;
    });
    make_app();
    settle();
    frame_texts();
    auto& list = dynamic_cast<Pane&>(app_->shell().list());
    const QPointF over_rows = list.list_row_area().center();
    const qreal row_h = list.row_metrics().row_h;
    list.handle_event(wheel(over_rows, -5 * row_h));
    frame_texts();
    const qreal scrolled = list.list_scroll();
    ASSERT_GT(scrolled, 4 * row_h);
    const auto open = app_->state().reader_message;

    script([](auto& e) { e.server->push_back(message(41)); });
    refresh();
    frame_texts();
    EXPECT_DOUBLE_EQ(list.list_scroll(), scrolled + row_h) << "the rows in view moved";
    EXPECT_EQ(app_->state().reader_message, open);
}

TEST_F(FolderAnswersTest, ACompleteAnswerKeepsAMessageMovedThereLocallyAndOtherAccountsMail) {
    script([](auto& e) { e.server = std::vector{message(1), message(2)}; });
    make_app();
    settle();
    MailMessage elsewhere = message(9);
    elsewhere.account = "other@example.com";
    elsewhere.id = account_message_id(elsewhere.account, elsewhere.message_id);
    (void)record_server_state(doc_, elsewhere);
    app_->state().mailbox.insert(elsewhere);

    // The person archives 1; the server has not done it yet, so its Archive
    // is still empty and its INBOX still lists 1.
    ASSERT_TRUE(app_->state().move_message(doc_, message(1).id, FolderRole::Archive));
    app_->state().select_folder(doc_, FolderRole::Archive);
    settle();
    ASSERT_TRUE(holds(1)) << "the archived message vanished before its move reached the server";
    EXPECT_EQ(app_->state().mailbox.find(message(1).id)->folder, FolderRole::Archive);

    // The move reached the server, and 2 was deleted there by another client.
    script([](auto& e) { e.server = std::vector{message(1, FolderRole::Archive)}; });
    app_->state().select_folder(doc_, FolderRole::Inbox);
    settle();
    EXPECT_FALSE(holds(2));
    EXPECT_TRUE(holds(1));
    EXPECT_EQ(app_->state().mailbox.find(message(1).id)->folder, FolderRole::Archive);
    EXPECT_TRUE(app_->state().mailbox.contains(elsewhere.id)) << "another account's mail went";
}

TEST_F(FolderAnswersTest, OfflineShowsTheSavedMailWithItsLastSyncUntilTheServerAnswers) {
    script([](auto& e) {
        e.cached = {message(1), message(2)};
        e.cached_synced_at = today_at(14, 2);
    });
    make_app();
    settle();
    EXPECT_TRUE(app_->state().connection.is_offline(kAccount));
    QStringList texts = frame_texts();
    EXPECT_TRUE(texts.contains(kOffline)) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Last synced 14:02"));
    EXPECT_TRUE(texts.contains("Message 2"));
    EXPECT_FALSE(texts.contains("No messages in this folder"));

    // It lasts: the status line goes after 3.5 seconds, the offline note stays.
    texts = frame_texts(host::Clock::now() + 10s);
    texts = frame_texts(host::Clock::now() + 20s);
    EXPECT_FALSE(app_->state().status_text);
    EXPECT_TRUE(texts.contains(kOffline));

    script([](auto& e) { e.server = std::vector{message(1), message(2)}; });
    refresh();
    EXPECT_FALSE(app_->state().connection.is_offline(kAccount));
    texts = frame_texts();
    EXPECT_FALSE(texts.contains(kOffline));
    EXPECT_FALSE(texts.contains("Last synced 14:02"));
}

TEST_F(FolderAnswersTest, OfflineWithNothingSavedSaysMailIsOffline) {
    make_app();
    settle();
    const QStringList texts = frame_texts();
    EXPECT_TRUE(texts.contains("Mail is offline")) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains("Your inbox is ready"));
    EXPECT_FALSE(texts.contains(kOffline));
}

TEST_F(FolderAnswersTest, ARefusedPasswordIsNotOffline) {
    script([](auto& e) {
        e.cached = {message(1)};
        e.failure = "the server refused the password for me@example.com";
    });
    make_app();
    settle();
    EXPECT_FALSE(app_->state().connection.is_offline(kAccount));
    EXPECT_FALSE(frame_texts().contains(kOffline));
}

TEST_F(FolderAnswersTest, AnUncachedBodyIsFetchedOnceWhenOpenedAndKeepsTheDocumentsState) {
    MailMessage whole = message(1, FolderRole::Inbox, false);
    whole.body = "The whole text, fetched on opening.";
    whole.html_body = "<p>The whole text, fetched on opening.</p>";
    whole.attachments.push_back({"plan.pdf", "application/pdf", "PDF", {}, 3, true});
    script([&](auto& e) {
        MailMessage unread = headers_only(1);
        unread.read = false;
        e.cached = {unread, headers_only(2)};
        e.server = e.cached;
        e.bodies[whole.id] = whole;
    });
    make_app();
    settle();
    ASSERT_TRUE(app_->state().toggle_star(doc_, message(1).id));
    ASSERT_TRUE(app_->state().open_message(doc_, message(1).id));
    for (int i = 0; i < 5; ++i)
        frame_texts();
    settle();
    for (int i = 0; i < 5; ++i)
        frame_texts();

    const auto asked = bodies_asked(whole.id);
    ASSERT_EQ(asked.size(), 1u) << "the body is asked for once, not per frame";
    EXPECT_EQ(asked[0].settings->email, kAccount);
    const MailMessage& held = *app_->state().mailbox.find(whole.id);
    EXPECT_TRUE(held.body_loaded);
    EXPECT_EQ(held.body, whole.body);
    EXPECT_EQ(held.html_body, whole.html_body);
    ASSERT_EQ(held.attachments.size(), 1u);
    EXPECT_TRUE(held.read) << "the body answer undid the read mark";
    EXPECT_TRUE(held.starred) << "the body answer undid the star";
    const QStringList texts = frame_texts();
    EXPECT_EQ(texts.filter("plan.pdf").size(), 1) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("The whole text, fetched on opening."));

    // A later headers-only answer keeps the body.
    refresh();
    EXPECT_EQ(app_->state().mailbox.find(whole.id)->body, whole.body);
    EXPECT_EQ(bodies_asked(whole.id).size(), 1u);
}

TEST_F(FolderAnswersTest, ABodyNotFetchedOfflineSaysSoAndLoadsWhenTheServerIsBack) {
    MailMessage whole = message(1);
    whole.body = "Now it is here.";
    script([&](auto& e) {
        e.cached = {headers_only(1)};
        e.bodies[whole.id] = whole;
    });
    make_app();
    settle();
    ASSERT_TRUE(app_->state().preview_message(message(1).id));
    settle();
    QStringList texts = frame_texts();
    EXPECT_TRUE(texts.contains("This message hasn't been downloaded yet"))
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("It will open when Mail is back online."));
    settle();
    EXPECT_EQ(bodies_asked(whole.id).size(), 1u);
    // The reader says it; a toast about the failed fetch would only repeat it.
    const auto& status = app_->state().status_text;
    EXPECT_FALSE(status && status->startsWith("open:")) << status->toStdString();

    script([](auto& e) { e.server = e.cached; });
    refresh();
    settle();
    EXPECT_EQ(bodies_asked(whole.id).size(), 2u) << "no retry once back online";
    texts = frame_texts();
    EXPECT_TRUE(texts.contains("Now it is here.")) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains("This message hasn't been downloaded yet"));
}

TEST_F(FolderAnswersTest, TheReaderShowsAMessageWithoutItsBodyAsLoading) {
    make_app(false);
    (void)record_server_state(doc_, headers_only(1));
    app_->state().mailbox.insert(headers_only(1));
    ASSERT_TRUE(app_->state().open_message(doc_, message(1).id));
    const QStringList texts = frame_texts();
    EXPECT_TRUE(texts.contains("Loading message…")) << texts.join(" | ").toStdString();
}

// A server folder's last sync was not kept, so offline its note had no time.
TEST_F(FolderAnswersTest, AnOfflineServerFolderShowsWhenItLastSynced) {
    MailMessage filed = message(3, FolderRole::Other);
    filed.folder_name = "Projects";
    script([&](auto& e) {
        e.cached = {message(1), filed};
        e.cached_synced_at = today_at(9, 41);
    });
    make_app();
    settle();
    ServerMailbox projects;
    projects.name = "Projects";
    projects.path = {"Projects"};
    app_->state().server_mailboxes.insert(kAccount, {projects});
    script([](auto& e) { e.cached_synced_at = today_at(14, 2); });
    ASSERT_TRUE(app_->state().select_server_folder(doc_, 0, "Projects"));
    settle();
    const QStringList texts = frame_texts();
    EXPECT_TRUE(texts.contains(kOffline)) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Last synced 14:02")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Message 3"));
}

TEST_F(FolderAnswersTest, MailFromTheCacheRaisesNoNotification) {
    script([](auto& e) {
        e.cached = {message(1, FolderRole::Inbox, false)};
        e.server = e.cached;
    });
    make_app();
    settle();  // the first inbox answer after a start is never news
    // Unread mail only the cache answer brings, then one the server brings.
    script([](auto& e) {
        e.cached.push_back(message(2, FolderRole::Inbox, false));
        e.server = e.cached;
        e.server->push_back(message(3, FolderRole::Inbox, false));
    });
    refresh();
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].count, 1);
    EXPECT_EQ(notices_[0].newest, message(3).id);
}

TEST(FolderAnswerTexts, LastSyncedSaysTheTimeTheDayOrTheDate) {
    const std::int64_t now = today_at(16, 30);
    const std::int64_t day = 1440;
    EXPECT_EQ(last_synced_text(now, today_at(14, 2)), "Last synced 14:02");
    EXPECT_EQ(last_synced_text(now, today_at(9, 5) - day), "Last synced yesterday 09:05");
    const QString weekday = list_date(now, today_at(9, 15) - 4 * day);
    EXPECT_EQ(last_synced_text(now, today_at(9, 15) - 4 * day),
              "Last synced " + weekday + " 09:15");
    EXPECT_EQ(last_synced_text(now, today_at(9, 15) - 30 * day),
              "Last synced " + full_date(today_at(9, 15) - 30 * day));
}

TEST(FolderAnswerTexts, OnlyAServerOutOfReachCountsAsOffline) {
    const std::pair<const char*, bool> cases[] = {
        {"connection to imap.example.com timed out", true},
        {"Connection refused", true},
        {"DNS lookup failed: Name or service not known", true},
        {"Network is unreachable", true},
        {"the server closed the connection: Remote host closed", true},
        {"Cannot refresh Inbox for me@example.com while IMAP is offline", true},
        {"the server refused the password", false},
        {"LOGIN failed", false},
        {"the certificate of imap.example.com is not trusted", false},
    };
    for (const auto& [text, offline] : cases)
        EXPECT_EQ(is_unreachable(text), offline) << text;
    EXPECT_FALSE(talks_to_imap(CommandKind::SendMessage));
    EXPECT_TRUE(talks_to_imap(CommandKind::OpenBody));
}

TEST(OfflineScenes, OfflineCacheAndLoadingBodyShowTheirStates) {
    const std::pair<const char*, const char*> cases[] = {
        {"offline_cache", kOffline},
        {"loading_body", "Loading message…"},
    };
    for (const auto& [scene, text] : cases) {
        auto app = create_scene_widget({QString(scene), {}});
        host::crdt::Document doc;
        host::render_settled_frame(*app, &doc, {1280, 800}, host::Theme::dark());
        host::RecordingCanvas canvas;
        app->draw(canvas, host::Theme::dark());
        EXPECT_TRUE(canvas.has_text(text)) << scene;
        if (QString(scene) == "offline_cache") {
            EXPECT_EQ(canvas.texts().filter("Last synced ").size(), 1) << scene;
        }
    }
}

// An archive the person undid at once: the Inbox answer the archive itself
// set off (computed before the move back reached the server) must not drop
// the messages on their way back, or the conversation vanishes from the list
// and the reader jumps to another one.
TEST_F(FolderAnswersTest, AnUndoneArchiveSurvivesTheInboxAnswerThatCrossesIt) {
    script([](auto& e) { e.server = std::vector{message(1), message(2)}; });
    make_app();
    settle();
    ASSERT_TRUE(holds(1) && holds(2));
    app_->state().reader_message = message(2).id;
    app_->handle_event(host::KeyEvent{true, Qt::Key_E, "e", {}});
    settle();
    ASSERT_EQ(app_->state().mailbox.find(message(2).id)->folder, FolderRole::Archive);
    // The server has archived it; a fetch of the Inbox is under way.
    script([](auto& e) { e.server = std::vector{message(1), message(2, FolderRole::Archive)}; });
    engine_->hold_fetch = true;
    ASSERT_TRUE(app_->refresh_current_folder());
    for (int i = 0; i < 5000 && !engine_->fetch_waiting; ++i)
        QThread::msleep(1);
    ASSERT_TRUE(engine_->fetch_waiting);
    app_->handle_event(host::KeyEvent{true, Qt::Key_Z, QString(QChar(0x1a)), Qt::ControlModifier});
    update();
    ASSERT_EQ(app_->state().mailbox.find(message(2).id)->folder, FolderRole::Inbox);
    engine_->hold_fetch = false;
    settle();
    ASSERT_TRUE(holds(2)) << "the Inbox answer from before the undo dropped it";
    EXPECT_EQ(app_->state().mailbox.find(message(2).id)->folder, FolderRole::Inbox);
    EXPECT_EQ(app_->state().reader_message, message(2).id);
}
