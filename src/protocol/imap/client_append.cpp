// Filing messages into mailboxes: APPEND (a sent message into Sent) and CREATE.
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

host::Status Client::create(const QByteArray& mailbox) {
    return simple(std::move(CommandBuilder("CREATE").string(mailbox)));
}

}  // namespace mail::imap
