#pragma once

// Looks on a thread of its own at which of a large folder answer's messages
// the mail document already holds (store/recorded_states.h, HeldLook), so the
// window keeps drawing and taking input while the document is read: one look
// at a time, handed over and back by value.

#include <functional>
#include <optional>
#include <thread>

#include "engine/channel.h"
#include "store/recorded_states.h"

namespace mail {

class HeldLooker {
  public:
    HeldLooker() = default;
    HeldLooker(const HeldLooker&) = delete;
    HeldLooker& operator=(const HeldLooker&) = delete;
    // Waits for a look under way: it reads the document's file.
    ~HeldLooker();

    // Answers the look on the `mail-held-look` thread, calling waker once it
    // has; false when no thread could be started (the caller looks itself).
    bool start(HeldLook look, std::function<void()> waker);
    bool busy() const { return busy_; }
    // The answered look, once; none while it is under way. A thread that
    // ended without answering gives the look back unanswered.
    std::optional<HeldLook> take();

  private:
    std::thread thread_;
    Receiver<HeldLook> answers_;
    // What was asked, kept to give back should no answer come.
    std::uint64_t asked_revision_ = 0;
    bool busy_ = false;
};

}  // namespace mail
