// The commands a folder synchronisation needs: ENABLE, SELECT with CONDSTORE or
// QRESYNC parameters, and UID FETCH handing over raw answers one at a time.
#include <algorithm>
#include <deque>

#include "protocol/imap/client.h"

namespace mail::imap {

// The comparison is byte for byte, case included, so the name must be spelt exactly as it is held
// in capabilities_.
bool Client::has_capability(const QByteArray& name) const {
    return std::any_of(capabilities_.begin(), capabilities_.end(),
                       [&](const QByteArray& c) { return c == name; });
}

host::Status Client::enable(const QByteArray& extension) {
    // Once enabled it stays so for the session (RFC 5161): every resync of a
    // kept connection would otherwise pay a round trip for nothing.
    if (enabled_.contains(extension)) return host::ok_status();
    auto status = run({{"ENABLE " + extension + "\r\n"}, "ENABLE"});
    if (status) enabled_ << extension;
    return status;
}

host::Result<SelectedMailbox> Client::select_for_sync(const QByteArray& mailbox, bool condstore,
                                                      const std::optional<KnownState>& known,
                                                      const OnResponse& on_data) {
    CommandBuilder builder("SELECT");
    builder.string(mailbox);
    // What is known from an earlier visit wins over condstore. With uid_validity 7 and
    // highest_modseq 90 the command ends in "(QRESYNC (7 90))"; with neither, SELECT goes out
    // without parameters.
    if (known) {
        builder.atom("(QRESYNC (" + QByteArray::number(known->uid_validity) + ' ' +
                     QByteArray::number(known->highest_modseq) + "))");
    } else if (condstore) {
        builder.atom("(CONDSTORE)");
    }
    auto command = builder.build();
    if (!command) return host::Error{command.error()};
    SelectedMailbox state;
    // note_select_response sees each answer first and puts what it recognises into state. Only
    // what it declines reaches on_data, which may be empty.
    auto status = run(command.value(), [&](Response& r) {
        if (note_select_response(r, state)) return;
        if (on_data) on_data(r);
    });
    if (!status) return host::Error{status.error()};
    return state;
}

host::Status Client::uid_fetch_each(const QByteArray& set, const QByteArray& items,
                                    const OnResponse& on_data, qsizetype literal_limit) {
    // The lower limit holds for this one command. A negative value becomes 0, so every non-empty
    // literal is then skipped, and nothing can raise the limit above max_literal_.
    parser_.set_literal_limit(std::clamp<qsizetype>(literal_limit, 0, max_literal_));
    auto status = run({{"UID FETCH " + set + ' ' + items + "\r\n"}, "UID FETCH"}, on_data);
    // Restored before the status is looked at, so a failed fetch does not leave later commands
    // with the smaller limit.
    parser_.set_literal_limit(max_literal_);
    return status;
}

namespace {

// Commands sent ahead of the one whose answers are being read: the server works
// on one while the caller stores the last, and no more than two batches of
// answers wait in the socket.
constexpr size_t kPipelineDepth = 2;

}  // namespace

host::Result<std::vector<quint32>> Client::uid_search_all(size_t at_most) {
    std::vector<quint32> uids;
    bool readable = true;
    auto status = run({{"UID SEARCH RETURN (ALL) ALL\r\n"}, "UID SEARCH"}, [&](Response& r) {
        // * ESEARCH (TAG "m5") UID ALL 1:20,22: ALL is missing when no message matched.
        if (r.items.empty() || !r.items[0].is_atom("ESEARCH")) return;
        for (size_t i = 1; i + 1 < r.items.size(); ++i) {
            if (r.items[i].is_atom("ALL") &&
                !append_uid_ranges(r.items[i + 1].text, at_most, uids)) {
                readable = false;
            }
        }
    });
    if (!status) return host::Error{status.error()};
    if (!readable) {
        return host::Error{"the server's list of UIDs was unreadable or longer than its folder"};
    }
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

host::Status Client::uid_fetch_pipelined(const std::vector<QByteArray>& sets,
                                         const QByteArray& items, const OnResponse& on_data,
                                         const OnBatchDone& on_done, qsizetype literal_limit) {
    parser_.set_literal_limit(std::clamp<qsizetype>(literal_limit, 0, max_literal_));
    std::vector<std::pair<QByteArray, size_t>> waiting;  // tags sent and not yet answered
    size_t sent = 0;
    const auto send_more = [&]() -> host::Status {
        while (sent < sets.size() && waiting.size() < kPipelineDepth) {
            auto tag = send_tagged("UID FETCH " + sets[sent] + ' ' + items + "\r\n");
            if (!tag) return host::Error{tag.error()};
            waiting.emplace_back(tag.value(), sent++);
        }
        return host::ok_status();
    };
    const auto answered = [&](const Response& r) {
        return std::find_if(waiting.begin(), waiting.end(),
                            [&](const auto& w) { return w.first == r.tag; });
    };
    host::Status outcome = send_more();
    begin_command();
    while (outcome && !waiting.empty()) {
        auto response = next_response();
        if (!response) {
            outcome = host::Error{response.error()};
            break;
        }
        Response& r = response.value();
        if (r.kind == Response::Kind::Untagged) {
            note_untagged(r, on_data);
            continue;
        }
        const auto it = r.kind == Response::Kind::Tagged ? answered(r) : waiting.end();
        if (it == waiting.end()) continue;
        const size_t index = it->second;
        waiting.erase(it);
        if (r.status != "OK") {
            outcome = host::Error{"UID FETCH failed: " + QString::fromUtf8(r.status) +
                                  (r.text.isEmpty() ? "" : " " + QString::fromUtf8(r.text))};
            break;
        }
        // The next command goes out before this batch is handled.
        outcome = send_more();
        begin_command();
        if (outcome) outcome = on_done(index);
    }
    // Answers to commands already sent would otherwise reach the next command.
    while (!waiting.empty() && connected()) {
        auto response = next_response();
        if (!response) break;
        Response& r = response.value();
        if (r.kind == Response::Kind::Untagged) note_untagged(r, {});
        if (r.kind != Response::Kind::Tagged) continue;
        if (const auto it = answered(r); it != waiting.end()) waiting.erase(it);
    }
    parser_.set_literal_limit(max_literal_);
    return outcome;
}

}  // namespace mail::imap
