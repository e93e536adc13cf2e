// The new-mail watch against the Dovecot peers: changes another client makes
// reach the event queue while the watch idles or polls, after a dropped
// connection too, and destroying the watch ends its thread.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <chrono>

#include "cache/mail_cache.h"
#include "engine/engine.h"
#include "engine/live/idle_watch.h"
#include "engine/live/live_backend.h"
#include "other_client.h"
#include "peers.h"

using namespace mail;
using namespace std::chrono_literals;

namespace {

// Generous: the machine running the suite is loaded.
constexpr int kPatienceMs = 60000;

IdleTiming quick() {
    IdleTiming t;
    t.poll = 500ms;
    t.settle = 300ms;
    t.first_retry = 200ms;
    t.last_retry = 2s;
    return t;
}

CredentialSource password_of(const StoredConfig& c) {
    return [c]() -> host::Result<Credentials> {
        return Credentials{PasswordCredentials{c.username, c.password}};
    };
}

// Waits for a MailboxChanged, doing `poke` now and then: the watch may not
// idle yet when the first change is made, and a change made before its
// SELECT is no news to it. The first event, or none when patience ran out.
template <class Next>
std::optional<EngineEvent::MailboxChanged> changed_while(const std::function<void()>& poke,
                                                         Next next) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kPatienceMs) {
        poke();
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < until) {
            if (auto event = next()) {
                if (auto* c = event->template get<EngineEvent::MailboxChanged>()) return *c;
            } else {
                std::this_thread::sleep_for(50ms);
            }
        }
    }
    return std::nullopt;
}

void expect_inbox_of(const std::optional<EngineEvent::MailboxChanged>& changed,
                     const QString& account) {
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->account, account);
    EXPECT_EQ(changed->folder, FolderRole::Inbox);
    EXPECT_EQ(changed->request, RequestId{});
}

}  // namespace

TEST(IdleWatch, MailFiledByAnotherClientIsAnnouncedWhileIdlingAndBurstsOnce) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("idle1");
    auto [sender, receiver] = make_channel<EngineEvent>();
    IdleTiming timing = quick();
    timing.settle = 1500ms;  // wider than the gaps of one client's burst
    timing.settle_limit = 10s;
    IdleWatch watch(c, password_of(c), peers::imap_options(), sender, timing);
    const quint16 port = peers::env("MAIL_TEST_IMAP_PORT").toUShort();
    const auto changed =
        changed_while([&] { EXPECT_TRUE(other_client::append(port, "idle1", "new")); },
                      [&] { return receiver.try_receive(); });
    expect_inbox_of(changed, "idle1@example.org");

    // Five messages in one go: fewer events than messages.
    while (receiver.try_receive()) {
    }
    ASSERT_TRUE(other_client::append(port, "idle1", "burst", 5));
    std::this_thread::sleep_for(8s);
    int events = 0;
    while (auto e = receiver.try_receive())
        events += e->get<EngineEvent::MailboxChanged>() ? 1 : 0;
    EXPECT_GE(events, 1);
    EXPECT_LT(events, 5);
}

// The gmext peer announces no IDLE: only the poll can hear the change.
TEST(IdleWatch, AServerWithoutIdleIsPolled) {
    REQUIRE_DOVECOT();
    const quint16 port = peers::env("MAIL_TEST_GMEXT_IMAP_PORT").toUShort();
    ASSERT_NE(port, 0);
    const StoredConfig c = peers::account("idle2", port);
    auto [sender, receiver] = make_channel<EngineEvent>();
    IdleWatch watch(c, password_of(c), peers::imap_options(), sender, quick());
    const auto changed =
        changed_while([&] { EXPECT_TRUE(other_client::append(port, "idle2", "polled")); },
                      [&] { return receiver.try_receive(); });
    expect_inbox_of(changed, "idle2@example.org");
}

// Dovecot's kick ends the session under the watch: it signs in again, says
// that something may have changed meanwhile, and hears later changes.
TEST(IdleWatch, ADroppedConnectionIsMadeAgain) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("idle3");
    auto [sender, receiver] = make_channel<EngineEvent>();
    IdleWatch watch(c, password_of(c), peers::imap_options(), sender, quick());
    const auto kick = [] {
        QProcess::execute("/usr/bin/doveadm",
                          {"-c", peers::env("MAIL_TEST_DOVECOT_CONF"), "kick", "idle3"});
    };
    expect_inbox_of(changed_while(kick, [&] { return receiver.try_receive(); }),
                    "idle3@example.org");
    while (receiver.try_receive()) {
    }
    const quint16 port = peers::env("MAIL_TEST_IMAP_PORT").toUShort();
    expect_inbox_of(
        changed_while([&] { EXPECT_TRUE(other_client::append(port, "idle3", "after")); },
                      [&] { return receiver.try_receive(); }),
        "idle3@example.org");
}

