/*
 * Answers engine commands without any network access, turning each into one Failed event whose
 * text depends on the kind of command. handle picks the text by payload type, and for a send it
 * calls send_failure, which runs the MIME builder, if one was given, to report whether the message
 * could have been built. validating_builder makes such a builder from an attachment source.
 */
#include "engine/offline_backend.h"

#include "engine/outgoing/outgoing.h"

namespace mail {

QString folder_title(FolderRole role) {
    switch (role) {
        case FolderRole::Inbox:
            return QStringLiteral("Inbox");
        case FolderRole::Starred:
            return QStringLiteral("Starred");
        case FolderRole::Sent:
            return QStringLiteral("Sent");
        case FolderRole::Drafts:
            return QStringLiteral("Drafts");
        case FolderRole::Archive:
            return QStringLiteral("Archive");
        case FolderRole::Trash:
            return QStringLiteral("Trash");
        case FolderRole::Junk:
            return QStringLiteral("Junk");
        case FolderRole::Other:
            return QStringLiteral("Folder");
    }
    // Reached only by a value outside the enumerators; the switch has no default label, so
    // compilers can warn about a role that was added but not handled.
    return QStringLiteral("Inbox");
}

MimeBuilder validating_builder(AttachmentSource attachments) {
    // The closure owns the attachment source, so the builder can be stored and called after
    // validating_builder has returned.
    return [attachments = std::move(attachments)](
               const MailAddress& sender,
               const OutgoingMessage& outgoing) -> host::Result<QByteArray> {
        auto built = build_outgoing(sender, outgoing, attachments);
        if (!built) return host::Error{built.error()};
        return std::move(built).value().bytes;
    };
}

namespace {

QString account_email(const EngineCommand& command) {
    return command.settings ? command.settings->email : QString();
}

const QString kLocalOnly = QStringLiteral("Local change saved; it was not synchronized to IMAP");

}  // namespace

QString OfflineBackend::send_failure(const EngineCommand& command,
                                     const OutgoingMessage& outgoing) const {
    if (!build_mime_) return QStringLiteral("SMTP is offline; the message was not sent");
    // Missing settings become default ones, so the draft is still put through the builder and any
    // error it gives becomes the message.
    const StoredConfig settings = command.settings.value_or(StoredConfig{});
    const MailAddress sender = MailAddress::make(settings.display_name, settings.email);
    const host::Result<QByteArray> built = build_mime_(sender, outgoing);
    if (!built) return built.error();
    // A draft that builds to 2048 bytes reads "validated 2048 MIME bytes locally"; success here is
    // still reported as a failure to send.
    return QStringLiteral("SMTP is offline; validated %1 MIME bytes locally but did not send")
        .arg(built.value().size());
}

void OfflineBackend::handle(EngineCommand command, const EventSender& events) {
    QString operation = QStringLiteral("offline");
    QString message;
    const QString email = account_email(command);
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, EngineCommand::Connect>) {
                message = QStringLiteral(
                              "IMAP is unavailable for %1; rebuild with the live mail backend "
                              "to connect")
                              .arg(email);
            } else if constexpr (std::is_same_v<T, EngineCommand::FetchFolder>) {
                // Passing both values to one arg call replaces them together, so a "%2" inside the
                // first would not be filled in.
                message = QStringLiteral("Cannot refresh %1 for %2 while IMAP is offline")
                              .arg(folder_title(payload.folder), email);
            } else if constexpr (std::is_same_v<T, EngineCommand::SendMessage>) {
                operation = QStringLiteral("send");
                message = send_failure(command, payload.outgoing);
            } else if constexpr (std::is_same_v<T, EngineCommand::SignIn>) {
                operation = QStringLiteral("oauth");
                message = QStringLiteral("OAuth sign-in for %1 requires the live build")
                              .arg(payload.login_hint);
            } else {
                // Any payload type without a branch above ends here, including one added later,
                // and keeps the operation "offline".
                message = kLocalOnly;
            }
        },
        command.payload);
    // Sent after the visit, so every branch yields exactly one event, carrying the command's kind
    // and request.
    events.send(
        EngineEvent{EngineEvent::Failed{command.kind(), command.request, operation, message}});
}

}  // namespace mail
