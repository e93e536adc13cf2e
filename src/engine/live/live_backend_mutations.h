#pragma once

#include "engine/decode/header_text.h"
#include "engine/live/account_session.h"
#include "engine/live/live_backend_imap.h"

namespace mail {

// The UID of the message in the selected mailbox, found by its Message-ID (the
// highest when several match). The id came from someone else's message, so it
// is sent as one IMAP string: quoted when that is exact, a literal otherwise.
// IMAP matches the search as a substring ("1@x" finds "21@x"), so each candidate's
// own Message-ID header is fetched and must equal the id exactly; without such a
// candidate nothing is touched.
host::Result<quint32> locate_uid(imap::Client& client, const MailMessage& message);
// The search command locate_uid sends; exposed so its framing can be checked.
host::Result<imap::Command> message_id_search(const QString& message_id);

// On the account's kept connection, through its cache: the message is found at
// its cached mailbox and UID (checked against UIDVALIDITY and its Message-ID),
// else by a Message-ID search; a destination role goes to the account's own
// mailbox for it, created on first use for Trash, Archive and Junk (and again
// when the server answers TRYCREATE); FolderRole::Other goes to
// `destination_mailbox`, only where the account's listing names it (never
// created). Servers without MOVE get COPY, \Deleted and UID EXPUNGE (with
// UIDPLUS only; a copy whose original stayed is finished by the next try). Any
// refusal is the answer; once the server confirmed, the cache is changed to
// agree.
host::Status push_flags(const AccountStep& step, const MailMessage& message);
host::Status move_message(const AccountStep& step, const MailMessage& message,
                          FolderRole destination, const QByteArray& destination_mailbox = {});
host::Status purge_message(const AccountStep& step, const MailMessage& message);

// The same on a connection of their own, without a cache.
host::Status push_flags(const StoredConfig& settings, const Credentials& credentials,
                        const MailMessage& message, const ImapOptions& options);
host::Status move_on_server(const StoredConfig& settings, const Credentials& credentials,
                            const MailMessage& message, FolderRole destination,
                            const ImapOptions& options);
// Marks the message deleted and expunges that UID alone; never a plain EXPUNGE,
// which would also remove whatever else someone marked deleted.
host::Status purge_on_server(const StoredConfig& settings, const Credentials& credentials,
                             const MailMessage& message, const ImapOptions& options);

}  // namespace mail
