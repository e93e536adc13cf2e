#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <set>

#include "accounts/config.h"
#include "accounts/credentials.h"
#include "engine/live/live_backend_imap.h"
#include "engine/protocol.h"

namespace mail {

// Gmail files every message it relays in its own Sent Mail: a copy of ours
// would show twice.
inline constexpr char kServerFilesSent[] = "X-GM-EXT-1";
// The flags a sent copy is filed with: the sender has read it.
inline constexpr char kSentCopyFlags[] = "\\Seen";
// How long a sent copy that could not be filed waits before the next command
// for the account tries again: often enough that it reaches Sent soon after
// the server is back, rarely enough that a server still down is not asked on
// every click.
inline constexpr std::chrono::seconds kSentRetryPause{30};

// The Sent mailbox to file copies in: the one the server marks or names so
// (protocol/imap/mailbox_roles), created as "Sent" where there is none; none
// where the server files sent mail by itself (kServerFilesSent).
host::Result<std::optional<QByteArray>> sent_mailbox(imap::Client& client);

// Sets flag ("\\Answered", "$Forwarded") on the message with this Message-ID
// in the mailbox that holds it: those the account's cache places it in first,
// then INBOX and the archive. Each candidate's own Message-ID must equal the
// id exactly (SEARCH matches substrings). Ok when no such message is found:
// it may have been deleted meanwhile.
host::Status mark_original(imap::Client& client, const QString& account, const QString& message_id,
                           const QByteArray& flag);

// What follows a delivered send, on the engine thread: the copy in the
// account's Sent mailbox and the marks on the messages it answers or
// forwards. None of it can fail the send: a copy that could not be filed is
// kept in the account's cache and filed by a later command.
class SentFiling {
  public:
    explicit SentFiling(std::chrono::milliseconds retry_pause = kSentRetryPause)
        : retry_pause_(retry_pause) {}

    void after_delivery(const StoredConfig& settings, const Credentials& credentials,
                        const OutgoingMessage& outgoing, const QByteArray& message,
                        const ImapOptions& options);
    // Files the account's waiting copies, unless it was tried within the pause.
    void retry(const StoredConfig& settings, const Credentials& credentials,
               const ImapOptions& options);

  private:
    void keep(const QString& account, const QByteArray& message);

    std::chrono::milliseconds retry_pause_;
    // Accounts known to have nothing waiting, so most commands cost nothing.
    std::set<QString> nothing_waiting_;
    std::map<QString, std::chrono::steady_clock::time_point> last_try_;
};

}  // namespace mail
