// The commands a folder synchronisation needs: ENABLE, SELECT with CONDSTORE or
// QRESYNC parameters, and UID FETCH handing over raw answers one at a time.
#include <algorithm>

#include "protocol/imap/client.h"

namespace mail::imap {

// The comparison is byte for byte, case included, so the name must be spelt exactly as it is held
// in capabilities_.
bool Client::has_capability(const QByteArray& name) const {
    return std::any_of(capabilities_.begin(), capabilities_.end(),
                       [&](const QByteArray& c) { return c == name; });
}

host::Status Client::enable(const QByteArray& extension) {
    return run({{"ENABLE " + extension + "\r\n"}, "ENABLE"});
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

}  // namespace mail::imap
