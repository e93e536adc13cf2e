#include "views/undo.h"

#include <QStringList>
#include <algorithm>
#include <map>

#include "actions/vocabulary.h"
#include "protocol/imap/mailbox_name.h"
#include "store/doc.h"
#include "views/move_destinations.h"
#include "views/panes/pane.h"

namespace mail {

namespace {

QString plural(std::size_t n) {
    return n == 1 ? QString() : QString("s");
}

// A folder a move names: the role, with the server folder for Other.
using Place = std::pair<FolderRole, QByteArray>;

Place from_of(const MovedMessage& m) {
    return {m.from, m.from == FolderRole::Other ? m.from_name : QByteArray()};
}

Place to_of(const MovedMessage& m) {
    return {m.to, m.to == FolderRole::Other ? m.to_name : QByteArray()};
}

QString place_name(const Place& place) {
    if (place.first != FolderRole::Other) return folder_display_name(place.first);
    return imap::decode_mailbox_name(place.second);
}

}  // namespace

std::vector<MovedMessage> effective_moves(const std::vector<MovedMessage>& moved) {
    std::vector<MovedMessage> out;
    for (const MovedMessage& move : moved) {
        auto seen = std::find_if(out.begin(), out.end(),
                                 [&](const MovedMessage& m) { return m.id == move.id; });
        if (seen == out.end())
            out.push_back(move);
        else {
            // Moved twice in one change: it came from the first place.
            seen->to = move.to;
            seen->to_name = move.to_name;
        }
    }
    std::erase_if(out, [](const MovedMessage& m) { return from_of(m) == to_of(m); });
    return out;
}

QString undo_summary(const std::vector<MovedMessage>& moved) {
    const std::vector<MovedMessage> moves = effective_moves(moved);
    if (moves.empty()) return {};
    const std::size_t n = moves.size();
    const Place to = to_of(moves.front());
    const bool one_place = std::all_of(moves.begin(), moves.end(),
                                       [&](const MovedMessage& m) { return to_of(m) == to; });
    if (!one_place) return QString("Moved %1 message%2").arg(n).arg(plural(n));
    switch (to.first) {
        case FolderRole::Archive:
            return QString("Archived %1 message%2").arg(n).arg(plural(n));
        case FolderRole::Junk:
            return QString("Marked %1 message%2 as junk").arg(n).arg(plural(n));
        default:
            return QString("Moved %1 message%2 to %3").arg(n).arg(plural(n), place_name(to));
    }
}

UndoResult undo_moves(MailState& state, Document& doc, const std::vector<MovedMessage>& moved) {
    // Grouped by the folder each message returns to: one document change each.
    std::map<Place, std::vector<MessageId>> back;
    for (const MovedMessage& move : effective_moves(moved)) {
        const MailMessage* message = state.mailbox.find(move.id);
        if (message && is_in(*message, {move.to, move.to_name, {}}))
            back[from_of(move)].push_back(move.id);
    }
    UndoResult result;
    for (const auto& [place, ids] : back) {
        const auto& [role, server_folder] = place;
        const MoveDestination destination{role, server_folder, {}};
        QStringList keys;
        for (const MessageId& id : ids) {
            keys << message_key(id);
            (void)mark_present(doc, message_key(id));  // shown in the list, so present
        }
        if (const host::Status status =
                state.dispatch(doc, action::Move{keys, destination.folder_id()});
            !status) {
            // Only what the document took reaches the server; the rest stays.
            result.status = QString("Mail could not record that change: %1").arg(status.error());
            break;
        }
        for (const MessageId& id : ids) {
            const MailMessage before = *state.mailbox.find(id);  // the server finds it here
            file_message(state.mailbox, id, role, server_folder);
            ++result.restored;
            if (!is_present(doc, message_key(id))) continue;
            // Its own account's server, whichever is active; none to tell
            // when that account is gone or has no address.
            const AccountRecord* owner = state.account_of(before);
            if (!owner || owner->config.email.isEmpty()) continue;
            state.request(
                request::Engine{role == FolderRole::Other
                                    ? move_to_mailbox_command(owner->config, before, server_folder)
                                    : move_command(owner->config, before, role)});
        }
    }
    state.redraw = true;
    if (!result.status.isEmpty() || result.restored == 0) return result;
    const std::size_t n = result.restored;
    result.status = back.size() == 1 ? QString("Moved %1 message%2 back to %3")
                                           .arg(n)
                                           .arg(plural(n), place_name(back.begin()->first))
                                     : QString("Restored %1 message%2").arg(n).arg(plural(n));
    return result;
}

}  // namespace mail
