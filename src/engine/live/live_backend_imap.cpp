/*
 * Signs in to an IMAP server, finds the newest messages of a folder and decodes them. imap_session
 * makes the connection; list_mailboxes and fetch_folder each open one, use it and log out, while
 * newest_uids works on a client whose mailbox is already selected. In a fetch, the role gives a
 * mailbox and search criteria, the SELECT answer bounds the search, newest_first trims the result,
 * and the bodies are decoded as they arrive. Connection and sign-in errors are classified into
 * sentences, and later steps go through step_error.
 */
#include "engine/live/live_backend_imap.h"

#include <QDateTime>
#include <algorithm>

#include "accounts/connection_error.h"
#include "engine/decode/decode.h"
#include "host/core/log.h"

namespace mail {

namespace {

// Both the cut in newest_first and the point where newest_uids stops widening. The two must agree:
// a search that stopped at fewer would leave the window short although older matches exist.
constexpr size_t kFetchWindow = 50;
// PEEK fetches the whole message without setting \Seen; a plain BODY[] would mark everything
// fetched as read.
const QByteArray kFetchItems = "(UID FLAGS INTERNALDATE BODY.PEEK[])";
// The first UID range searched below UIDNEXT, and how much wider each next try
// gets: a dense mailbox is answered at once; a sparse search (few flagged among
// millions) needs a handful of tries instead of one answer naming every UID.
constexpr quint64 kFirstSearchSpan = 1024;
constexpr quint64 kSearchSpanGrowth = 16;

// 119 seconds give 1 minute, and 30 seconds before the epoch give 0, not -1.
std::int64_t minutes_of(const QDateTime& utc) {
    return utc.toSecsSinceEpoch() / 60;  // truncates towards zero
}

// The date is the server's INTERNALDATE, else the Date header, else fallback. The caller must have
// checked that body is set. Read and starred are set after decoding because they come from the
// server's flags, not from the message bytes. A message that does not decode gives nullopt.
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
    message->read = fetched.flags.seen;
    message->starred = fetched.flags.flagged;
    return message;
}

// With from 18977 and criteria FLAGGED this sends "UID SEARCH UID 18977:* FLAGGED"; without from
// the whole mailbox is searched. The criteria go in as they stand, so they must already be valid
// search syntax.
imap::Command search_command(const QByteArray& criteria, std::optional<quint32> from) {
    const QByteArray range = from ? "UID " + QByteArray::number(*from) + ":* " : QByteArray();
    return {{"UID SEARCH " + range + criteria + "\r\n"}, "UID SEARCH"};
}

host::Status password_login(imap::Client& client, const PasswordCredentials& c) {
    // An empty list means the capabilities are not known yet. They are asked for first, because
    // LOGINDISABLED would otherwise go unnoticed and the password would be sent.
    if (client.capabilities().isEmpty()) {
        if (auto s = client.capability(); !s) return s;
    }
    if (client.capabilities().contains("LOGINDISABLED")) return host::Error{kLoginDisabled};
    return client.login(c.login, c.password);
}

}  // namespace

// Starred is a search within INBOX, not a mailbox, so flagged messages elsewhere are not found
// through it. The names are conventional ones; locate in the mutations uses them only when the
// account's listing has no mailbox for the role.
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
        case FolderRole::Other:
            // No common name: the command names the mailbox itself.
            return {"", "ALL"};
    }
    return {"INBOX", "ALL"};
}

// Goes by the client's wording, case included: a time-out text without "timed out" in it passes
// through unchanged.
QString step_error(const QString& text) {
    if (text.contains("timed out")) return classify_connection_error(text);
    return text;
}

host::Result<std::unique_ptr<imap::Client>> imap_session(const StoredConfig& settings,
                                                         const Credentials& credentials,
                                                         const ImapOptions& options) {
    const QString host = settings.imap_host.trimmed();
    if (host.isEmpty()) return host::Error{"no IMAP host"};
    if (const QString problem = protocol::server_name_problem(host); !problem.isEmpty()) {
        return host::Error{"invalid IMAP host name: " + problem};
    }
    // Port 0 stands for not set and becomes 993, the standard port for IMAP over implicit TLS.
    const quint16 port = settings.imap_port == 0 ? 993 : settings.imap_port;
    auto client = imap::Client::connect({host, port, options.tls, options.timeout_ms,
                                         options.max_message_bytes, options.interrupt});
    if (!client) {
        // The server's own reason says more than any guess at the cause.
        if (client.error().startsWith(imap::kGreetingBye)) return host::Error{client.error()};
        return host::Error{classify_connection_error(client.error())};
    }
    imap::Client& c = *client.value();
    if (c.preauthenticated()) return std::move(client).value();  // LOGIN would be refused
    const host::Status signed_in = std::visit(
        [&](const auto& creds) -> host::Status {
            using T = std::decay_t<decltype(creds)>;
            // Credentials other than a password take the XOAUTH2 branch, so a new type in the
            // variant must have login and access_token or this does not compile.
            if constexpr (std::is_same_v<T, PasswordCredentials>) {
                return password_login(c, creds);
            } else {
                return c.authenticate_xoauth2(creds.login, creds.access_token);
            }
        },
        credentials);
    if (!signed_in) {
        // Compared as a whole text, so password_login must return the constant unaltered for its
        // sentence to reach the user unclassified.
        if (signed_in.error() == kLoginDisabled) return host::Error{signed_in.error()};
        return host::Error{classify_connection_error(signed_in.error())};
    }
    return std::move(client).value();
}

