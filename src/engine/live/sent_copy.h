#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "accounts/config.h"
#include "accounts/credentials.h"
#include "cache/cache_types.h"
#include "engine/live/account_folders.h"
#include "engine/live/account_session.h"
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

// What follows a delivered send, on the engine thread: the copy in the
// account's Sent mailbox (the one the server marks or names so, created as
// "Sent" where there is none; none where the server files sent mail itself)
// and \Answered or $Forwarded on the messages it answers or forwards, found in
// the mailboxes the account's cache places them in, then INBOX and the
// archive, each by its exact Message-ID. It all runs on the account's kept
// connection, through its cache, so a send costs no sign-in of its own. None
// of it can fail the send: a copy that could not be filed is kept in the
// account's cache, with the marks when they were not set, and filed by a
// later command for the account.
class SentFiling {
  public:
    explicit SentFiling(std::chrono::milliseconds retry_pause = kSentRetryPause)
        : retry_pause_(retry_pause) {}

    void after_delivery(AccountSession& session, const StoredConfig& settings,
                        const Credentials& credentials, const OutgoingMessage& outgoing,
                        const QByteArray& message);
    // Files the account's waiting copies, unless it was tried within the pause.
    void retry(AccountSession& session, const StoredConfig& settings,
               const Credentials& credentials);

  private:
    // Keeps the copy for a later try; with the marks, unless they were set.
    void keep(AccountSession& session, const QByteArray& message, const OutgoingMessage& outgoing,
              bool marked);
    // Files the copy (where the server does not) and sets the marks it names
    // on a signed-in connection; filed says whether the copy is in Sent.
    // Where Sent is comes from the account's listing (`folders`, listed again
    // apart from this connection when it names no Sent, or once one was
    // created). What was done is taken off `sent` as it is done (the message
    // once filed, then each mark), and a kept row whose copy was filed is
    // noted so; a copy without a message only has its marks left. An error
    // when the connection could not say where Sent is, or dropped before
    // everything was done: the rest waits, and a filed copy is not filed twice.
    host::Status file(imap::Client& client, cache::MailCache* cache, AccountListing& listing,
                      cache::PendingAppend& sent, bool& filed);

    std::chrono::milliseconds retry_pause_;
    // Accounts known to have nothing waiting, so most commands cost nothing.
    std::set<QString> nothing_waiting_;
    std::map<QString, std::chrono::steady_clock::time_point> last_try_;
};

}  // namespace mail
