/*
 * Checks how commands sent through an engine handle come back as events, using backends that need
 * no network. A command carries a request id, the worker hands it to its backend, and the
 * backend's events are followed by one Finished with the same id before the next command starts.
 * The tests either run a real worker thread and read from the handle, or call a backend or build
 * the channels directly to isolate one side. The offline backend answers each command with a
 * single Failed, so two events per command is the count that many checks rely on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/engine.h"
#include "engine/offline_backend.h"

namespace mail {
namespace {

// The address and name come back in expected texts and in the sender checks below, so a change
// here must be repeated there.
StoredConfig settings() {
    StoredConfig config;
    config.email = QStringLiteral("ada@example.org");
    config.display_name = QStringLiteral("Ada");
    return config;
}

MailMessage message() {
    MailMessage m;
    m.subject = QStringLiteral("Hello");
    return m;
}

// The position of each command must equal the numeric value of its kind, because the constructor
// test compares the two. The offline test also picks its expected texts by these positions, so a
// new kind belongs at its own index.
std::vector<EngineCommand> one_of_each_kind() {
    std::vector<EngineCommand> commands;
    commands.push_back(connect_command(settings()));
    commands.push_back(fetch_command(settings(), FolderRole::Archive));
    commands.push_back(sync_flags_command(settings(), message()));
    commands.push_back(move_command(settings(), message(), FolderRole::Trash));
    commands.push_back(purge_command(settings(), message()));
    commands.push_back(send_message_command(settings(), OutgoingMessage{}));
    commands.push_back(
        sign_in_command("ada@example.org", "ada@example.org", OAuthProvider::Google));
    return commands;
}

// Blocks until enough events have come or the event channel closes. There is no time limit, and
// the result may be short when the worker ends early, so callers check the size before they index.
std::vector<EngineEvent> collect(EngineHandle& engine, std::size_t count) {
    std::vector<EngineEvent> events;
    while (events.size() < count) {
        std::optional<EngineEvent> event = engine.wait_event();
        if (!event) break;
        events.push_back(std::move(*event));
    }
    return events;
}

TEST(EngineCommands, ConstructorsSetKindSettingsAndFreshRequest) {
    const std::vector<EngineCommand> commands = one_of_each_kind();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(commands[i].kind()), i);
        // Signing in happens before there is an account to describe, so that command carries an
        // address and a provider but no settings.
        EXPECT_EQ(commands[i].settings.has_value(), commands[i].kind() != CommandKind::SignIn);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(commands[i].request, commands[j].request);
    }
    // The text form has 32 hex digits and four hyphens. The version digit opens the third group: 8
    // + 1 + 4 + 1 puts it at index 14.
    const QString text = commands[0].request.text();
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(text[14], u'4') << "version-4 UUID: " << text.toStdString();
}

TEST(OfflineEngine, EveryKindYieldsOneFailedThenFinished) {
    EngineHandle engine = spawn_worker(std::make_unique<OfflineBackend>());
    std::vector<EngineCommand> commands = one_of_each_kind();
    std::vector<std::pair<RequestId, CommandKind>> sent;
    for (EngineCommand& command : commands) {
        // The id and kind are noted before the command is moved into the channel, since a
        // moved-from command should no longer be read.
        sent.emplace_back(command.request, command.kind());
        ASSERT_TRUE(engine.send(std::move(command)));
    }
    // Seven commands give 14 events, with command i at positions 2i and 2i + 1. The order is fixed
    // because one worker handles the commands one after another.
    const std::vector<EngineEvent> events = collect(engine, sent.size() * 2);
    ASSERT_EQ(events.size(), sent.size() * 2);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto* failed = events[2 * i].get<EngineEvent::Failed>();
        const auto* finished = events[2 * i + 1].get<EngineEvent::Finished>();
        ASSERT_TRUE(failed && finished) << "command " << i;
        EXPECT_EQ(failed->request, sent[i].first);
        EXPECT_EQ(failed->kind, sent[i].second);
        EXPECT_EQ(finished->request, sent[i].first);
        EXPECT_EQ(finished->kind, sent[i].second);
    }
    auto text = [&](std::size_t i) {
        const auto* failed = events[2 * i].get<EngineEvent::Failed>();
        return (failed->operation + " | " + failed->message).toStdString();
    };
    EXPECT_EQ(text(0),
              "offline | IMAP is unavailable for ada@example.org; rebuild with the live mail "
              "backend to connect");
    EXPECT_EQ(text(1),
              "offline | Cannot refresh Archive for ada@example.org while IMAP is offline");
    // Flag changes, moves and purges share one text, since the change is already stored locally
    // and only the server lacks it.
    for (std::size_t i : {2u, 3u, 4u}) {
        EXPECT_EQ(text(i), "offline | Local change saved; it was not synchronized to IMAP");
    }
    // Only the operation is compared, because the rest depends on what the default builder makes
    // of an empty message.
    EXPECT_EQ(text(5).substr(0, 7), "send | ");
    EXPECT_EQ(text(6), "oauth | OAuth sign-in for ada@example.org requires the live build");
    EXPECT_TRUE(engine.drain().empty());
}

TEST(OfflineEngine, SendReportsBuiltSizeOrBuildError) {
    int calls = 0;
    // Stands in for the MIME builder, so both outcomes are known beforehand: an error without a
    // recipient, otherwise 1234 bytes.
    auto builder = [&](const MailAddress& sender,
                       const OutgoingMessage& outgoing) -> host::Result<QByteArray> {
        ++calls;
        EXPECT_EQ(sender.email, "ada@example.org");
        EXPECT_EQ(sender.name, QString("Ada"));
        if (outgoing.to.isEmpty()) return host::Error{QStringLiteral("no valid recipients")};
        return QByteArray(1234, 'x');
    };
    OfflineBackend backend(builder);
    auto [events, receiver] = make_channel<EngineEvent>();
    OutgoingMessage draft;
    // The backend is called on this thread without a worker, so no Finished events appear and both
    // results are already in the channel when try_receive() looks.
    backend.handle(send_message_command(settings(), draft), events);
    draft.to = QStringLiteral("bob@example.org");
    backend.handle(send_message_command(settings(), draft), events);
    EXPECT_EQ(receiver.try_receive()->get<EngineEvent::Failed>()->message, "no valid recipients");
    // A message that builds well is still reported as Failed, because nothing was sent. The size
    // tells the user that it was at least valid.
    EXPECT_EQ(receiver.try_receive()->get<EngineEvent::Failed>()->message,
              "SMTP is offline; validated 1234 MIME bytes locally but did not send");
    EXPECT_EQ(calls, 2);
}

// Holds the worker inside the first command until released, so a second command
// queued meanwhile must wait for the first's Finished.
class GateBackend : public MailBackend {
  public:
    // Keeps a reference, so the flag has to outlive the backend. It is atomic because the test
    // thread sets it while the worker polls it.
    explicit GateBackend(std::atomic<bool>& open) : open_(open) {}
    void handle(EngineCommand command, const EventSender& events) override {
        // Only Connect waits at the gate. Other kinds pass at once, so a fetch answered early
        // would show up as events out of order.
        while (command.kind() == CommandKind::Connect && !open_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        events.send(EngineEvent{EngineEvent::Connected{command.request, "a"}});
    }

  private:
    std::atomic<bool>& open_;
};

TEST(EngineWorker, BackToBackCommandsAreAnsweredInOrder) {
    std::atomic<bool> open = false;
    EngineHandle engine = spawn_worker(std::make_unique<GateBackend>(open));
    EngineCommand first = connect_command(settings());
    EngineCommand second = fetch_command(settings(), FolderRole::Inbox);
    // Copies of the ids, since both commands are moved away before the events are compared.
    const RequestId a = first.request, b = second.request;
    ASSERT_TRUE(engine.send(std::move(first)));
    ASSERT_TRUE(engine.send(std::move(second)));
    // The gate opens only after both commands are queued, which guarantees that the second was
    // waiting while the first was being handled.
    open = true;
    const std::vector<EngineEvent> events = collect(engine, 4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].request(), a);
    EXPECT_TRUE(events[1].get<EngineEvent::Finished>() && events[1].request() == a);
    EXPECT_EQ(events[2].request(), b);
    EXPECT_TRUE(events[3].get<EngineEvent::Finished>() && events[3].request() == b);
}

TEST(EngineWorker, WakerFiresForEachEventAndForEventsAlreadyWaiting) {
    EngineHandle engine = spawn_worker(std::make_unique<OfflineBackend>());
    ASSERT_TRUE(engine.send(connect_command(settings())));
    std::atomic<int> wakes = 0;
    // Let the first two events land before the waker exists: it must still fire.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Setting the waker must itself report events that are already queued; otherwise a user
    // interface that sleeps until woken would not learn of them before the next command.
    engine.set_waker([&] { ++wakes; });
    EXPECT_GE(wakes.load(), 1);
    // The number of wakes for the waiting events is left open, so the exact check that follows
    // counts from here.
    const int before = wakes.load();
    ASSERT_TRUE(engine.send(connect_command(settings())));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The second command adds two events and hence two wakes. The deadline turns a lost wake into
    // a failed check rather than an endless loop.
    while (wakes.load() < before + 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(wakes.load(), before + 2);
    // Waking does not consume events, so both pairs are still there.
    EXPECT_EQ(engine.drain().size(), 4u);
}

TEST(EngineWorker, WorkerEndsWhenSenderDropsAndSendThenFails) {
    EngineHandle engine = spawn_worker(std::make_unique<OfflineBackend>());
    engine.drop_sender();
    // With no sender left the worker's loop ends and its event sender goes with it, which is what
    // lets this blocking call return empty.
    EXPECT_FALSE(engine.wait_event().has_value()) << "worker must end and drop its event sender";
    EXPECT_FALSE(engine.send(connect_command(settings())));
}

TEST(EngineWorker, SendFailsOnceTheWorkerIsGone) {
    // The handle is built by hand around bare channels with no thread behind them. Moving the
    // receiver into a scoped local destroys it at the closing brace, just as a finished worker
    // would.
    auto [commands, receiver] = make_channel<EngineCommand>();
    auto [events_in, events_out] = make_channel<EngineEvent>();
    EngineHandle engine(commands, std::move(events_out));
    { CommandReceiver gone = std::move(receiver); }
    EXPECT_FALSE(engine.send(connect_command(settings())));
}

TEST(StartEngine, FallsBackToOfflineWhenLiveCannotBeBuilt) {
    // A failed factory does not reach the caller as an error. The engine starts anyway, and the
    // first event shows that the offline backend is answering.
    EngineHandle engine = start_engine([]() -> host::Result<std::unique_ptr<MailBackend>> {
        return host::Error{QStringLiteral("no runtime")};
    });
    ASSERT_TRUE(engine.send(connect_command(settings())));
    const std::vector<EngineEvent> events = collect(engine, 2);
    ASSERT_EQ(events.size(), 2u);
    ASSERT_TRUE(events[0].get<EngineEvent::Failed>());
    EXPECT_EQ(events[0].get<EngineEvent::Failed>()->operation, "offline");
}

TEST(StartEngine, UsesTheLiveBackendWhenItBuilds) {
    // The gate starts open, so Connect is answered at once. A Connected event proves the choice,
    // as the offline backend replies to the same command with Failed.
    std::atomic<bool> open = true;
    EngineHandle engine = start_engine([&]() -> host::Result<std::unique_ptr<MailBackend>> {
        return std::unique_ptr<MailBackend>(std::make_unique<GateBackend>(open));
    });
    ASSERT_TRUE(engine.send(connect_command(settings())));
    const std::vector<EngineEvent> events = collect(engine, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].get<EngineEvent::Connected>());
}

}  // namespace
}  // namespace mail