host::Result<QStringList> list_mailboxes(const StoredConfig& settings,
                                         const Credentials& credentials,
                                         const ImapOptions& options) {
    auto session = imap_session(settings, credentials, options);
    if (!session) return host::Error{session.error()};
    imap::Client& client = *session.value();
    // The * matches names at every level of the hierarchy, where % would stop at the delimiter.
    auto names = client.list("", "*");
    if (!names) return host::Error{step_error(names.error())};
    // A failed log-out fails the listing as well, unlike in fetch_folder, which keeps what it
    // received.
    if (auto out = client.logout(); !out) return host::Error{step_error(out.error())};
    return names;
}

// The order of steps matters: unique drops only neighbouring duplicates, so sorting comes first,
// and the cut comes last so that duplicates take no places in the window. 7, 9, 7, 3 becomes 9, 7,
// 3.
std::vector<quint32> newest_first(std::vector<quint32> uids) {
    std::sort(uids.begin(), uids.end(), std::greater<>());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    if (uids.size() > kFetchWindow) uids.resize(kFetchWindow);
    return uids;
}

QByteArray fetch_set(std::vector<quint32> uids) {
    return imap::UidSet::of(newest_first(std::move(uids))).text();
}

host::Result<std::vector<quint32>> newest_uids(imap::Client& client, const QByteArray& criteria,
                                               const imap::MailboxInfo& mailbox) {
    if (mailbox.exists == 0u) return std::vector<quint32>{};
    // Without a usable UIDNEXT there is no upper end to count back from, so the whole mailbox is
    // searched. This also keeps the subtraction below from wrapping at 0.
    if (!mailbox.uid_next || *mailbox.uid_next <= 1) {
        return client.uid_search(search_command(criteria, std::nullopt));
    }
    const quint64 top = *mailbox.uid_next - 1;
    // With UIDNEXT 20001, top is 20000 and the searches start at 18977, then 3617, then 1. Each
    // wider search covers the earlier range again, so its answer replaces the last one and nothing
    // is merged. The span is 64 bits wide because it may pass the largest 32-bit UID before the
    // loop ends.
    for (quint64 span = kFirstSearchSpan;; span *= kSearchSpanGrowth) {
        const auto from = static_cast<quint32>(top >= span ? top - span + 1 : 1);
        // "from:*" also covers messages that arrived after SELECT.
        auto found = client.uid_search(search_command(criteria, from));
        // Reaching UID 1 ends the loop even with few or no matches; an error ends it at once.
        if (!found || found.value().size() >= kFetchWindow || from == 1) return found;
    }
}

host::Result<std::vector<MailMessage>> fetch_folder(const StoredConfig& settings,
                                                    const Credentials& credentials, FolderRole role,
                                                    const ImapOptions& options) {
    const FolderMailbox target = folder_mailbox(role);
    // Taken once, so all messages without a date of their own in this fetch get the same minute.
    const std::int64_t fallback = current_minutes();
    auto session = imap_session(settings, credentials, options);
    if (!session) return host::Error{session.error()};
    imap::Client& client = *session.value();
    auto selected = client.select(target.mailbox);
    if (!selected) return host::Error{step_error(selected.error())};
    auto found = newest_uids(client, target.criteria, selected.value());
    if (!found) return host::Error{step_error(found.error())};
    std::vector<MailMessage> messages;
    const std::vector<quint32> uids = newest_first(std::move(found).value());
    // UID FETCH needs at least one UID, so an empty search result skips the command and gives an
    // empty list.
    if (!uids.empty()) {
        // Each message is decoded as it arrives and its raw bytes let go, so the
        // fetch holds what it keeps plus one raw body.
        auto fetched =
            client.uid_fetch(imap::UidSet::of(uids), kFetchItems, [&](imap::FetchedMessage&& f) {
                if (f.body_skipped) {
                    host::log::warn("message too large to fetch, skipped",
                                    {{"uid", qint64(f.uid)},
                                     {"bytes", qint64(f.skipped_size)},
                                     {"mailbox", target.mailbox}});
                    return;
                }
                // A server may send FETCH data without a body, such as a flag change made
                // elsewhere, and message_from dereferences the body unchecked.
                if (!f.body) return;
                if (auto m = message_from(f, role, fallback)) messages.push_back(std::move(*m));
            });
        // A fetch that breaks off returns only the error; messages already decoded are dropped
        // with it.
        if (!fetched) return host::Error{step_error(fetched.error())};
    }
    // Every message is in by now; a server that hangs up while saying goodbye
    // must not cost the user what was already received.
    if (auto out = client.logout(); !out) {
        host::log::info("log-out after fetch failed", {{"error", out.error()}});
    }
    return messages;
}

}  // namespace mail
