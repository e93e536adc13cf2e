#pragma once

#include <QByteArray>
#include <optional>

#include "protocol/imap/response.h"

namespace mail::imap {

// What a STATUS answer (RFC 3501 7.2.4) says of one mailbox: the one a STATUS
// command asked for, or one a LIST-STATUS listing (RFC 5819) sends beside its
// mailbox.
struct MailboxStatus {
    QByteArray mailbox;  // as the server sent it
    std::optional<quint32> messages;
    std::optional<quint32> unseen;
    bool operator==(const MailboxStatus&) const = default;
};

// "* STATUS name (MESSAGES n UNSEEN m ...)" as counts; none for any other
// response or one without a name or a list. Lenient: items it does not know
// are read past, and a count that is not a 32-bit number is left unknown.
std::optional<MailboxStatus> mailbox_status(const Response& response);

// The same name in a listing and in a STATUS answer: byte for byte, except
// INBOX, which is INBOX in any case.
bool same_mailbox(const QByteArray& a, const QByteArray& b);

}  // namespace mail::imap
