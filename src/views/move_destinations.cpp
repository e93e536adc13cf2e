/*
 * Works out which folders of its own account a message can go to, and makes the move. The
 * destinations come from two things the state holds for the account: its roles and its server
 * listing. A row's move runs once per message of the conversation, through MailState. Each
 * server-folder move goes in a fixed order: the document must accept it, then the collection is
 * changed, the move recorded and the engine command queued, so a refusal leaves the later steps
 * undone.
 */
#include "views/move_destinations.h"

#include <algorithm>

#include "store/doc.h"
#include "views/panes/pane.h"
#include "views/reader/reader_command.h"
#include "views/server_folders.h"

namespace mail {

namespace {

// The listing of the message's own account; none before it was listed (or
// for a message whose account is gone).
const std::vector<ServerMailbox>* listing_of(const MailState& state, const MailMessage& message) {
    // The result points into the state's own map, so use it before the listings change.
    const AccountRecord* owner = state.account_of(message);
    if (!owner) return nullptr;
    const auto found = state.server_mailboxes.constFind(account_key(owner->config.email));
    return found == state.server_mailboxes.constEnd() ? nullptr : &found.value();
}

// Unknown counts as yes: without an owner, or with no roles or an empty list for the account, each
// role is offered. Once the list holds, say, Inbox and Trash, Archive is refused.
bool has_role(const MailState& state, const MailMessage& message, FolderRole role) {
    const AccountRecord* owner = state.account_of(message);
    if (!owner) return true;
    const auto roles = state.server_roles.constFind(account_key(owner->config.email));
    if (roles == state.server_roles.constEnd() || roles->empty()) return true;
    return std::find(roles->begin(), roles->end(), role) != roles->end();
}

// Compares part by part, ignoring case; when the shared parts are equal the shorter path wins. So
// "Projects" comes before "Projects / 2026", and "work" and "Work" tie, which leaves them in the
// listing's order under the stable sort.
bool path_before(const MoveDestination& a, const MoveDestination& b) {
    const qsizetype common = std::min(a.path.size(), b.path.size());
    for (qsizetype i = 0; i < common; ++i)
        if (const int order = a.path[i].compare(b.path[i], Qt::CaseInsensitive); order != 0)
            return order < 0;
    return a.path.size() < b.path.size();
}

}  // namespace

// A server folder listed without a decoded path shows its raw mailbox name.
QString MoveDestination::label() const {
    if (role != FolderRole::Other) return folder_display_name(role);
    return path.isEmpty() ? QString::fromUtf8(mailbox) : path.join(" / ");
}

QString MoveDestination::folder_id() const {
    return role == FolderRole::Other ? server_folder_id(mailbox) : folder_role_word(role);
}

// The mailbox counts for Other only; for a role folder the role alone decides, whatever name is
// passed along.
bool is_in(const MailMessage& message, const MoveDestination& destination) {
    if (message.folder != destination.role) return false;
    return destination.role != FolderRole::Other || message.folder_name == destination.mailbox;
}

bool is_move_target(const ServerMailbox& box) {
    return !box.role && box.selectable && !box.name.isEmpty();
}

std::vector<MoveDestination> move_destinations(const MailState& state, const MailMessage& message) {
    std::vector<MoveDestination> out;
    for (FolderRole role : kMoveRoles)
        if (has_role(state, message, role)) out.push_back({role, {}, {}});
    // The sort starts behind the role entries, which keep the order of kMoveRoles.
    const std::size_t roles = out.size();
    if (const auto* listing = listing_of(state, message))
        for (const ServerMailbox& box : *listing)
            if (is_move_target(box)) out.push_back({FolderRole::Other, box.name, box.path});
    // In the sidebar's order: each parent before its children, siblings by name.
    std::stable_sort(out.begin() + qsizetype(roles), out.end(), path_before);
    // Erased after the sort, because dropping a role entry earlier would make the offset in
    // `roles` one too large.
    std::erase_if(out, [&](const MoveDestination& d) { return is_in(message, d); });
    return out;
}

bool offers_server_folder(const MailState& state, const MailMessage& message,
                          const QByteArray& mailbox) {
    const AccountRecord* owner = state.account_of(message);
    const ServerMailbox* box =
        owner && !mailbox.isEmpty()
            ? listed_mailbox(state, account_key(owner->config.email), mailbox)
            : nullptr;
    return box && is_move_target(*box);
}

void file_message(MessageCollection& mailbox, const MessageId& id, FolderRole role,
                  const QByteArray& server_folder) {
    // The role goes first and the name second: moving from a server folder to Archive also has to
    // empty folder_name, or the old name would stay beside the new role.
    mailbox.set_folder(id, role);
    MailMessage* message = mailbox.find_mut(id);
    const QByteArray name = role == FolderRole::Other ? server_folder : QByteArray();
    if (!message || message->folder_name == name) return;
    // Between two server folders the role stays Other, so set_folder saw no change.
    message->folder_name = name;
    mailbox.renew_revision();
}

bool MailState::move_to_server_folder(Document& doc, const MessageId& id,
                                      const QByteArray& server_folder) {
    const MailMessage* message = mailbox.find(id);
    if (!message) return false;
    if (!offers_server_folder(*this, *message, server_folder)) {
        status_text = QString("%1 is not a folder of this message's account")
                          .arg(QString::fromUtf8(server_folder));
        redraw = true;
        return false;
    }
    // Already filed there counts as done, with no action, move record or engine command.
    if (message->folder == FolderRole::Other && message->folder_name == server_folder) return true;
    if (const auto copy = listed_copy_in_view(*message)) {
        move_listed_copy(id, *copy, FolderRole::Other, server_folder);
        return true;
    }
    const MailMessage before = *message;  // the server finds it where it was
    const QString key = message_key(id);
    // A refusal returns before the collection, the move list or the engine has been touched.
    if (!accepted(doc, {id}, action::Move{{key}, server_folder_id(server_folder)})) return false;
    file_message(mailbox, id, FolderRole::Other, server_folder);
    moves.push_back({id, before.folder, FolderRole::Other, before.folder_name, server_folder});
    redraw = true;
    if (!is_present(doc, key)) return true;
    // An account without a server gets no command, yet the move still counts as made.
    if (auto server = server_of(before))
        queue_engine(move_to_mailbox_command(*server, before, server_folder));
    return true;
}

bool move_row_to(MailState& state, Document& doc, const MessageId& id,
                 const MoveDestination& destination) {
    const MailMessage* message = state.mailbox.find(id);
    if (!message) return false;
    if (destination.role == FolderRole::Other &&
        !offers_server_folder(state, *message, destination.mailbox))
        return state.move_to_server_folder(doc, id, destination.mailbox);    // says why
    const std::optional<std::size_t> position = state.listing_position(id);  // before it goes
    // Read before the loop for the same reason as the position: the moves below can change what is
    // listed and open.
    const bool was_open = state.reader_message == id;
    bool done = true;
    for (const MessageId& member : row_messages(state, id)) {
        // Members already in the destination are skipped and do not count as a failure, so a row
        // with nothing left to move returns true.
        const MailMessage* m = state.mailbox.find(member);
        if (!m || is_in(*m, destination)) continue;
        // The first refusal stops the rest: the server hears only what the document took.
        done = destination.role == FolderRole::Other
                   ? state.move_to_server_folder(doc, member, destination.mailbox)
                   : state.move_message(doc, member, destination.role);
        if (!done) break;
    }
    // Runs after a refusal too, since members before the refused one have already left.
    state.reopen_after_removal(position);
    if (was_open && state.narrow && state.reader_page) state.request(request::ShowList{});
    return done;
}

}  // namespace mail
