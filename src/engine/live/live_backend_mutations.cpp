/*
 * Changes one message on the server: sets its flags, moves it or removes it for good. Each
 * operation opens its own session through open_at_message, acts on the UID found there and logs
 * out through finish. The UID is looked up by Message-ID each time, in the mailbox of
 * message.folder, so that field must name the folder where the server has the message now. A
 * failing step returns at once, and steps already carried out on the server stay in effect.
 */
#include "engine/live/live_backend_mutations.h"

#include <algorithm>

namespace mail {

namespace {

// Candidates looked at when a Message-ID search finds several: the highest
// UIDs, which the answer then prefers. Real mailboxes rarely share an id at all.
constexpr size_t kMaxCandidates = 50;

// Both sides of the comparison in locate_uid pass through here, so "<1@x>" and "1@x" count as
// equal. Brackets are removed only as a pair; a lone one stays part of the id.
QByteArray bare_id(QByteArray id) {
    id = id.trimmed();
    if (id.startsWith('<') && id.endsWith('>')) id = id.mid(1, id.size() - 2).trimmed();
    return id;
}

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// ASCII. Empty text counts as ASCII.
bool is_ascii(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Connects, selects the mailbox the message lives in and finds its UID.
struct Located {
    std::unique_ptr<imap::Client> client;
    // Valid only in this client's session, while the mailbox it was found in stays selected.
    quint32 uid = 0;
};

host::Result<Located> open_at_message(const StoredConfig& settings, const Credentials& credentials,
                                      const MailMessage& message, const ImapOptions& options) {
    auto session = imap_session(settings, credentials, options);
    if (!session) return host::Error{session.error()};
    Located out{std::move(session).value(), 0};
    // Selecting has to come before the lookup, since a UID has meaning only within one mailbox.
    if (auto s = out.client->select(folder_mailbox(message.folder).mailbox); !s) {
        return host::Error{step_error(s.error())};
    }
    auto uid = locate_uid(*out.client, message);
    // Passed on as it is, because locate_uid has already put its errors through step_error.
    if (!uid) return host::Error{uid.error()};
    out.uid = uid.value();
    return out;
}

// An error from here comes after the server accepted the change, so it does not mean that the
// message was left as it was.
host::Status finish(imap::Client& client) {
    if (auto out = client.logout(); !out) return host::Error{step_error(out.error())};
    return host::ok_status();
}

// Starred is a view of INBOX, so a move there ends in INBOX; the move itself sets no flag.
QString destination_mailbox(FolderRole role) {
    return role == FolderRole::Starred ? QString("INBOX") : folder_mailbox(role).mailbox;
}

}  // namespace

// IMAP wants CHARSET ahead of the search keys, so it is added first. The id is searched as given,
// with any angle brackets it has.
host::Result<imap::Command> message_id_search(const QString& message_id) {
    const QByteArray id = message_id.toUtf8();
    imap::CommandBuilder builder("UID SEARCH");
    // Without a charset the server may assume US-ASCII; say UTF-8 when it is not.
    if (!is_ascii(id)) builder.atom("CHARSET UTF-8");
    builder.atom("HEADER MESSAGE-ID").string(id);
    return builder.build();
}

host::Result<quint32> locate_uid(imap::Client& client, const MailMessage& message) {
    if (!message.message_id || message.message_id->isEmpty()) {
        return host::Error{"message has no Message-ID to locate it on the server"};
    }
    auto command = message_id_search(*message.message_id);
    if (!command) return host::Error{command.error()};
    auto uids = client.uid_search(command.value());
    if (!uids) return host::Error{step_error(uids.error())};
    const std::vector<quint32> candidates = newest_first(std::move(uids).value());
    if (candidates.empty()) return host::Error{"message not found on the server"};
    // newest_first has already sorted the list and cut it to 50, so this copy gets shorter only if
    // kMaxCandidates is set below that.
    const std::vector<quint32> checked(
        candidates.begin(), candidates.begin() + std::min(candidates.size(), kMaxCandidates));
    // Fetches just the one header field, and with PEEK, so that looking for a message does not
    // mark it read.
    auto headers =
        client.uid_fetch(imap::UidSet::of(checked), "(UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
    if (!headers) return host::Error{step_error(headers.error())};
    const QByteArray wanted = bare_id(message.message_id->toUtf8());
    // IMAP UIDs start at 1, which leaves 0 free to mean no match. The maximum is taken because
    // answers may come in any order.
    quint32 best = 0;
    for (const imap::FetchedMessage& f : headers.value()) {
        if (f.body && header_message_id(*f.body) == wanted) best = std::max(best, f.uid);
    }
    if (best == 0) return host::Error{"message not found on the server"};
    return best;
}

QByteArray header_message_id(const QByteArray& header) {
    QByteArray unfolded = header;
    // Reduces both line endings to one, so no carriage return is left at the end of a line and the
    // split works for either.
    unfolded.replace("\r\n", "\n");
    QByteArray value;
    bool in_field = false;
    for (const QByteArray& line : unfolded.split('\n')) {
        // A line that starts with white space continues the field above. "Message-ID:" followed by
        // " <1@x>" on the next line thus gives "1@x" once bare_id has trimmed it.
        if (in_field && (line.startsWith(' ') || line.startsWith('\t'))) {
            value += line;
            continue;
        }
        // The first line that is not a continuation ends the field, so a second Message-ID further
        // down is ignored.
        if (in_field) break;
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 &&
            line.left(colon).trimmed().compare("Message-ID", Qt::CaseInsensitive) == 0) {
            in_field = true;
            value = line.mid(colon + 1);
        }
    }
    return bare_id(value);
}

host::Status push_flags(const StoredConfig& settings, const Credentials& credentials,
                        const MailMessage& message, const ImapOptions& options) {
    auto at = open_at_message(settings, credentials, message, options);
    if (!at) return host::Error{at.error()};
    imap::Client& client = *at.value().client;
    const quint32 uid = at.value().uid;
    // Both flags are sent whichever of them changed. + and - touch only the flag named, so other
    // flags on the server survive, and repeating a state has no effect.
    if (auto s = client.uid_store(uid, message.read ? "+FLAGS (\\Seen)" : "-FLAGS (\\Seen)"); !s) {
        return host::Error{step_error(s.error())};
    }
    if (auto s =
            client.uid_store(uid, message.starred ? "+FLAGS (\\Flagged)" : "-FLAGS (\\Flagged)");
        !s) {
        return host::Error{step_error(s.error())};
    }
    return finish(client);
}

// message.folder must still be the source folder when this is called; the target comes only from
// destination.
host::Status move_on_server(const StoredConfig& settings, const Credentials& credentials,
                            const MailMessage& message, FolderRole destination,
                            const ImapOptions& options) {
    auto at = open_at_message(settings, credentials, message, options);
    if (!at) return host::Error{at.error()};
    imap::Client& client = *at.value().client;
    if (auto s = client.uid_move(at.value().uid, destination_mailbox(destination)); !s) {
        return host::Error{step_error(s.error())};
    }
    return finish(client);
}

host::Status purge_on_server(const StoredConfig& settings, const Credentials& credentials,
                             const MailMessage& message, const ImapOptions& options) {
    auto at = open_at_message(settings, credentials, message, options);
    if (!at) return host::Error{at.error()};
    imap::Client& client = *at.value().client;
    const quint32 uid = at.value().uid;
    // The mark has to come first, because an expunge removes only messages marked \Deleted. If the
    // expunge then fails, the mark stays on the server.
    if (auto s = client.uid_store(uid, "+FLAGS.SILENT (\\Deleted)"); !s) {
        return host::Error{step_error(s.error())};
    }
    if (auto s = client.uid_expunge(uid); !s) {
        return host::Error{"server cannot safely expunge this message: " + step_error(s.error())};
    }
    return finish(client);
}

}  // namespace mail
