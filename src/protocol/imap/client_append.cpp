// Filing messages into mailboxes: APPEND (a sent message into Sent).
#include "protocol/imap/client.h"

namespace mail::imap {

host::Status Client::append(const QByteArray& mailbox, const QByteArray& flags,
                            const QByteArray& message) {
    CommandBuilder builder("APPEND");
    builder.string(mailbox);
    if (!flags.isEmpty()) builder.atom('(' + flags + ')');
    builder.literal(message);
    return simple(std::move(builder));
}

}  // namespace mail::imap
