#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "accounts/config.h"
#include "accounts/credentials.h"
#include "engine/live/live_backend_imap.h"
#include "engine/protocol.h"

namespace mail {

// How a watcher paces itself. Tests shorten every one of them.
struct IdleTiming {
    // Servers may drop an IDLE that lasted 30 minutes (RFC 2177 asks clients to
    // renew before 29); 25 leaves room for a slow link and a busy server.
    std::chrono::milliseconds renew = std::chrono::minutes(25);
    // Where the server offers no IDLE: how often NOOP asks what changed.
    std::chrono::milliseconds poll = std::chrono::seconds(60);
    // A burst of changes (fifty messages moved at once) becomes one event: the
    // event goes once the server has been quiet this long...
    std::chrono::milliseconds settle = std::chrono::milliseconds(300);
    // ...or this long after the first change, so a steady stream still shows.
    std::chrono::milliseconds settle_limit = std::chrono::seconds(2);
    // After a drop or a failed sign-in the watcher waits, doubling each time
    // from the first to the last pause, so a server that is down is not hammered.
    std::chrono::milliseconds first_retry = std::chrono::seconds(1);
    std::chrono::milliseconds last_retry = std::chrono::minutes(5);
};

// The account's credentials, asked again at each (re)connection so an access
// token that expired meanwhile is refreshed.
using CredentialSource = std::function<host::Result<Credentials>()>;

// Watches one account's INBOX on a signed-in connection of its own, on a
// thread of its own ("mail-idle"): IDLE where the server has it, NOOP every
// poll interval where not. Each change the server reports (new mail, an
// expunge, changed flags) sends MailboxChanged for the account's Inbox, with
// an all-zero request, through the event queue; bursts are sent once. A
// connection that drops is made again with growing pauses, and since changes
// may have been missed meanwhile, a reconnection is announced as a change too.
// The thread shares nothing but its stop flag; destroying the watch raises
// it, which cuts any wait short, and joins the thread.
class IdleWatch {
  public:
    IdleWatch(StoredConfig settings, CredentialSource credentials, ImapOptions options,
              EventSender events, IdleTiming timing = {});
    ~IdleWatch();
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

    const StoredConfig& settings() const { return settings_; }

  private:
    StoredConfig settings_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
};

// One watch per account, started the first time the account is used.
class IdleWatchers {
  public:
    explicit IdleWatchers(IdleTiming timing = {}) : timing_(timing) {}

    // Starts the account's watch unless one with the same settings runs; one
    // with other settings (a new password, another server) is replaced.
    void watch(const StoredConfig& settings, CredentialSource credentials,
               const ImapOptions& options, const EventSender& events);
    bool watching(const QString& account) const { return watches_.count(account) > 0; }

  private:
    IdleTiming timing_;
    std::map<QString, std::unique_ptr<IdleWatch>> watches_;
};

}  // namespace mail
