/*
 * Builds the commands sent to the engine and reads the request id back out of the events that
 * answer them. Every command function ends in make_command, which stamps a fresh RequestId, so two
 * calls with equal arguments still make two distinct requests. The kind of a command is not
 * stored: it follows from the payload alternative chosen here. Settings, messages and texts are
 * taken by value and moved along into the payload.
 */
#include "engine/protocol.h"

#include <QUuid>
#include <cstring>

namespace mail {

// toRfc4122 gives the UUID's 16 bytes in network order, exactly the size of the array, so the copy
// fills it completely.
RequestId RequestId::fresh() {
    const QByteArray raw = QUuid::createUuid().toRfc4122();
    RequestId id;
    std::memcpy(id.bytes.data(), raw.constData(), id.bytes.size());
    return id;
}

// The inverse of fresh's byte layout. An all-zero id, as an unasked event carries, prints as
// 00000000-0000-0000-0000-000000000000.
QString RequestId::text() const {
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return QUuid::fromRfc4122(raw).toString(QUuid::WithoutBraces);
}

// The switch has no default, so a compiler can warn when a new kind lacks a name; "unknown" is
// reached only by a value outside the enumerators. The strings are literals and need no freeing.
const char* command_kind_name(CommandKind kind) {
    switch (kind) {
        case CommandKind::Connect:
            return "connect";
        case CommandKind::FetchFolder:
            return "fetch-folder";
        case CommandKind::SyncFlags:
            return "sync-flags";
        case CommandKind::MoveMessage:
            return "move-message";
        case CommandKind::PurgeMessage:
            return "purge-message";
        case CommandKind::SendMessage:
            return "send-message";
        case CommandKind::SignIn:
            return "sign-in";
        case CommandKind::OpenBody:
            return "open-body";
        case CommandKind::SearchServer:
            return "search-server";
    }
    return "unknown";
}

namespace {

EngineCommand make_command(std::optional<StoredConfig> settings, EngineCommand::Payload payload) {
    return EngineCommand{RequestId::fresh(), std::move(settings), std::move(payload)};
}

}  // namespace

EngineCommand connect_command(StoredConfig settings) {
    return make_command(std::move(settings), EngineCommand::Connect{});
}

// The mailbox name stays empty, so the role alone must identify the folder; for FolderRole::Other
// use fetch_mailbox_command.
EngineCommand fetch_command(StoredConfig settings, FolderRole folder) {
    return make_command(std::move(settings), EngineCommand::FetchFolder{folder, {}});
}

EngineCommand fetch_mailbox_command(StoredConfig settings, QByteArray mailbox) {
    return make_command(std::move(settings),
                        EngineCommand::FetchFolder{FolderRole::Other, std::move(mailbox)});
}

EngineCommand sync_flags_command(StoredConfig settings, MailMessage message) {
    return make_command(std::move(settings), EngineCommand::SyncFlags{std::move(message)});
}

EngineCommand move_command(StoredConfig settings, MailMessage message, FolderRole destination) {
    return make_command(std::move(settings),
                        EngineCommand::MoveMessage{std::move(message), destination, {}});
}

EngineCommand move_to_mailbox_command(StoredConfig settings, MailMessage message,
                                      QByteArray mailbox) {
    return make_command(
        std::move(settings),
        EngineCommand::MoveMessage{std::move(message), FolderRole::Other, std::move(mailbox)});
}

// For a destination with a role the mailbox argument is dropped: Inbox with the mailbox "Work"
// moves to the inbox and the payload names no mailbox.
EngineCommand move_to_folder_command(StoredConfig settings, MailMessage message,
                                     FolderRole destination, QByteArray mailbox) {
    if (destination != FolderRole::Other)
        return move_command(std::move(settings), std::move(message), destination);
    return move_to_mailbox_command(std::move(settings), std::move(message), std::move(mailbox));
}

EngineCommand purge_command(StoredConfig settings, MailMessage message) {
    return make_command(std::move(settings), EngineCommand::PurgeMessage{std::move(message)});
}

EngineCommand send_message_command(StoredConfig settings, OutgoingMessage outgoing) {
    return make_command(std::move(settings), EngineCommand::SendMessage{std::move(outgoing)});
}

// The one command built without settings, so a reader of EngineCommand::settings must allow for
// nullopt here.
EngineCommand sign_in_command(QString vault_key, QString login_hint, OAuthProvider provider) {
    return make_command(
        std::nullopt, EngineCommand::SignIn{std::move(vault_key), std::move(login_hint), provider});
}

EngineCommand open_body_command(StoredConfig settings, MailMessage message) {
    return make_command(std::move(settings), EngineCommand::OpenBody{std::move(message)});
}

EngineCommand search_server_command(StoredConfig settings, FolderRole folder, QString query) {
    return make_command(std::move(settings),
                        EngineCommand::SearchServer{folder, std::move(query), {}});
}

// Fields are set by name, and the rest keep their defaults. With complete left false, the receiver
// must not take messages missing from the list as gone.
EngineEvent folder_fetched(FolderRole folder, RequestId request, QString account,
                           std::vector<MailMessage> messages) {
    EngineEvent::FolderFetched fetched;
    fetched.folder = folder;
    fetched.request = request;
    fetched.account = std::move(account);
    fetched.messages = std::move(messages);
    return EngineEvent{std::move(fetched)};
}

// The explicit return type matters: without it the lambda would return a copy, and the reference
// handed out would dangle. Each payload alternative needs a request member, or this does not
// compile. The reference is valid only while the event lives and its payload is not replaced.
const RequestId& EngineEvent::request() const {
    return std::visit([](const auto& event) -> const RequestId& { return event.request; }, payload);
}

}  // namespace mail
