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
    Receiver<InboxKnown> known_updates;
    std::optional<InboxKnown> known;  // the last the engine sent

    // Whether this SELECT finds something the cache has not seen. Not knowing
    // what the cache holds counts as a change after a drop (something may have
    // come meanwhile), and as none at the first SELECT, which follows the
    // window's own fetch.
    bool news_in(const imap::SelectedMailbox& selected, bool first) {
        while (auto update = known_updates.try_receive())
            known = *update;
        if (!known) return !first;
        return inbox_differs(*known, selected, !first);
    }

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
        // With CONDSTORE the answer carries HIGHESTMODSEQ, so flags changed
        // elsewhere show too.
        auto selected =
            client.select_for_sync("INBOX", client.has_capability("CONDSTORE"), std::nullopt, {});
        if (!selected) return host::Error{selected.error()};
        reached = true;
        // What came since the cache was filled: before this first SELECT, or
        // while the connection was down.
        if (news_in(selected.value(), first)) announce();
        quint32 known = selected.value().exists;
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

bool inbox_differs(const InboxKnown& known, const imap::SelectedMailbox& selected,
                   bool after_drop) {
    if (known.uid_validity != 0 && selected.uid_validity != 0 &&
        known.uid_validity != selected.uid_validity)
        return true;
    if (selected.uid_next != 0 && known.uid_next != selected.uid_next) return true;
    // Right after the window's fetch, the window itself changes flags (the
    // message it opens is read) and so the modseq: only new mail is news then.
    // After a drop, a change of any kind may have gone unheard.
    if (!after_drop) return false;
    if (known.highest_modseq != 0 && selected.highest_modseq != 0)
        return known.highest_modseq != selected.highest_modseq;
    // Without modseqs only the count shows an expunge made elsewhere. With them
    // it is not asked: a message the cache could not read would make every
    // start look like news.
    return known.exists && *known.exists != selected.exists;
}

IdleWatch::IdleWatch(StoredConfig settings, CredentialSource credentials, ImapOptions options,
                     EventSender events, IdleTiming timing)
    : settings_(settings), stop_(std::make_shared<std::atomic<bool>>(false)) {
    options.interrupt = [stop = stop_] { return stop->load(); };
    auto [known_sender, known_receiver] = make_channel<InboxKnown>();
    known_ = std::move(known_sender);
    Watcher watcher{std::move(settings),
                    std::move(credentials),
                    std::move(options),
                    std::move(events),
                    timing,
                    stop_,
                    std::move(known_receiver),
                    std::nullopt};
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

void IdleWatchers::cache_knows(const QString& account, const InboxKnown& known) const {
    if (auto found = watches_.find(account); found != watches_.end())
        found->second->cache_knows(known);
}

}  // namespace mail
