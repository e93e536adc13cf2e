#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "accounts/config.h"
#include "accounts/oauth_provider.h"
#include "engine/channel.h"
#include "store/message.h"

namespace mail {

// Pairs a command with every event that answers it: a random version-4 UUID.
struct RequestId {
    std::array<std::uint8_t, 16> bytes{};

    static RequestId fresh();
    // Lower-case hyphenated UUID text, for logs.
    QString text() const;
    auto operator<=>(const RequestId&) const = default;
};

// The numbering is part of the protocol: events carry it back as a byte.
enum class CommandKind : std::uint8_t {
    Connect = 0,
    FetchFolder = 1,
    SyncFlags = 2,
    MoveMessage = 3,
    PurgeMessage = 4,
    SendMessage = 5,
    SignIn = 6,
    OpenBody = 7,
    SearchServer = 8,
};
const char* command_kind_name(CommandKind kind);

// What the send flow hands to the engine: the compose draft itself.
using OutgoingMessage = DraftData;

struct EngineCommand {
    struct Connect {};
    struct FetchFolder {
        FolderRole folder = FolderRole::Inbox;
        // For FolderRole::Other: the server folder to fetch, as LIST named it.
        QByteArray mailbox;
    };
    struct SyncFlags {
        MailMessage message;  // with the local change applied
    };
    struct MoveMessage {
        MailMessage message;  // as it was before the move
        FolderRole destination = FolderRole::Inbox;
        // For FolderRole::Other: the server folder to move it into.
        QByteArray destination_mailbox;
    };
    struct PurgeMessage {
        MailMessage message;
    };
    struct SendMessage {
        OutgoingMessage outgoing;
    };
    struct SignIn {
        QString vault_key;
        QString login_hint;
        OAuthProvider provider = OAuthProvider::Google;
    };
    // The whole message, for one whose body is not held yet (body_loaded false):
    // from the cache, or else from the server, which then caches it.
    struct OpenBody {
        MailMessage message;
    };
    // An IMAP SEARCH on the server for what the cache may not hold: the words
    // in subject, people and body of the folder's mailbox.
    struct SearchServer {
        FolderRole folder = FolderRole::Inbox;
        QString query;
        QByteArray mailbox;  // for FolderRole::Other
    };
    // Alternatives in CommandKind order, so index() is the kind.
    using Payload = std::variant<Connect, FetchFolder, SyncFlags, MoveMessage, PurgeMessage,
                                 SendMessage, SignIn, OpenBody, SearchServer>;

    RequestId request;
    // A snapshot of the account the command is for, password included: the
    // message's own account for a change to a message, else the active one.
    // Absent for SignIn only.
    std::optional<StoredConfig> settings;
    Payload payload;

