#include "engine/live/idle_watch.h"

#include <pthread.h>

#include <algorithm>

#include "host/core/log.h"
#include "protocol/transport.h"

namespace mail {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How finely a pause looks at the stop flag: as often as a network wait does.
constexpr milliseconds kStopCheck{protocol::kInterruptCheckMs};

struct Watcher {
    StoredConfig settings;
    CredentialSource credentials;
    ImapOptions options;
    EventSender events;
    IdleTiming timing;
    std::shared_ptr<std::atomic<bool>> stop;

    bool stopped() const { return stop->load(); }

    // False when stopped before the time was up.
    bool pause(milliseconds length) const {
        const auto until = Clock::now() + length;
        while (!stopped()) {
            const auto now = Clock::now();
            if (now >= until) return true;
            std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kStopCheck));
        }
        return false;
    }

    void announce() const {
        events.send(EngineEvent{EngineEvent::MailboxChanged{
            RequestId{}, account_key(settings.email), FolderRole::Inbox, {}}});
    }

    void run() {
        milliseconds retry = timing.first_retry;
        bool first = true;
        while (!stopped()) {
            bool reached = false;
            const host::Status ended = session(first, reached);
            if (stopped()) return;
            host::log::info("the new-mail watch lost its connection; trying again",
                            {{"error", ended ? QString("ended") : ended.error()},
                             {"pause_ms", qint64(retry.count())}});
            if (reached) retry = timing.first_retry;
            if (!pause(retry)) return;
            retry = std::min(retry * 2, timing.last_retry);
            first = false;
        }
    }

    // One connection, from sign-in until it fails or the watch stops. reached
    // says the mailbox was selected, so the next failure starts the pauses over.
    host::Status session(bool first, bool& reached) {
        auto creds = credentials();
        if (!creds) return host::Error{creds.error()};
        auto opened = imap_session(settings, creds.value(), options);
        if (!opened) return host::Error{opened.error()};
        imap::Client& client = *opened.value();
        if (auto s = client.capability(); !s) return s;
        auto selected = client.select("INBOX");
        if (!selected) return host::Error{selected.error()};
        reached = true;
        if (!first) announce();  // what happened while the connection was down
        quint32 known = selected.value().exists.value_or(0);
        bool changed = false;
        const imap::Client::OnMailboxEvent on_event = [&](const imap::MailboxEvent& e) {
            using Kind = imap::MailboxEvent::Kind;
            if (e.kind == Kind::Exists) {
                if (e.number == known) return;  // a repeat of what is known
                known = e.number;
            } else if (e.kind == Kind::Expunge && known > 0) {
                --known;
            }
            changed = true;
        };
        bool idle = client.has_capability("IDLE");
        while (!stopped()) {
            bool refused = false;
            auto round = idle ? idle_round(client, on_event, changed, refused)
                              : poll_round(client, on_event);
            if (!round && refused) {
                // Announced but refused (a limit on idlers, say): the
                // connection still takes commands, so it polls instead.
                host::log::info("the server refused IDLE; polling instead",
                                {{"error", round.error()}});
                idle = false;
                continue;
            }
            if (!round) return round;
            if (changed) {
                changed = false;
                announce();
            }
        }
        return host::ok_status();
    }

    // One IDLE, renewed before the server may drop it; a change ends the
    // round once the server has settled.
    host::Status idle_round(imap::Client& client, const imap::Client::OnMailboxEvent& on_event,
                            const bool& changed, bool& refused) {
        if (auto s = client.idle_start(on_event); !s) {
            refused = s.error().startsWith(imap::kIdleRefused);
            return s;
        }
        const auto renew_at = Clock::now() + timing.renew;
        while (!changed) {
            const auto left = renew_at - Clock::now();
            if (left <= Clock::duration::zero()) break;
            auto heard =
                client.idle_wait(int(std::chrono::ceil<milliseconds>(left).count()), on_event);
            if (!heard) return host::Error{heard.error()};
        }
        if (changed) {
            const auto give_up = Clock::now() + timing.settle_limit;
            while (Clock::now() < give_up) {
                auto heard = client.idle_wait(int(timing.settle.count()), on_event);
                if (!heard) return host::Error{heard.error()};
                if (!heard.value()) break;
            }
        }
        return client.idle_done(on_event);
    }

    host::Status poll_round(imap::Client& client, const imap::Client::OnMailboxEvent& on_event) {
        if (!pause(timing.poll)) return host::ok_status();
        return client.noop(on_event);
    }
};

}  // namespace

IdleWatch::IdleWatch(StoredConfig settings, CredentialSource credentials, ImapOptions options,
                     EventSender events, IdleTiming timing)
    : settings_(settings), stop_(std::make_shared<std::atomic<bool>>(false)) {
    options.interrupt = [stop = stop_] { return stop->load(); };
    Watcher watcher{std::move(settings),
                    std::move(credentials),
                    std::move(options),
                    std::move(events),
                    timing,
                    stop_};
    thread_ = std::thread([w = std::move(watcher)]() mutable {
        pthread_setname_np(pthread_self(), "mail-idle");
        w.run();
    });
}

IdleWatch::~IdleWatch() {
    stop_->store(true);
    if (thread_.joinable()) thread_.join();
}

void IdleWatchers::watch(const StoredConfig& settings, CredentialSource credentials,
                         const ImapOptions& options, const EventSender& events) {
    // An account that only sends has no mailbox to watch.
    if (settings.imap_host.trimmed().isEmpty()) return;
    const QString key = account_key(settings.email);
    auto found = watches_.find(key);
    if (found != watches_.end() && found->second->settings() == settings) return;
    if (found != watches_.end()) watches_.erase(found);  // stops the old one first
    watches_.emplace(key, std::make_unique<IdleWatch>(settings, std::move(credentials), options,
                                                      events, timing_));
}

}  // namespace mail
