/*
 * Turns a compose draft into what an SMTP submission needs: the envelope of wire addresses and the
 * MIME bytes. build_outgoing makes the envelope first, then the bytes, and passes on whichever
 * error comes first. A recipient text that fails the address check is collected instead of
 * stopping the build, and delivered_text puts such a list into the delivery report.
 */
#include "engine/outgoing/outgoing.h"

#include "engine/decode/decode.h"
#include "engine/decode/header_text.h"
#include "engine/outgoing/address.h"
#include "engine/outgoing/mime_build.h"

namespace mail {

MailAddress sender_of(const StoredConfig& settings) {
    return MailAddress::make(settings.display_name, settings.email);
}

host::Result<Envelope> build_envelope(const QString& sender_email,
                                      const OutgoingMessage& outgoing) {
    Envelope envelope;
    const QString from = sender_email.trimmed();
    // The check comes before envelope_address, which may be called only for an address without a
    // problem.
    if (const QString problem = address_problem(from); !problem.isEmpty()) {
        return host::Error{"invalid From address: " + problem};
    }
    envelope.from = envelope_address(from);
    // Duplicates stay: an address typed in both To and Cc gives two recipients.
    for (const QString* text : {&outgoing.to, &outgoing.cc, &outgoing.bcc}) {
        for (const MailAddress& a : parse_address_list(*text)) {
            const QString email = a.email.trimmed();
            if (address_problem(email).isEmpty()) {
                envelope.recipients << envelope_address(email);
            } else {
                // With no address to show, the name stands in, so the report still has something
                // to point at.
                envelope.left_out << (email.isEmpty() ? a.name.value_or(QString()) : email);
            }
        }
    }
    if (envelope.recipients.isEmpty()) return host::Error{"no valid recipients"};
    return envelope;
}

host::Result<Envelope> build_envelope(const StoredConfig& settings,
                                      const OutgoingMessage& outgoing) {
    return build_envelope(settings.email, outgoing);
}

host::Result<BuiltMessage> build_outgoing(const MailAddress& sender,
                                          const OutgoingMessage& outgoing,
                                          const AttachmentSource& attachments) {
    // Building the envelope needs no attachment, so a bad sender or an empty recipient list fails
    // before build_mime is given the source.
    auto envelope = build_envelope(sender.email, outgoing);
    if (!envelope) return host::Error{envelope.error()};
    auto bytes = build_mime(sender, outgoing, attachments);
    if (!bytes) return host::Error{bytes.error()};
    BuiltMessage built{std::move(bytes).value(), std::move(envelope).value(), {}};
    // The one GMime wrote, in the header block.
    const qsizetype end = built.bytes.indexOf("\r\n\r\n");
    built.message_id = QString::fromLatin1(
        header_message_id(built.bytes.left(end < 0 ? built.bytes.size() : end)));
    return built;
}

QString delivered_text(std::uint64_t bytes, const QStringList& left_out) {
    QString text = QString("Delivered (%1 bytes)").arg(bytes);
    // Left-out texts are as typed and may hold line breaks; single_line keeps the report on one
    // line. 1200 bytes with "bob" and "x@" left out give "Delivered (1200 bytes); not sent to:
    // bob, x@".
    if (!left_out.isEmpty()) text += "; not sent to: " + single_line(left_out.join(", "));
    return text;
}

}  // namespace mail