    CommandKind kind() const { return static_cast<CommandKind>(payload.index()); }
};

EngineCommand connect_command(StoredConfig settings);
EngineCommand fetch_command(StoredConfig settings, FolderRole folder);
// FetchFolder of one of the account's server folders without a role.
EngineCommand fetch_mailbox_command(StoredConfig settings, QByteArray mailbox);
EngineCommand sync_flags_command(StoredConfig settings, MailMessage message);
EngineCommand move_command(StoredConfig settings, MailMessage message, FolderRole destination);
// MoveMessage into one of the account's server folders without a role.
EngineCommand move_to_mailbox_command(StoredConfig settings, MailMessage message,
                                      QByteArray mailbox);
// move_command, or move_to_mailbox_command when the destination is Other.
EngineCommand move_to_folder_command(StoredConfig settings, MailMessage message,
                                     FolderRole destination, QByteArray mailbox);
EngineCommand purge_command(StoredConfig settings, MailMessage message);
EngineCommand send_message_command(StoredConfig settings, OutgoingMessage outgoing);
// The UI passes the typed e-mail address as both vault_key and login_hint.
EngineCommand sign_in_command(QString vault_key, QString login_hint, OAuthProvider provider);
EngineCommand open_body_command(StoredConfig settings, MailMessage message);
EngineCommand search_server_command(StoredConfig settings, FolderRole folder, QString query);

// One mailbox of an account's server, as its listing names it.
struct ServerMailbox {
    QByteArray name;   // as the server sent it; what commands carry
    QStringList path;  // the name decoded and split at the delimiter, parent first
    // The role it plays; none for the account's other folders.
    std::optional<FolderRole> role;
    // False for a \Noselect or \NonExistent parent, shown only to hold its children.
    bool selectable = true;
    // Its messages and unread messages (STATUS, or the cache's complete view of
    // it); none when not known.
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> unread;
    bool operator==(const ServerMailbox&) const = default;
};

struct EngineEvent {
    struct Connected {
        RequestId request;
        QString account;
    };
    struct FoldersListed {
        RequestId request;
        QString account;
        QStringList folders;
        // The roles the account's server has a mailbox for (Starred always);
        // the sidebar shows no others.
        std::vector<FolderRole> roles;
        // Unread messages of each role mailbox as the account's cache last
        // synchronised it, for the sidebar's folders not opened since the start.
        std::vector<std::pair<FolderRole, std::int64_t>> cached_unread;
        // Every mailbox of the account in the server's order, roles included,
        // with the counts known for it. Empty where the backend lists none
        // (offline backend, sample mailbox).
        std::vector<ServerMailbox> mailboxes;
    };
    // The messages of one account's folder (account is account_key of its
    // address). A FetchFolder is answered first from the cache (from_cache,
    // before any network step, so a start shows rows at once and offline shows
    // what is kept), then again after the server was asked. When `complete`,
    // the list is every message the account has in that folder: what the
    // window holds there for that account and is not listed is gone.
    struct FolderFetched {
        FolderRole folder = FolderRole::Inbox;
        // For FolderRole::Other: the server folder that answered.
        QByteArray mailbox;
        RequestId request;
        QString account;
        std::vector<MailMessage> messages;
        bool from_cache = false;
        bool complete = false;
        // When the folder last agreed with the server, in minutes since the
        // epoch; none when it never did.
        std::optional<std::int64_t> synced_at;
    };
    struct Delivered {
        std::uint64_t bytes = 0;
        RequestId request;
        // Recipient texts that were no valid address and were not sent to.
        QStringList left_out;
        // The sent message's Message-ID (no angle brackets), so the window's
        // copy is the one the server's Sent mailbox lists.
        QString message_id;
    };
    struct SignedIn {
        RequestId request;
        QString account;
    };
    // Answers OpenBody: the message with its body (body_loaded true).
    struct BodyLoaded {
        RequestId request;
        MailMessage message;
    };
    // Answers SearchServer: the matching messages (headers, bodies when cached).
    struct SearchFound {
        RequestId request;
        QString account;
        std::vector<MailMessage> messages;
    };
    // Unasked: the server reported a change to a folder (IDLE, or the poll
    // where there is no IDLE). Its request is all zeros; the window answers
    // with a FetchFolder for that account and folder.
    struct MailboxChanged {
        RequestId request;
        QString account;
        FolderRole folder = FolderRole::Inbox;
        QByteArray mailbox;  // for FolderRole::Other
    };
    struct Failed {
        CommandKind kind = CommandKind::Connect;
        RequestId request;
        QString operation;  // "connect", "fetch", "flag", "move", "purge", "smtp", "oauth", ...
        QString message;    // a sentence the user can read
    };
    struct Finished {
        RequestId request;
        CommandKind kind = CommandKind::Connect;
    };
    // Alternatives in tag order, so index() is the tag.
    using Payload = std::variant<Connected, FoldersListed, FolderFetched, Delivered, SignedIn,
                                 Failed, Finished, BodyLoaded, SearchFound, MailboxChanged>;

    Payload payload;

    std::uint8_t tag() const { return static_cast<std::uint8_t>(payload.index()); }
    const RequestId& request() const;
    template <class T>
    const T* get() const {
        return std::get_if<T>(&payload);
    }
};

// A fresh answer from the server (not from the cache, not complete).
EngineEvent folder_fetched(FolderRole folder, RequestId request, QString account,
                           std::vector<MailMessage> messages);

using CommandSender = Sender<EngineCommand>;
using CommandReceiver = Receiver<EngineCommand>;
using EventSender = Sender<EngineEvent>;
using EventReceiver = Receiver<EngineEvent>;

// Runs one command to completion on the engine thread and reports through events
// (copy the sender to keep reporting from elsewhere). Failures travel as Failed
// events; the worker adds Finished itself.
class MailBackend {
  public:
    virtual ~MailBackend() = default;
    virtual void handle(EngineCommand command, const EventSender& events) = 0;
};

}  // namespace mail
