#pragma once

#include <QByteArray>
#include <optional>

#include "protocol/imap/command.h"
#include "protocol/imap/response.h"

namespace mail::imap {

// What a server said, unasked, about the selected mailbox: while the client
// idles (RFC 2177) or in answer to NOOP.
struct MailboxEvent {
    enum class Kind {
        Exists,    // number: how many messages the mailbox holds now
        Expunge,   // number: the sequence number that went
        Flags,     // number: the sequence number whose flags changed
        Vanished,  // QRESYNC's live expunge; number unused
    };
    Kind kind = Kind::Exists;
    quint32 number = 0;
    bool operator==(const MailboxEvent&) const = default;
};

// The mailbox change a response reports: "* n EXISTS", "* n EXPUNGE",
// "* n FETCH (... FLAGS (...) ...)" and "* VANISHED set" (not EARLIER, which is
// a report of the past). None for anything else, RECENT and a FETCH without
// flags included, and for a number that is no valid count.
std::optional<MailboxEvent> mailbox_event(const Response& response);

// "IDLE" after its tag; once the server's continuation request came, the
// client ends it by sending kIdleDone.
Command idle_command();
inline constexpr char kIdleDone[] = "DONE\r\n";
// The error text of an IDLE the server answered NO or BAD starts with this;
// the connection is still usable.
inline constexpr char kIdleRefused[] = "IDLE failed: ";

// Follows one IDLE command through the responses of its connection, whichever
// parser cut them out: the continuation that starts it, the changes reported
// meanwhile, and the tagged answer that ends it (after DONE, or when the
// server ends it by itself). Holds no bytes: it looks at each response once.
class IdleSession {
  public:
    enum class Phase {
        Starting,  // IDLE sent, no continuation yet
        Idling,    // the server may report changes at any time
        Ended,     // the tagged OK came: the connection takes commands again
        Refused,   // the tagged answer was NO or BAD
        Closed,    // the server said BYE
    };

    explicit IdleSession(QByteArray tag) : tag_(std::move(tag)) {}

    // Takes the connection's next response; the change it reports, if any.
    std::optional<MailboxEvent> take(const Response& response);
    Phase phase() const { return phase_; }
    // The server's words when it refused IDLE or said BYE.
    const QByteArray& server_text() const { return text_; }

  private:
    QByteArray tag_;
    Phase phase_ = Phase::Starting;
    QByteArray text_;
};

}  // namespace mail::imap
