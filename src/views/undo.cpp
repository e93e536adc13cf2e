#include "views/undo.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <set>

#include "actions/vocabulary.h"
#include "protocol/imap/mailbox_name.h"
#include "store/doc.h"
#include "views/move_destinations.h"
#include "views/panes/pane.h"
#include "views/server_folders.h"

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

// The copy goes back on the server to the folder it came from, which lists
// it again; the message stays filed where it is. False, and nothing done,
// when that folder lists it already (an undo made before).
bool restore_listed_copy(MailState& state, const MovedMessage& move) {
    const MailMessage& message = *state.mailbox.find(move.id);
    const QString account = message.account.isEmpty() ? state.active_key() : message.account;
    const Place from = from_of(move);
    auto& named = state.server_folders.also[{account, from.first, from.second}];
    if (!named.emplace(move.id, message.folder).second) return false;
    state.mailbox.renew_revision();
    // Where the move put it.
    state.move_copy_on_server(message, {account, move.to, to_of(move).second}, from.first,
                              from.second);
    return true;
}

}  // namespace

std::vector<MovedMessage> effective_moves(const std::vector<MovedMessage>& moved) {
    std::vector<MovedMessage> out;
    for (const MovedMessage& move : moved) {
        auto seen = std::find_if(out.begin(), out.end(), [&](const MovedMessage& m) {
            return m.id == move.id && m.copy == move.copy;
        });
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

QString undo_summary(const std::vector<MovedMessage>& moves) {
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
    // Copies a folder listed go back on the server alone (views/listed_copies.cpp).
    std::vector<MovedMessage> copies;
    for (const MovedMessage& move : moved) {
        const MailMessage* message = state.mailbox.find(move.id);
        // A copy whose message an answer filed where the copy went since is
        // the message now, and goes back as a whole.
        if (message && is_in(*message, {move.to, move.to_name, {}}))
            back[from_of(move)].push_back(move.id);
        else if (message && move.copy)
            copies.push_back(move);
    }
    UndoResult result;
    std::erase_if(copies,
                  [&](const MovedMessage& move) { return !restore_listed_copy(state, move); });
    result.restored += copies.size();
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
            const auto server = state.server_of(before);
            if (!server) continue;
            state.request(
                request::Engine{move_to_folder_command(*server, before, role, server_folder)});
        }
    }
    state.redraw = true;
    if (!result.status.isEmpty() || result.restored == 0) return result;
    const std::size_t n = result.restored;
    std::set<Place> places;
    for (const auto& [place, ids] : back)
        places.insert(place);
    for (const MovedMessage& move : copies)
        places.insert(from_of(move));
    result.status = places.size() == 1 ? QString("Moved %1 message%2 back to %3")
                                             .arg(n)
                                             .arg(plural(n), place_name(*places.begin()))
                                       : QString("Restored %1 message%2").arg(n).arg(plural(n));
    return result;
}

}  // namespace mail
