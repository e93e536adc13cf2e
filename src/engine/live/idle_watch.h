#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "accounts/config.h"
#include "accounts/credentials.h"
#include "engine/channel.h"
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
    // from the first to the last pause, so a server that is down is not hammered,
    // yet new mail shows again within a minute or so of its coming back.
    std::chrono::milliseconds first_retry = std::chrono::seconds(1);
    std::chrono::milliseconds last_retry = std::chrono::minutes(1);
};

// What the account's cache last knew of INBOX. The engine sends it to the
// watch after each command that may have synchronised INBOX; the watch holds
// each SELECT it makes against it, so mail filed between the window's fetch and
// that SELECT (or while the connection was down) is announced, and a start or
// a reconnection that finds nothing new stays quiet.
struct InboxKnown {
    quint32 uid_validity = 0;  // 0: never synchronised
    quint32 uid_next = 0;
    quint64 highest_modseq = 0;     // 0: the server keeps none
    std::optional<quint32> exists;  // the messages the cache holds there
    bool operator==(const InboxKnown&) const = default;
};

// Whether the server's INBOX, as SELECT reported it, is other than the cache
// knows it: new mail (UIDVALIDITY, UIDNEXT) always; after a dropped connection
// also changed flags or expunges (HIGHESTMODSEQ, else the message count). What
// either side did not say is not compared.
bool inbox_differs(const InboxKnown& known, const imap::SelectedMailbox& selected, bool after_drop);

// The account's credentials, asked again at each (re)connection so an access
// token that expired meanwhile is refreshed.
using CredentialSource = std::function<host::Result<Credentials>()>;

// Watches one account's INBOX on a signed-in connection of its own, on a
// thread of its own ("mail-idle"): IDLE where the server has it, NOOP every
// poll interval where not. Each change the server reports (new mail, an
// expunge, changed flags) sends MailboxChanged for the account's Inbox, with
// an all-zero request, through the event queue; bursts are sent once. A
// connection that drops is made again with growing pauses, and since changes
// may have been missed meanwhile, a reconnection is announced as a change
// unless the server's INBOX is as the cache last knew it (InboxKnown); the
// first SELECT is announced only when it is not.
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
    // The cache's INBOX now; the watch uses the last one sent at its next SELECT.
    void cache_knows(const InboxKnown& known) const { known_.send(known); }

  private:
    StoredConfig settings_;
    Sender<InboxKnown> known_;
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
    // Hands the account's watch what its cache knows of INBOX now.
    void cache_knows(const QString& account, const InboxKnown& known) const;
    bool watching(const QString& account) const { return watches_.count(account) > 0; }

  private:
    IdleTiming timing_;
    std::map<QString, std::unique_ptr<IdleWatch>> watches_;
};

}  // namespace mail