// A watch waiting on a server that never answers, or idling for its 25
// minutes, must still end at once when the backend goes.
TEST(IdleWatch, DestroyingTheWatchEndsItsThreadPromptly) {
    REQUIRE_DOVECOT();
    const quint16 silent = peers::scripted_port("SILENT");
    for (const quint16 port : {quint16(0), silent}) {
        const StoredConfig c = peers::account("idle4", port);
        auto [sender, receiver] = make_channel<EngineEvent>();
        auto watch = std::make_unique<IdleWatch>(c, password_of(c), peers::imap_options(120000),
                                                 std::move(sender), IdleTiming{});
        std::this_thread::sleep_for(3s);
        QElapsedTimer clock;
        clock.start();
        watch.reset();
        EXPECT_LT(clock.elapsed(), 10000) << port;
        EXPECT_TRUE(receiver.closed()) << "the thread still holds the event queue";
    }
}

// The live backend starts the account's watch with its first fetch, and its
// events come out of the engine like any other.
TEST(IdleWatch, TheBackendWatchesAnAccountOnceItFetches) {
    REQUIRE_DOVECOT();
    LiveBackendOptions options;
    options.tls = peers::trusted();
    options.imap_timeout_ms = 30000;
    options.idle = quick();
    EngineHandle engine = spawn_worker(std::make_unique<LiveBackend>(options));
    const StoredConfig c = peers::account("idle5");
    engine.send(fetch_command(c, FolderRole::Inbox));
    const quint16 port = peers::env("MAIL_TEST_IMAP_PORT").toUShort();
    expect_inbox_of(
        changed_while([&] { EXPECT_TRUE(other_client::append(port, "idle5", "pushed")); },
                      [&]() -> std::optional<EngineEvent> {
                          auto all = engine.drain();
                          if (all.empty()) return std::nullopt;
                          for (auto& e : all)
                              if (e.get<EngineEvent::MailboxChanged>()) return e;
                          return all.back();
                      }),
        "idle5@example.org");
}

// Scripted servers show what the watch sends. The idler hears nothing in its
// first IDLE and a new message in the second, so the news comes only if IDLE
// was ended with DONE and started again before the renewal time.
TEST(IdleWatch, IdleIsRenewedBeforeTheServerWouldDropIt) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("idle6", peers::scripted_port("IDLER"));
    auto [sender, receiver] = make_channel<EngineEvent>();
    IdleTiming timing = quick();
    timing.renew = 1s;
    IdleWatch watch(c, password_of(c), peers::imap_options(), sender, timing);
    expect_inbox_of(changed_while([] {}, [&] { return receiver.try_receive(); }),
                    "idle6@example.org");
    const QByteArray log = peers::scripted_log("idler");
    EXPECT_GE(log.count(" IDLE\r\n"), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("\nDONE\r\n")) << log.toStdString();
}

// Without IDLE, or with an IDLE the server refuses, only NOOP hears the new
// message; where IDLE is not announced it is never sent.
TEST(IdleWatch, WithoutIdleOrWithIdleRefusedTheWatchPolls) {
    REQUIRE_DOVECOT();
    for (const char* mode : {"noidle", "idlerefused"}) {
        const StoredConfig c =
            peers::account("idle6", peers::scripted_port(QByteArray(mode).toUpper().constData()));
        auto [sender, receiver] = make_channel<EngineEvent>();
        IdleWatch watch(c, password_of(c), peers::imap_options(), sender, quick());
        expect_inbox_of(changed_while([] {}, [&] { return receiver.try_receive(); }),
                        "idle6@example.org");
        const QByteArray log = peers::scripted_log(mode);
        EXPECT_TRUE(log.contains(" NOOP\r\n")) << mode;
        EXPECT_EQ(log.contains(" IDLE\r\n"), QByteArray(mode) == "idlerefused") << mode;
    }
}

namespace {

// Runs the command on the engine and returns once it finished (bounded).
void run_to_end(EngineHandle& engine, EngineCommand command) {
    const RequestId request = command.request;
    engine.send(std::move(command));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kPatienceMs) {
        for (const EngineEvent& e : engine.drain())
            if (auto* f = e.get<EngineEvent::Finished>(); f && f->request == request) return;
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the command never finished";
}

// Fills the account's cache as the window's fetch does, with no watch.
InboxKnown cache_inbox(const StoredConfig& c) {
    LiveBackendOptions options;
    options.tls = peers::trusted();
    options.imap_timeout_ms = 30000;
    options.watch_new_mail = false;
    EngineHandle engine = spawn_worker(std::make_unique<LiveBackend>(options));
    run_to_end(engine, fetch_command(c, FolderRole::Inbox));
    auto cache = cache::MailCache::open_for_account(account_key(c.email));
    EXPECT_TRUE(cache.ok());
    if (!cache) return {};
    const auto state = cache.value()->mailbox_state("INBOX");
    EXPECT_TRUE(state && state.value());
    if (!state || !state.value()) return {};
    return {state.value()->uid_validity, state.value()->uid_next, state.value()->highest_modseq,
            quint32(cache.value()->counts("INBOX").value().total)};
}

// The first MailboxChanged within the time, with nothing done meanwhile.
template <class Next>
bool announced_within(std::chrono::milliseconds time, Next next) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        if (auto event = next()) {
            if (event->template get<EngineEvent::MailboxChanged>()) return true;
        } else {
            std::this_thread::sleep_for(50ms);
        }
    }
    return false;
}

}  // namespace

