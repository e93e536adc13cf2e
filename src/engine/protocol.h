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
};
const char* command_kind_name(CommandKind kind);

// What the send flow hands to the engine: the compose draft itself.
using OutgoingMessage = DraftData;

struct EngineCommand {
    struct Connect {};
    struct FetchFolder {
        FolderRole folder = FolderRole::Inbox;
    };
    struct SyncFlags {
        MailMessage message;  // with the local change applied
    };
    struct MoveMessage {
        MailMessage message;  // as it was before the move
        FolderRole destination = FolderRole::Inbox;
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
    // Alternatives in CommandKind order, so index() is the kind.
    using Payload = std::variant<Connect, FetchFolder, SyncFlags, MoveMessage, PurgeMessage,
                                 SendMessage, SignIn>;

    RequestId request;
    // A snapshot of the active account, password included; absent for SignIn only.
    std::optional<StoredConfig> settings;
    Payload payload;

    CommandKind kind() const { return static_cast<CommandKind>(payload.index()); }
};

EngineCommand connect_command(StoredConfig settings);
EngineCommand fetch_command(StoredConfig settings, FolderRole folder);
EngineCommand sync_flags_command(StoredConfig settings, MailMessage message);
EngineCommand move_command(StoredConfig settings, MailMessage message, FolderRole destination);
EngineCommand purge_command(StoredConfig settings, MailMessage message);
EngineCommand send_message_command(StoredConfig settings, OutgoingMessage outgoing);
// The UI passes the typed e-mail address as both vault_key and login_hint.
EngineCommand sign_in_command(QString vault_key, QString login_hint, OAuthProvider provider);

struct EngineEvent {
    struct Connected {
        RequestId request;
        QString account;
    };
    struct FoldersListed {
        RequestId request;
        QString account;
        QStringList folders;
    };
    struct FolderFetched {
        FolderRole folder = FolderRole::Inbox;
        RequestId request;
        QString account;
        std::vector<MailMessage> messages;
    };
    struct Delivered {
        std::uint64_t bytes = 0;
        RequestId request;
        // Recipient texts that were no valid address and were not sent to.
        QStringList left_out;
    };
    struct SignedIn {
        RequestId request;
        QString account;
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
                                 Failed, Finished>;

    Payload payload;

    std::uint8_t tag() const { return static_cast<std::uint8_t>(payload.index()); }
    const RequestId& request() const;
    template <class T>
    const T* get() const {
        return std::get_if<T>(&payload);
    }
};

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
