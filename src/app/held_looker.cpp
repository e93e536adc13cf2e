/*
 * Runs one look at a time on its own thread and passes it back through a channel. start() moves
 * the look in; polling take() collects it and frees the looker for another.
 */
#include "app/held_looker.h"

#include <pthread.h>

#include <system_error>

namespace mail {

HeldLooker::~HeldLooker() {
    if (thread_.joinable()) thread_.join();
}

bool HeldLooker::start(HeldLook look, std::function<void()> waker) {
    // take() joined the last look's thread when it answered.
    if (busy_) return false;
    auto [sender, receiver] = make_channel<HeldLook>();
    receiver.set_waker(std::move(waker));
    // Read before the look is moved into the thread below.
    asked_revision_ = look.revision;
    try {
        thread_ = std::thread([look = std::move(look), sender = std::move(sender)]() mutable {
            pthread_setname_np(pthread_self(), "mail-held-look");
            look.answer();
            sender.send(std::move(look));
        });
    } catch (const std::system_error&) {
        // busy_ is still false here, so a later start() may try again.
        return false;
    }
    answers_ = std::move(receiver);
    busy_ = true;
    return true;
}

std::optional<HeldLook> HeldLooker::take() {
    if (!busy_) return std::nullopt;
    auto answered = answers_.try_receive();
    if (!answered && !answers_.closed()) return std::nullopt;
    busy_ = false;
    // Assigning a new thread over a joinable one in start() would end the program.
    if (thread_.joinable()) thread_.join();
    if (answered) return answered;
    HeldLook unanswered;
    unanswered.revision = asked_revision_;
    return unanswered;
}

}  // namespace mail