// Mail filed after the window's fetch but before the watch's first SELECT was
// news to nobody until the 5-minute refresh: the watch holds its SELECT against
// what the cache knows, and says nothing where the two agree.
TEST(IdleWatch, MailFiledBeforeTheFirstSelectIsAnnouncedAndAnUnchangedInboxIsNot) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("idle7");
    const InboxKnown known = cache_inbox(c);
    ASSERT_NE(known.uid_validity, 0u);
    {
        auto [sender, receiver] = make_channel<EngineEvent>();
        IdleWatch watch(c, password_of(c), peers::imap_options(), sender, quick());
        watch.cache_knows(known);
        EXPECT_FALSE(announced_within(6s, [&] { return receiver.try_receive(); }))
            << "a start that found the inbox as cached announced a change";
    }
    const quint16 port = peers::env("MAIL_TEST_IMAP_PORT").toUShort();
    ASSERT_TRUE(other_client::append(port, "idle7", "between"));
    auto [sender, receiver] = make_channel<EngineEvent>();
    IdleWatch watch(c, password_of(c), peers::imap_options(), sender, quick());
    watch.cache_knows(known);
    EXPECT_TRUE(announced_within(std::chrono::milliseconds(kPatienceMs), [&] {
        return receiver.try_receive();
    })) << "mail filed before the first SELECT was never announced";
}

// The backend hands its watch what the cache holds: a start from the cache
// (Connect, no fetch yet) announces the mail that came since the last run.
TEST(IdleWatch, TheBackendsWatchAnnouncesMailThatCameSinceTheCacheWasFilled) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("idle8");
    ASSERT_NE(cache_inbox(c).uid_validity, 0u);
    const quint16 port = peers::env("MAIL_TEST_IMAP_PORT").toUShort();
    ASSERT_TRUE(other_client::append(port, "idle8", "since the last run"));
    LiveBackendOptions options;
    options.tls = peers::trusted();
    options.imap_timeout_ms = 30000;
    options.idle = quick();
    EngineHandle engine = spawn_worker(std::make_unique<LiveBackend>(options));
    engine.send(connect_command(c));
    EXPECT_TRUE(announced_within(std::chrono::milliseconds(kPatienceMs),
                                 [&]() -> std::optional<EngineEvent> {
                                     for (auto& e : engine.drain())
                                         if (e.get<EngineEvent::MailboxChanged>()) return e;
                                     return std::nullopt;
                                 }));
}

// Right after the window's fetch the window itself reads the message it opens,
// which moves the modseq: announcing that made every start fetch twice, and the
// fetch overwrote what the status line said. After a drop, any change counts.
TEST(IdleWatch, OnlyNewMailIsNewsAtTheFirstSelectAndAnyChangeAfterADrop) {
    const InboxKnown known{7, 10, 300, 9};
    const auto server = [](quint32 validity, quint32 next, quint64 modseq, quint32 exists) {
        imap::SelectedMailbox s;
        s.uid_validity = validity;
        s.uid_next = next;
        s.highest_modseq = modseq;
        s.exists = exists;
        return s;
    };
    const struct {
        const char* name;
        imap::SelectedMailbox selected;
        bool at_first_select;
        bool after_drop;
    } cases[] = {
        {"as cached", server(7, 10, 300, 9), false, false},
        {"new mail", server(7, 11, 301, 10), true, true},
        {"new UIDVALIDITY", server(8, 10, 300, 9), true, true},
        {"flags changed", server(7, 10, 305, 9), false, true},
        {"expunged, with modseqs", server(7, 10, 306, 8), false, true},
        // The count is held only without modseqs: a message the cache could
        // not read would otherwise be news at every reconnection.
        {"count differs, modseq same", server(7, 10, 300, 12), false, false},
        {"expunged, no modseqs", server(7, 10, 0, 8), false, true},
        {"the server said no UIDNEXT", server(7, 0, 300, 9), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inbox_differs(known, c.selected, false), c.at_first_select) << c.name;
        EXPECT_EQ(inbox_differs(known, c.selected, true), c.after_drop) << c.name;
    }
}
