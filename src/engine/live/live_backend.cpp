/*
 * Carries out engine commands against an account's mail servers and answers through events.
 * Sign-in goes first because it needs no stored account. For other commands, handle checks the
 * settings, resolves credentials, and passes an AccountStep to the function matching the payload,
 * except that sending has its own path. Those functions return a status that handle turns into a
 * Failed event, while send and sign_in report their own outcome. Work beside the command, such as
 * the new-mail watch and waiting sent copies, follows even when the command failed, but not when
 * settings or credentials were missing.
 */
#include "engine/live/live_backend.h"

#include "engine/engine.h"
#include "engine/live/live_backend_mutations.h"
#include "engine/live/live_backend_search.h"
#include "engine/live/live_fetch.h"

namespace mail {

namespace {

// The switch has no default, so a compiler with switch warnings on can point out a newly added
// kind. The return after it serves only a value outside the listed kinds.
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

// Kind and request id come from the command, so the receiver can match the failure to what it
// asked for. Sending the event does not end the caller; it must return itself.
void fail(const EventSender& events, const EngineCommand& command, const QString& message) {
    events.send(EngineEvent{EngineEvent::Failed{command.kind(), command.request,
                                                operation_word(command.kind()), message}});
}

}  // namespace

LiveBackendOptions default_live_options() {
    LiveBackendOptions options;
    options.tls = host::net::tls_settings_from_environment();
    options.credentials = default_credential_environment();
    // The credentials hold TLS settings of their own, so a caller that replaces options.tls later
    // must replace these too.
    options.credentials.tls = options.tls;
    return options;
}

namespace {

// Only TLS and the time limit are taken over; the message size limit and the interrupt keep the
// defaults of ImapOptions.
ImapOptions imap_options_of(const LiveBackendOptions& options) {
    ImapOptions imap;
    imap.tls = host::net::client_config(options.tls);
    imap.timeout_ms = options.imap_timeout_ms;
    return imap;
}

}  // namespace

// Members are initialised in the order the class declares them: options_ must come first, because
// the rest read it and the parameter has been moved from by then, and imap_ must precede
// sessions_.
LiveBackend::LiveBackend(LiveBackendOptions options)
    : options_(std::move(options)),
      imap_(imap_options_of(options_)),
      sessions_(imap_),
      filing_(options_.sent_retry_pause),
      watchers_(options_.idle) {
    smtp_.tls = imap_.tls;
    smtp_.timeout_ms = options_.smtp_timeout_ms;
    smtp_.implicit_tls_port = options_.smtp_implicit_tls_port;
}

// Needs command.settings to be set, which handle has checked. A message that cannot be built ends
// here before submit is called, and one that is not accepted is never filed as sent.
void LiveBackend::send(const EngineCommand& command, const OutgoingMessage& outgoing,
                       const Credentials& credentials, const EventSender& events) {
    const StoredConfig& settings = *command.settings;
    auto built = build_outgoing(sender_of(settings), outgoing, options_.attachments);
    if (!built) return fail(events, command, built.error());
    const BuiltMessage& message = built.value();
    if (auto sent = submit(settings, credentials, message.envelope, message.bytes, smtp_); !sent) {
        return fail(events, command, sent.error());
    }
    events.send(
        EngineEvent{EngineEvent::Delivered{std::uint64_t(message.bytes.size()), command.request,
                                           message.envelope.left_out, message.message_id}});
    // Runs after Delivered, so trouble with the sent copy is not reported here as a failed send.
    // It gets the same bytes that were submitted.
    filing_.after_delivery(sessions_.of(settings), settings, credentials, outgoing, message.bytes);
}

void LiveBackend::handle(EngineCommand command, const EventSender& events) {
    if (const auto* s = std::get_if<EngineCommand::SignIn>(&command.payload)) {
        sign_in(*s, command.request, events);
        return;
    }
    // The dereferences of command.settings below, in send and in account_work rely on this check.
    if (!command.settings) return fail(events, command, "the command carries no account");
    const StoredConfig& settings = *command.settings;
    auto credentials = resolve_credentials(settings, options_.credentials);
    if (!credentials) return fail(events, command, credentials.error());
    const Credentials& creds = credentials.value();
    const RequestId& id = command.request;

    const AccountStep step{sessions_.of(settings), settings, creds, id, events};
    // Stays ok on the send branch, since send has already reported any failure; a status from
    // there would produce a second Failed event.
    host::Status done = host::ok_status();
    if (std::holds_alternative<EngineCommand::Connect>(command.payload)) {
        done = connect_account(step);
    } else if (const auto* f = std::get_if<EngineCommand::FetchFolder>(&command.payload)) {
        done = fetch_folder_through_cache(step, f->folder, options_.sync, f->mailbox);
    } else if (const auto* o = std::get_if<EngineCommand::OpenBody>(&command.payload)) {
        done = open_message_body(step, o->message);
    } else if (const auto* s = std::get_if<EngineCommand::SyncFlags>(&command.payload)) {
        done = push_flags(step, s->message);
    } else if (const auto* m = std::get_if<EngineCommand::MoveMessage>(&command.payload)) {
        done = move_message(step, m->message, m->destination, m->destination_mailbox);
    } else if (const auto* p = std::get_if<EngineCommand::PurgeMessage>(&command.payload)) {
        done = purge_message(step, p->message);
    } else if (const auto* s = std::get_if<EngineCommand::SendMessage>(&command.payload)) {
        send(command, s->outgoing, creds, events);
    } else if (const auto* q = std::get_if<EngineCommand::SearchServer>(&command.payload)) {
        done = answer_search(step, *q);
    } else {
        done = host::Error{"this server command is not available yet"};
    }
    // No return here, unlike the checks above: after a refused move, for example, account_work
    // still gets its turn to retry waiting sent copies.
    if (!done) fail(events, command, done.error());
    // After the command's own answers, so a folder still shows from the cache
    // before anything here waits on the network.
    account_work(command, creds, events);
}

void LiveBackend::sign_in(const EngineCommand::SignIn& request, const RequestId& id,
                          const EventSender& events) {
    // fail reads kind and request id from a whole command, but only the payload and id arrive
    // here, so one is put together without settings.
    const EngineCommand failed_as{id, std::nullopt, request};
    const auto client_id = options_.credentials.client_id(request.provider);
    if (!client_id) {
        return fail(events, failed_as,
                    "set " + QString::fromLatin1(oauth_client_id_variable(request.provider)) +
                        " to sign in");
    }
    const OAuthContext context{options_.credentials.endpoints(request.provider), options_.tls,
                               options_.open_url};
    // The mail:: qualifier is needed: inside the class, the plain name finds this member function
    // instead of the free one.
    auto tokens = mail::sign_in(context, *client_id, request.login_hint, options_.sign_in_limit);
    if (!tokens) return fail(events, failed_as, tokens.error());
    host::accounts::SecretVault vault = options_.credentials.open_vault();
    vault.put(request.vault_key, token_secret(tokens.value()));
    // SignedIn goes out only after the save succeeded, so whoever reacts to it can expect the
    // tokens under vault_key. The event carries that key, not the tokens.
    if (auto saved = vault.try_save(); !saved) {
        return fail(events, failed_as, "could not save sign-in credentials: " + saved.error());
    }
    events.send(EngineEvent{EngineEvent::SignedIn{id, request.vault_key}});
}

host::Result<std::unique_ptr<MailBackend>> make_live_backend_with(LiveBackendOptions options) {
    return std::unique_ptr<MailBackend>(new LiveBackend(std::move(options)));
}

}  // namespace mail
