// The counts of an account's mailboxes for its listing: LIST-STATUS, or STATUS
// commands sent without waiting for each other's answers.
#include <algorithm>

#include "protocol/imap/client.h"

namespace mail::imap {

namespace {

// Commands in flight at once: enough that an account's folders take one round
// trip, few enough that what is sent never waits on a server that is itself
// waiting for its answers to be read.
constexpr size_t kStatusDepth = 64;

}  // namespace

host::Result<std::vector<ListedMailbox>> Client::list_mailboxes(
    std::vector<MailboxStatus>& counts) {
    counts.clear();
    if (auto s = capability(); !s) return host::Error{s.error()};
    std::vector<ListedMailbox> mailboxes;
    auto status = run(list_command(capabilities_, true), [&](Response& r) {
        if (auto mailbox = listed_mailbox(r)) {
            mailboxes.push_back(std::move(*mailbox));
        } else if (auto counted = mailbox_status(r)) {
            counts.push_back(std::move(*counted));
        }
    });
    if (!status) return host::Error{status.error()};
    if (has_capability("LIST-STATUS")) return mailboxes;
    std::vector<QByteArray> wanted;
    for (const ListedMailbox& m : mailboxes) {
        if (m.selectable()) wanted.push_back(m.raw_name);
    }
    auto asked = statuses(wanted);
    if (!asked) return host::Error{asked.error()};
    counts = std::move(asked).value();
    return mailboxes;
}

host::Result<std::vector<MailboxStatus>> Client::statuses(
    const std::vector<QByteArray>& mailboxes) {
    std::vector<MailboxStatus> out;
    const auto keep = [&](Response& r) {
        if (auto counted = mailbox_status(r)) out.push_back(std::move(*counted));
    };
    // A name that needs a literal waits for the server's go-ahead, so it goes
    // alone once the others are answered.
    std::vector<QByteArray> lines;
    std::vector<Command> alone;
    for (const QByteArray& name : mailboxes) {
        auto command = CommandBuilder("STATUS").string(name).atom("(MESSAGES UNSEEN)").build();
        if (!command) continue;
        if (command.value().parts.size() == 1) {
            lines.push_back(command.value().parts[0]);
        } else {
            alone.push_back(std::move(command).value());
        }
    }
    std::vector<QByteArray> waiting;  // tags sent and not yet answered
    size_t sent = 0;
    begin_command();
    while (sent < lines.size() || !waiting.empty()) {
        while (sent < lines.size() && waiting.size() < kStatusDepth) {
            auto tag = send_tagged(lines[sent++]);
            if (!tag) return host::Error{tag.error()};
            waiting.push_back(tag.value());
        }
        auto response = next_response();
        if (!response) return host::Error{response.error()};
        Response& r = response.value();
        if (r.kind == Response::Kind::Untagged) {
            note_untagged(r, keep);
            if (broken_) {
                return host::Error{"the server ended the session: " + QString::fromUtf8(bye_)};
            }
            continue;
        }
        if (r.kind != Response::Kind::Tagged) continue;
        // NO or BAD for one mailbox leaves it without counts.
        const auto it = std::find(waiting.begin(), waiting.end(), r.tag);
        if (it == waiting.end()) continue;
        waiting.erase(it);
        begin_command();
    }
    for (const Command& command : alone) {
        auto tagged = run_tagged(command, keep);
        if (!tagged && !connected()) return host::Error{tagged.error()};
    }
    return out;
}

}  // namespace mail::imap
