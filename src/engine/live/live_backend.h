#pragma once

#include <memory>

#include "accounts/credentials.h"
#include "accounts/oauth_flow.h"
#include "engine/live/account_session.h"
#include "engine/live/idle_watch.h"
#include "engine/live/live_backend_imap.h"
#include "engine/live/live_backend_smtp.h"
#include "engine/live/sent_copy.h"
#include "engine/outgoing/attachment_source.h"
#include "engine/protocol.h"
#include "engine/sync/folder_sync.h"

namespace mail {

struct LiveBackendOptions {
    host::net::TlsSettings tls;  // extra trusted authorities, shared by every connection
    CredentialEnvironment credentials;
    // Opens the sign-in page; the application passes the desktop's browser.
    OpenUrl open_url;
    int imap_timeout_ms = 120000;
    int smtp_timeout_ms = 120000;
    quint16 smtp_implicit_tls_port = 465;
    // The bytes of a draft's attachments; the application connects its staging store.
    AttachmentSource attachments = unavailable_attachments();
    std::chrono::seconds sign_in_limit{300};
    // The pace of each account's new-mail watch, and of filing sent copies
    // that failed; tests shorten them.
    IdleTiming idle;
    // Off: no second connection watches for new mail (tests that count sign-ins).
    bool watch_new_mail = true;
    std::chrono::milliseconds sent_retry_pause = kSentRetryPause;
    // How a FetchFolder synchronises the folder into the account's cache.
    sync::SyncOptions sync;
};
// The real vault, endpoints and client identifiers; extra authorities from the
// environment setting; no browser (a sign-in then fails saying so).
LiveBackendOptions default_live_options();

// Talks to the account's servers: per account one signed-in IMAP connection kept
// between commands, which every command, the server search and the filing of
// sent copies use (only the new-mail watch has a second one of its own, and the
// folder listing a short-lived one: account_session.h says why), and
// the account's mail cache, which answers first and agrees with the server
// after each confirmed change (account_session.h). Each send opens its own
// SMTP connection.
class LiveBackend final : public MailBackend {
  public:
    explicit LiveBackend(LiveBackendOptions options);
    void handle(EngineCommand command, const EventSender& events) override;
    // The account's session, for tests that count its sign-ins.
    AccountSession& session_of(const StoredConfig& settings) { return sessions_.of(settings); }

  private:
    void sign_in(const EngineCommand::SignIn& request, const RequestId& id,
                 const EventSender& events);
    void send(const EngineCommand& command, const OutgoingMessage& outgoing,
              const Credentials& credentials, const EventSender& events);
    // What runs beside the account's commands (live_backend_account.cpp): its
    // new-mail watch, started with its first Connect or FetchFolder, and the
    // sent copies still waiting to be filed.
    void account_work(const EngineCommand& command, const Credentials& credentials,
                      const EventSender& events);
    void tell_watch_what_the_cache_knows(const StoredConfig& settings);

    LiveBackendOptions options_;
    ImapOptions imap_;
    SmtpOptions smtp_;
    AccountSessions sessions_;
    SentFiling filing_;
    IdleWatchers watchers_;  // last: the watches stop before anything else goes
};

host::Result<std::unique_ptr<MailBackend>> make_live_backend_with(LiveBackendOptions options);

}  // namespace mail
