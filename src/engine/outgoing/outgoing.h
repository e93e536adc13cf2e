#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "accounts/config.h"
#include "engine/outgoing/attachment_source.h"
#include "engine/protocol.h"
#include "host/core/result.h"

namespace mail {

// Who the message goes to on the wire, apart from what its headers say.
struct Envelope {
    QString from;
    QStringList recipients;  // To, Cc, then Bcc, in their wire form
    // Recipient texts that are no valid address: written in the headers as
    // typed, but not sent to. The delivery report names them, so a typo is
    // never hidden behind "Delivered".
    QStringList left_out;
};

// The account's display name (when set) and address.
MailAddress sender_of(const StoredConfig& settings);

// The sender must be a valid address ("invalid From address: " + why); invalid
// recipients are left out (and listed); none left fails with "no valid recipients".
host::Result<Envelope> build_envelope(const QString& sender_email, const OutgoingMessage& outgoing);
host::Result<Envelope> build_envelope(const StoredConfig& settings,
                                      const OutgoingMessage& outgoing);

struct BuiltMessage {
    QByteArray bytes;
    Envelope envelope;
};

// The envelope, then the MIME bytes: what the send flow checks before queueing
// a send, what the offline backend validates and what the live backend submits.
host::Result<BuiltMessage> build_outgoing(const MailAddress& sender,
                                          const OutgoingMessage& outgoing,
                                          const AttachmentSource& attachments);

// The Message-ID a built message carries, read from its header block only;
// none when it names none.
std::optional<QString> sent_message_id(const QByteArray& bytes);

// "Delivered (N bytes)", with "; not sent to: a, b" when addresses were left out.
QString delivered_text(std::uint64_t bytes, const QStringList& left_out);

}  // namespace mail
