/*
 * Reads mailbox changes out of parsed untagged responses and tracks one IDLE command from its
 * start to its end. mailbox_event keeps no state, so it serves with or without a running IDLE.
 * IdleSession::take handles continuations, tagged answers and BYE itself, moving the phase, and
 * hands the other untagged responses to mailbox_event.
 */
#include "protocol/imap/idle.h"

#include "protocol/imap/sync_state.h"

namespace mail::imap {

namespace {

// A message count or sequence number: digits only, as an atom, within 32 bits.
std::optional<quint32> number_of(const Value& value) {
    // Ten digits are enough for 4294967295 and keep the conversion below far from overflow.
    if (value.kind != Value::Kind::Atom || value.text.isEmpty() || value.text.size() > 10) {
        return std::nullopt;
    }
    for (const char c : value.text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    bool ok = false;
    const qulonglong n = value.text.toULongLong(&ok);
    // Ten digits can still be too large: 4294967295 passes, 4294967296 does not.
    if (!ok || n > 0xffffffffULL) return std::nullopt;
    return static_cast<quint32>(n);
}

bool has_flags(const Value& attributes) {
    if (attributes.kind != Value::Kind::List) return false;
    const auto& items = attributes.items;
    // Names and values alternate, so stepping by two keeps a value from being taken for a name; a
    // last name without a value is not looked at.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].is_atom("FLAGS") && items[i + 1].kind == Value::Kind::List) return true;
    }
    return false;
}

}  // namespace

std::optional<MailboxEvent> mailbox_event(const Response& response) {
    if (response.kind != Response::Kind::Untagged || !response.status.isEmpty()) {
        return std::nullopt;
    }
    const auto& items = response.items;
    // Tested before the number is read, because here the keyword stands first.
    if (items.size() >= 2 && items[0].is_atom("VANISHED")) {
        if (vanished_earlier(response) || !vanished_ranges(response)) return std::nullopt;
        return MailboxEvent{MailboxEvent::Kind::Vanished, 0};
    }
    if (items.size() < 2) return std::nullopt;
    const auto number = number_of(items[0]);
    if (!number) return std::nullopt;
    // Accepted before the zero check: 0 EXISTS is an empty mailbox.
    if (items[1].is_atom("EXISTS")) return MailboxEvent{MailboxEvent::Kind::Exists, *number};
    // Sequence numbers start at 1; an expunge or fetch of 0 names no message.
    if (*number == 0) return std::nullopt;
    if (items[1].is_atom("EXPUNGE")) return MailboxEvent{MailboxEvent::Kind::Expunge, *number};
    if (items[1].is_atom("FETCH") && items.size() >= 3 && has_flags(items[2])) {
        return MailboxEvent{MailboxEvent::Kind::Flags, *number};
    }
    return std::nullopt;
}

Command idle_command() {
    return {{"IDLE\r\n"}, "IDLE"};
}

std::optional<MailboxEvent> IdleSession::take(const Response& response) {
    // These three phases are final: later responses change neither phase nor text and report
    // nothing.
    if (phase_ == Phase::Ended || phase_ == Phase::Refused || phase_ == Phase::Closed) {
        return std::nullopt;
    }
    switch (response.kind) {
        case Response::Kind::Continuation:
            if (phase_ == Phase::Starting) phase_ = Phase::Idling;
            return std::nullopt;
        case Response::Kind::Tagged:
            if (response.tag != tag_) return std::nullopt;  // an older command's late answer
            if (response.status == "OK") {
                phase_ = Phase::Ended;
            } else {
                phase_ = Phase::Refused;
                text_ = response.status + (response.text.isEmpty() ? "" : " " + response.text);
            }
            return std::nullopt;
        case Response::Kind::Untagged:
            if (response.status == "BYE") {
                phase_ = Phase::Closed;
                // Falls back to the word itself, so server_text() has something to show even for a
                // bare BYE.
                text_ = response.text.isEmpty() ? QByteArray("BYE") : response.text;
                return std::nullopt;
            }
            return mailbox_event(response);
    }
    return std::nullopt;
}

}  // namespace mail::imap
