#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/protocol.h"
#include "host/core/result.h"

namespace mail {

// What the UI keeps of the engine: the command sender and the event receiver.
// Dropping the handle drops the sender, and the worker then ends on its own.
// Lets the handle see when the worker thread has finished tearing down.
struct WorkerExit {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};
inline constexpr std::chrono::seconds kWorkerExitWait{5};

class EngineHandle {
  public:
    EngineHandle(CommandSender commands, EventReceiver events,
                 std::shared_ptr<WorkerExit> exit = std::make_shared<WorkerExit>())
        : commands_(std::move(commands)), events_(std::move(events)), exit_(std::move(exit)) {}
    EngineHandle(EngineHandle&&) = default;
    EngineHandle& operator=(EngineHandle&&) = default;
    // Drops the sender and waits briefly for the worker to end.
    ~EngineHandle();

    // False when the worker is gone (or the sender was dropped): nothing was queued.
    bool send(EngineCommand command);
    // Every event waiting now, in arrival order; never blocks.
    std::vector<EngineEvent> drain();
    // Blocks for the next event; none when the worker has ended. For tools and tests.
    std::optional<EngineEvent> wait_event();
    // Called on the engine thread after each event is queued (thread-safe). The UI
    // posts itself a queued call from it, so it sleeps while the engine is idle.
    void set_waker(std::function<void()> waker);
    // Stops sending for good; the worker finishes what it has and ends.
    void drop_sender() { commands_.reset(); }

  private:
    std::optional<CommandSender> commands_;
    EventReceiver events_;
    std::shared_ptr<WorkerExit> exit_;
};

// Starts the "mail-engine" thread owning backend; it runs one command at a time,
// in arrival order, and ends when every command sender is gone.
EngineHandle spawn_worker(std::unique_ptr<MailBackend> backend);

// Builds the live backend, or an error text when it cannot run here.
using BackendFactory = std::function<host::Result<std::unique_ptr<MailBackend>>()>;

// The factory of the network backend this build provides (live_backend_factory.cpp).
host::Result<std::unique_ptr<MailBackend>> make_live_backend();

// The live backend from make_live, or the offline backend with a warning when it
// cannot be built; then the worker.
EngineHandle start_engine(const BackendFactory& make_live = make_live_backend);

}  // namespace mail
