/*
 * Reads message counts from an untagged STATUS answer and compares mailbox names, so that an
 * answer can be matched to a listed mailbox. A malformed count leaves its own field empty and does
 * not reject the answer.
 */
#include "protocol/imap/mailbox_status.h"

#include "protocol/imap/uid_set.h"

namespace mail::imap {

namespace {

std::optional<quint32> count_of(const Value& v) {
    if (v.kind != Value::Kind::Atom || v.text.isEmpty() || v.text.size() > 10) return std::nullopt;
    // Zero is a valid count, as for an empty mailbox, though it is no valid UID.
    if (v.text == "0") return 0u;
    // parse_uid reads plain digits up to 2^32-1 and refuses 0 and leading zeros.
    return parse_uid(v.text);
}

}  // namespace

std::optional<MailboxStatus> mailbox_status(const Response& response) {
    const std::vector<Value>& items = response.items;
    if (response.kind != Response::Kind::Untagged || items.size() < 3) return std::nullopt;
    if (!items[0].is_atom("STATUS")) return std::nullopt;
    const Value& name = items[1];
    const Value& list = items[2];
    if ((name.kind != Value::Kind::Atom && name.kind != Value::Kind::String) || name.skipped ||
        name.text.isEmpty() || list.kind != Value::Kind::List) {
        return std::nullopt;
    }
    MailboxStatus out;
    out.mailbox = name.text;
    // Items come as name and value pairs; if a name repeats, the last value wins, even when it is
    // no valid count.
    for (size_t i = 0; i + 1 < list.items.size(); i += 2) {
        const Value& key = list.items[i];
        if (key.is_atom("MESSAGES")) {
            out.messages = count_of(list.items[i + 1]);
        } else if (key.is_atom("UNSEEN")) {
            out.unseen = count_of(list.items[i + 1]);
        }
    }
    return out;
}

bool same_mailbox(const QByteArray& a, const QByteArray& b) {
    if (a.compare("INBOX", Qt::CaseInsensitive) == 0) {
        return b.compare("INBOX", Qt::CaseInsensitive) == 0;
    }
    // When only b is INBOX the bytes differ too, so this gives false.
    return a == b;
}

}  // namespace mail::imap
