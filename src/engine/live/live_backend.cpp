#include "engine/live/live_backend.h"

#include "engine/engine.h"
#include "engine/live/live_backend_mutations.h"
#include "engine/live/live_backend_search.h"

namespace mail {

namespace {

const char* operation_word(CommandKind kind) {
    switch (kind) {
        case CommandKind::Connect:
            return "connect";
        case CommandKind::FetchFolder:
            return "fetch";
        case CommandKind::SyncFlags:
            return "flag";
        case CommandKind::MoveMessage:
            return "move";
        case CommandKind::PurgeMessage:
            return "purge";
        case CommandKind::SendMessage:
            return "smtp";
        case CommandKind::SignIn:
            return "oauth";
        case CommandKind::OpenBody:
            return "open";
        case CommandKind::SearchServer:
            return "search";
    }
    return "connect";
}

void fail(const EventSender& events, const EngineCommand& command, const QString& message) {
    events.send(EngineEvent{EngineEvent::Failed{command.kind(), command.request,
                                                operation_word(command.kind()), message}});
}

}  // namespace

LiveBackendOptions default_live_options() {
    LiveBackendOptions options;
    options.tls = host::net::tls_settings_from_environment();
    options.credentials = default_credential_environment();
    options.credentials.tls = options.tls;
    return options;
}

LiveBackend::LiveBackend(LiveBackendOptions options) : options_(std::move(options)) {
    imap_.tls = host::net::client_config(options_.tls);
    imap_.timeout_ms = options_.imap_timeout_ms;
    smtp_.tls = imap_.tls;
    smtp_.timeout_ms = options_.smtp_timeout_ms;
    smtp_.implicit_tls_port = options_.smtp_implicit_tls_port;
}

void LiveBackend::send(const EngineCommand& command, const OutgoingMessage& outgoing,
                       const Credentials& credentials, const EventSender& events) {
    const StoredConfig& settings = *command.settings;
    auto built = build_outgoing(sender_of(settings), outgoing, options_.attachments);
    if (!built) return fail(events, command, built.error());
    const BuiltMessage& message = built.value();
    if (auto sent = submit(settings, credentials, message.envelope, message.bytes, smtp_); !sent) {
        return fail(events, command, sent.error());
    }
    events.send(EngineEvent{EngineEvent::Delivered{std::uint64_t(message.bytes.size()),
                                                   command.request, message.envelope.left_out}});
}

void LiveBackend::handle(EngineCommand command, const EventSender& events) {
    if (const auto* s = std::get_if<EngineCommand::SignIn>(&command.payload)) {
        sign_in(*s, command.request, events);
        return;
    }
    if (!command.settings) return fail(events, command, "the command carries no account");
    const StoredConfig& settings = *command.settings;
    auto credentials = resolve_credentials(settings, options_.credentials);
    if (!credentials) return fail(events, command, credentials.error());
    const Credentials& creds = credentials.value();
    const RequestId& id = command.request;

    if (std::holds_alternative<EngineCommand::Connect>(command.payload)) {
        auto names = list_mailboxes(settings, creds, imap_);
        if (!names) return fail(events, command, names.error());
        events.send(EngineEvent{EngineEvent::Connected{id, settings.email}});
        events.send(EngineEvent{EngineEvent::FoldersListed{
            id, settings.email, names.value(), {kFolderRoles.begin(), kFolderRoles.end()}}});
    } else if (const auto* f = std::get_if<EngineCommand::FetchFolder>(&command.payload)) {
        auto messages = fetch_folder(settings, creds, f->folder, imap_);
        if (!messages) return fail(events, command, messages.error());
        EngineEvent::FolderFetched fetched;
        fetched.folder = f->folder;
        fetched.request = id;
        fetched.account = account_key(settings.email);
        fetched.messages = std::move(messages).value();
        events.send(EngineEvent{std::move(fetched)});
    } else if (const auto* s = std::get_if<EngineCommand::SyncFlags>(&command.payload)) {
        if (auto r = push_flags(settings, creds, s->message, imap_); !r) {
            fail(events, command, r.error());
        }
    } else if (const auto* m = std::get_if<EngineCommand::MoveMessage>(&command.payload)) {
        if (auto r = move_on_server(settings, creds, m->message, m->destination, imap_); !r) {
            fail(events, command, r.error());
        }
    } else if (const auto* p = std::get_if<EngineCommand::PurgeMessage>(&command.payload)) {
        if (auto r = purge_on_server(settings, creds, p->message, imap_); !r) {
            fail(events, command, r.error());
        }
    } else if (const auto* s = std::get_if<EngineCommand::SendMessage>(&command.payload)) {
        send(command, s->outgoing, creds, events);
    } else if (command.kind() == CommandKind::SearchServer) {
        if (auto r = answer_search(command, creds, imap_, events); !r)
            fail(events, command, r.error());
    } else {
        fail(events, command, "this server command is not available yet");
    }
}

void LiveBackend::sign_in(const EngineCommand::SignIn& request, const RequestId& id,
                          const EventSender& events) {
    const EngineCommand failed_as{id, std::nullopt, request};
    const auto client_id = options_.credentials.client_id(request.provider);
    if (!client_id) {
        return fail(events, failed_as,
                    "set " + QString::fromLatin1(oauth_client_id_variable(request.provider)) +
                        " to sign in");
    }
    const OAuthContext context{options_.credentials.endpoints(request.provider), options_.tls,
                               options_.open_url};
    auto tokens = mail::sign_in(context, *client_id, request.login_hint, options_.sign_in_limit);
    if (!tokens) return fail(events, failed_as, tokens.error());
    host::accounts::SecretVault vault = options_.credentials.open_vault();
    vault.put(request.vault_key, token_secret(tokens.value()));
    if (auto saved = vault.try_save(); !saved) {
        return fail(events, failed_as, "could not save sign-in credentials: " + saved.error());
    }
    events.send(EngineEvent{EngineEvent::SignedIn{id, request.vault_key}});
}

host::Result<std::unique_ptr<MailBackend>> make_live_backend_with(LiveBackendOptions options) {
    return std::unique_ptr<MailBackend>(new LiveBackend(std::move(options)));
}

}  // namespace mail
