#include <pthread.h>

#include <thread>

#include "engine/engine.h"
#include "host/core/log.h"

namespace mail {

namespace {

void run_worker(std::unique_ptr<MailBackend> backend, CommandReceiver commands,
                EventSender events) {
    while (std::optional<EngineCommand> command = commands.receive()) {
        const RequestId request = command->request;
        const CommandKind kind = command->kind();
        backend->handle(std::move(*command), events);
        events.send(EngineEvent{EngineEvent::Finished{request, kind}});
    }
    // Every sender is gone: the application has let go of the engine.
    backend.reset();
}

}  // namespace

bool EngineHandle::send(EngineCommand command) {
    return commands_ && commands_->send(std::move(command));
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
    try {
        std::thread worker(run_worker, std::move(backend), std::move(command_receiver),
                           std::move(event_sender));
        pthread_setname_np(worker.native_handle(), "mail-engine");
        worker.detach();
    } catch (const std::system_error& error) {
        // Without its worker the client cannot do anything it promises.
        qFatal("spawn mail engine worker: %s", error.what());
    }
    return EngineHandle(std::move(command_sender), std::move(event_receiver));
}

}  // namespace mail
