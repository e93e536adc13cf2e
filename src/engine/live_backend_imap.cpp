/*
 * Lists an account's mailboxes or reads the newest messages of one folder over IMAP. Both tasks
 * get a signed-in client from imap_session and log out at the end, and a failed log-out fails the
 * task. A fetch searches the whole selected mailbox, lets fetch_set reduce the answer to the
 * window, and decodes the messages once the fetch has completed. Errors up to sign-in are
 * classified in imap_session, later ones by step_error.
 */
#include "engine/live_backend_imap.h"

#include <QDateTime>
#include <algorithm>

#include "accounts/connection_error.h"
#include "engine/decode.h"

namespace mail {

namespace {

constexpr size_t kFetchWindow = 50;
// PEEK keeps the server from setting \Seen, so loading a folder does not mark its mail as read.
const QByteArray kFetchItems = "(UID FLAGS INTERNALDATE BODY.PEEK[])";

std::int64_t minutes_of(const QDateTime& utc) {
    return utc.toSecsSinceEpoch() / 60;  // truncates towards zero
}

// Callers must make sure that the body is there. The arrival time from the server wins over the
// Date header, and the fallback serves when both are missing.
std::optional<MailMessage> message_from(const imap::FetchedMessage& fetched, FolderRole role,
                                        std::int64_t fallback) {
    const QByteArray& raw = *fetched.body;
    std::int64_t date = fallback;
    if (fetched.internal_date) {
        date = minutes_of(*fetched.internal_date);
    } else if (auto header = date_header_minutes(raw)) {
        date = *header;
    }
    auto message = decode_message(raw, date, role);
    if (!message) return std::nullopt;
    // The backslash is part of the name of an IMAP system flag; a keyword called Seen without it
    // would not match.
    message->read = fetched.flags.contains("\\Seen");
    message->starred = fetched.flags.contains("\\Flagged");
    return message;
}

}  // namespace

// Starred and Inbox share one mailbox and differ only in the search criteria, so only flagged mail
// in INBOX counts as starred.
FolderMailbox folder_mailbox(FolderRole role) {
    switch (role) {
        case FolderRole::Inbox:
            return {"INBOX", "ALL"};
        case FolderRole::Starred:
            return {"INBOX", "FLAGGED"};
        case FolderRole::Sent:
            return {"Sent", "ALL"};
        case FolderRole::Drafts:
            return {"Drafts", "ALL"};
        case FolderRole::Archive:
            return {"Archive", "ALL"};
        case FolderRole::Trash:
            return {"Trash", "ALL"};
        case FolderRole::Junk:
            return {"Junk", "ALL"};
    }
    return {"INBOX", "ALL"};
}

QString step_error(const QString& text) {
    // Depends on the wording of the client's error; other texts are returned untouched.
    if (text.contains("timed out")) return classify_connection_error(text);
    return text;
}

host::Result<std::unique_ptr<imap::Client>> imap_session(const StoredConfig& settings,
                                                         const Credentials& credentials,
                                                         const ImapOptions& options) {
    const QString host = settings.imap_host.trimmed();
    if (host.isEmpty()) return host::Error{"no IMAP host"};
    // Runs on the trimmed name, the same one that is used to connect, so stray spaces around a
    // host name do no harm. An empty answer means no problem was found.
    if (const QString problem = protocol::server_name_problem(host); !problem.isEmpty()) {
        return host::Error{"invalid IMAP host name: " + problem};
    }
    // An account without a port has 0 here and gets 993, the standard port for IMAP over TLS.
    const quint16 port = settings.imap_port == 0 ? 993 : settings.imap_port;
    auto client = imap::Client::connect({host, port, options.tls, options.timeout_ms});
    if (!client) return host::Error{classify_connection_error(client.error())};
    // The credential's type decides between LOGIN and XOAUTH2. The return type is spelled out so
    // that both branches give std::visit the same one.
    const host::Status signed_in = std::visit(
        [&](const auto& c) -> host::Status {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, PasswordCredentials>) {
                return client.value()->login(c.login, c.password);
            } else {
                return client.value()->authenticate_xoauth2(c.login, c.access_token);
            }
        },
        credentials);
    if (!signed_in) return host::Error{classify_connection_error(signed_in.error())};
    // Only the pointer moves to the caller; the connection it owns stays signed in.
    return std::move(client).value();
}

host::Result<QStringList> list_mailboxes(const StoredConfig& settings,
                                         const Credentials& credentials,
                                         const ImapOptions& options) {
    auto session = imap_session(settings, credentials, options);
    if (!session) return host::Error{session.error()};
    imap::Client& client = *session.value();
    auto names = client.list("", "*");
    if (!names) return host::Error{step_error(names.error())};
    if (auto out = client.logout(); !out) return host::Error{step_error(out.error())};
    return names;
}

// Sorts upwards so that duplicates become neighbours, which std::unique needs, then reads from the
// end: 71, 120, 7, 120 gives "120,71,7". No UIDs give an empty text, which is not a valid IMAP
// set.
QByteArray fetch_set(std::vector<quint32> uids) {
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    QByteArrayList parts;
    for (size_t i = 0; i < uids.size() && i < kFetchWindow; ++i) {
        parts << QByteArray::number(uids[uids.size() - 1 - i]);
    }
    return parts.join(',');
}

host::Result<std::vector<MailMessage>> fetch_folder(const StoredConfig& settings,
                                                    const Credentials& credentials, FolderRole role,
                                                    const ImapOptions& options) {
    const FolderMailbox target = folder_mailbox(role);
    // Read once before connecting, so all undated messages of a fetch share one date.
    const std::int64_t fallback = current_minutes();
    auto session = imap_session(settings, credentials, options);
    if (!session) return host::Error{session.error()};
    imap::Client& client = *session.value();
    if (auto s = client.select(target.mailbox); !s) return host::Error{step_error(s.error())};
    // The answer names every match in the mailbox; the limit of 50 is applied afterwards, in
    // fetch_set.
    auto search = client.uid_search({{"UID SEARCH " + target.criteria + "\r\n"}, "UID SEARCH"});
    if (!search) return host::Error{step_error(search.error())};
    std::vector<MailMessage> messages;
    // Keeps an empty set from being sent; a folder without matches goes straight to the log-out.
    if (!search.value().empty()) {
        auto fetched = client.uid_fetch(fetch_set(search.value()), kFetchItems);
        if (!fetched) return host::Error{step_error(fetched.error())};
        for (const imap::FetchedMessage& f : fetched.value()) {
            // The server may answer with flags and no body, and message_from would then read an
            // empty optional.
            if (!f.body) continue;
            // A message that cannot be decoded is dropped without failing the others.
            if (auto m = message_from(f, role, fallback)) messages.push_back(std::move(*m));
        }
    }
    // The log-out is part of the fetch: if it fails, its error is returned in place of the
    // messages.
    if (auto out = client.logout(); !out) return host::Error{step_error(out.error())};
    return messages;
}

}  // namespace mail
