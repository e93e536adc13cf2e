#pragma once

// A window updated only as its event loop updates it when nobody touches it:
// whenever the engine wakes it, at the time it asked to be woken, or every
// frame while it animates. Shared by the end-to-end tests and the push probe.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/mail_app.h"
#include "host/core/document/crdt.h"

namespace mail::testing {

class WokenLoop {
  public:
    // The waker the window hands the engine, which may call it from its
    // thread after the window is gone.
    std::function<void()> waker() const {
        return [wakes = wakes_] {
            {
                std::lock_guard lock(wakes->mutex);
                ++wakes->count;
            }
            wakes->woken.notify_all();
        };
    }

    void update(MailApp& app, host::crdt::Document& doc) const {
        host::UpdateContext context{&doc, host::Clock::now(), waker(), 1};
        app.sync(context);
    }

    // Waits as the window's loop waits, then updates it once, until `done`
    // holds (true) or `limit` has passed (false).
    bool idle_until(MailApp& app, host::crdt::Document& doc, const std::function<bool()>& done,
                    std::chrono::seconds limit) const {
        const auto end = host::Clock::now() + limit;
        update(app, doc);
        while (!done()) {
            const auto now = host::Clock::now();
            if (now >= end) return false;
            auto until = end;
            if (app.needs_idle_sync())
                until = now + std::chrono::milliseconds(16);
            else if (auto wake = app.next_wake(); wake && *wake < until)
                until = *wake;
            {
                std::unique_lock lock(wakes_->mutex);
                wakes_->woken.wait_until(lock, until, [&] { return wakes_->count > 0; });
                wakes_->count = 0;
            }
            update(app, doc);
        }
        return true;
    }

  private:
    struct Wakes {
        std::mutex mutex;
        std::condition_variable woken;
        int count = 0;
    };
    std::shared_ptr<Wakes> wakes_ = std::make_shared<Wakes>();
};

}  // namespace mail::testing
