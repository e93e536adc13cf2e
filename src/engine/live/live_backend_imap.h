#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "accounts/config.h"
#include "accounts/credentials.h"
#include "host/core/result.h"
#include "protocol/imap/client.h"
#include "store/message.h"

namespace mail {

// What every IMAP step of the live backend shares: the TLS configuration with
// any extra authorities, and the inactivity limit per step.
struct ImapOptions {
    QSslConfiguration tls;
    int timeout_ms = 120000;
    // The largest message body kept; a larger one is skipped, never the fetch.
    qsizetype max_message_bytes = imap::ResponseParser::kMaxLiteral;
    // Asked while any step waits; true ends it (a watcher being stopped).
    protocol::Interrupt interrupt = {};
};

// Sign-in is refused without trying when the server forbids LOGIN (RFC 2595).
inline constexpr char kLoginDisabled[] =
    "the server does not accept a password on this connection (it announces LOGINDISABLED)";

struct FolderMailbox {
    QString mailbox;
    QByteArray criteria;
};
FolderMailbox folder_mailbox(FolderRole role);

// A connection over implicit TLS, signed in; connection and sign-in failures
// come back as the sentences of classify_connection_error.
host::Result<std::unique_ptr<imap::Client>> imap_session(const StoredConfig& settings,
                                                         const Credentials& credentials,
                                                         const ImapOptions& options);

host::Result<QStringList> list_mailboxes(const StoredConfig& settings,
                                         const Credentials& credentials,
                                         const ImapOptions& options);

// The 50 highest UIDs of the folder's search, newest first, decoded, on a
// connection of its own. Not the engine's FetchFolder, which synchronises
// through the account's cache (live_fetch.h): this is the plain path the
// hostile-server table plays its broken answers against and bench/imap times.
host::Result<std::vector<MailMessage>> fetch_folder(const StoredConfig& settings,
                                                    const Credentials& credentials, FolderRole role,
                                                    const ImapOptions& options);

// The 50 highest of uids, highest first, each once.
std::vector<quint32> newest_first(std::vector<quint32> uids);
// "120,119,...,71": newest_first joined with ",".
QByteArray fetch_set(std::vector<quint32> uids);

// The UIDs that match criteria among the newest of the mailbox, at least 50 when
// there are that many. With UIDNEXT known only a UID range is searched, widened
// until it holds enough, so the answer stays small however large the mailbox.
host::Result<std::vector<quint32>> newest_uids(imap::Client& client, const QByteArray& criteria,
                                               const imap::MailboxInfo& mailbox);

// A step's error after sign-in: the client's text, except that a server that
// stopped answering is worded like any other time-out.
QString step_error(const QString& text);

}  // namespace mail
