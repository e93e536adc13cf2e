#include <pthread.h>

#include <thread>

#include "engine/engine.h"
#include "host/core/log.h"

namespace mail {

namespace {

void run_worker(std::unique_ptr<MailBackend> backend, CommandReceiver commands, EventSender events,
                std::shared_ptr<WorkerExit> exit) {
    while (std::optional<EngineCommand> command = commands.receive()) {
        const RequestId request = command->request;
        const CommandKind kind = command->kind();
        backend->handle(std::move(*command), events);
        events.send(EngineEvent{EngineEvent::Finished{request, kind}});
    }
    // Every sender is gone: the application has let go of the engine.
    backend.reset();
    std::lock_guard lock(exit->mutex);
    exit->done = true;
    exit->finished.notify_all();
}

}  // namespace

bool EngineHandle::send(EngineCommand command) {
    return commands_ && commands_->send(std::move(command));
}

EngineHandle::~EngineHandle() {
    if (!exit_) return;  // moved from
    drop_sender();
    // The worker tears its backend down (sockets, TLS) on its own thread. Give it
    // a moment, so that a program that ends right after letting go of the engine
    // does not pull the process's globals from under that thread. A worker stuck
    // in a slow command is not waited for longer than this.
    std::unique_lock lock(exit_->mutex);
    exit_->finished.wait_for(lock, kWorkerExitWait, [this] { return exit_->done; });
}

std::vector<EngineEvent> EngineHandle::drain() {
    std::vector<EngineEvent> out;
    while (std::optional<EngineEvent> event = events_.try_receive()) {
        out.push_back(std::move(*event));
    }
    return out;
}

std::optional<EngineEvent> EngineHandle::wait_event() {
    return events_.receive();
}

void EngineHandle::set_waker(std::function<void()> waker) {
    events_.set_waker(std::move(waker));
}

EngineHandle spawn_worker(std::unique_ptr<MailBackend> backend) {
    auto [command_sender, command_receiver] = make_channel<EngineCommand>();
    auto [event_sender, event_receiver] = make_channel<EngineEvent>();
    auto exit = std::make_shared<WorkerExit>();
    try {
        std::thread worker(run_worker, std::move(backend), std::move(command_receiver),
                           std::move(event_sender), exit);
        pthread_setname_np(worker.native_handle(), "mail-engine");
        worker.detach();
    } catch (const std::system_error& error) {
        // Without its worker the client cannot do anything it promises.
        qFatal("spawn mail engine worker: %s", error.what());
    }
    return EngineHandle(std::move(command_sender), std::move(event_receiver), std::move(exit));
}

}  // namespace mail
