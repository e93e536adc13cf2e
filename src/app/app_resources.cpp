// The window's action resources and the one path that runs an action of them:
// resolve the resource, check availability and the arguments' bounds, build the
// encoded action, then admit it like any other change or operation.
#include "actions/resources.h"
#include "actions/search_address.h"
#include "actions/vocabulary.h"
#include "app/mail_app.h"
#include "store/doc.h"

namespace mail {

namespace {

using host::actions::Resource;
using Outcome = InvocationOutcome;

// Only To, subject and body count, each trimmed, so a draft holding nothing but spaces in them is
// no content. A null document or no stored draft gives false as well.
bool draft_has_content(const Document* doc) {
    if (!doc) return false;
    const auto draft = load_draft(*doc);
    return draft && (!draft->to.trimmed().isEmpty() || !draft->subject.trimmed().isEmpty() ||
                     !draft->body.trimmed().isEmpty());
}

// The selectable server folders without a role of every account, which its
// messages' resources offer moves into.
std::vector<ServerFolderTarget> server_folder_targets(const MailState& state) {
    // Each entry pairs the account's key with one of its folders, so a message can be offered the
    // folders of its own account. The label comes from MoveDestination, the type the context
    // menu's folder card lists.
    std::vector<ServerFolderTarget> out;
    for (auto it = state.server_mailboxes.constBegin(); it != state.server_mailboxes.constEnd();
         ++it)
        for (const ServerMailbox& box : it.value())
            if (is_move_target(box))
                out.push_back({it.key(), box.name,
                               MoveDestination{FolderRole::Other, box.name, box.path}.label()});
    return out;
}

// The two lookups set below hold a reference to the state and read it when they are called, so a
// snapshot must not outlive the state. The callers here pass it on as a temporary and keep none. A
// null document leaves the custom folders empty and the draft closed.
MailboxSnapshot snapshot_of(const MailState& state, const Document* doc, bool worker,
                            std::optional<QString> search_error) {
    // Filled by position, so these values must stay in the order in which MailboxSnapshot declares
    // its fields.
    MailboxSnapshot snapshot{
        state.accounts, state.active_account,   state.mailbox, state.folder, {}, false,
        worker,         std::move(search_error)};
    if (doc) snapshot.custom_folders = list_folders(*doc);
    snapshot.server_folders = server_folder_paths(state, state.active_account);
    snapshot.draft_open = draft_has_content(doc);
    snapshot.move_targets = server_folder_targets(state);
    // As the window lists the folder, messages it lists without filing them too.
    snapshot.listed = [&state](FolderRole role) {
        return state.server_folders.messages(state.mailbox, state.active_key(), role);
    };
    // Many folders share the role Other, so the role alone cannot tell which one is open and the
    // name goes along.
    if (state.folder == FolderRole::Other) snapshot.folder_mailbox = state.folder_name;
    snapshot.listed_in = [&state](const QByteArray& mailbox) {
        return state.server_folders.messages(state.mailbox, state.active_key(), mailbox);
    };
    return snapshot;
}

// The ids a change names, as loaded messages; a stale or malformed id refuses
// the whole change, so nothing is done halfway.
host::Result<std::vector<MessageId>> loaded_ids(const MailState& state, const QStringList& keys) {
    // Order and duplicates are kept, and an empty list gives an empty result that the caller has
    // to judge. Since each id was found in the mailbox, apply_invoked_change can use find(id)
    // without a null check.
    std::vector<MessageId> ids;
    for (const QString& key : keys) {
        const auto id = message_id_from_key(key);
        if (!id) return host::Error{kInvalidMessageId};
        if (!state.mailbox.contains(*id)) return host::Error{kMessageNotLoaded};
        ids.push_back(*id);
    }
    return ids;
}

std::vector<std::string> message_resources(const std::vector<MessageId>& ids) {
    std::vector<std::string> out;
    for (const MessageId& id : ids)
        out.push_back(("mail.message:" + message_key(id)).toStdString());
    return out;
}

}  // namespace

// A fresh snapshot is taken on every call, here and in the three methods below, so answers follow
// the current state and nothing needs invalidating.
std::vector<Resource> MailApp::action_resources(const Document* doc) const {
    return top_level_resources(snapshot_of(*state_, doc, worker_.has_value(), search_.error()));
}

Resource MailApp::root_resource(const Document* doc) const {
    return build_resource_tree(snapshot_of(*state_, doc, worker_.has_value(), search_.error()));
}

std::optional<Resource> MailApp::resolve_action_resource(const Document* doc,
                                                         std::string_view id) const {
    return resolve_resource(snapshot_of(*state_, doc, worker_.has_value(), search_.error()), id);
}

std::optional<Resource> MailApp::resolve_search_result(const Document* doc,
                                                       std::string_view address) const {
    return resolve_search_address(snapshot_of(*state_, doc, worker_.has_value(), search_.error()),
                                  address);
}

// Every check returns before anything has changed; only the two calls that end the branches,
// invoke_operation and apply_invoked_change, can have an effect.
InvocationOutcome MailApp::invoke_resource_action(Document& doc, const InvocationId& invocation,
                                                  std::string_view resource_id,
                                                  std::string_view action_id,
                                                  const host::actions::ActionArgs& args,
                                                  Origin origin) {
    const auto resource = resolve_action_resource(&doc, resource_id);
    if (!resource)
        return Outcome::failed("no such resource; it may have changed, so list the resources again",
                               "mail.unknown_resource");
    const host::actions::ActionSpec* action = host::actions::find_action(*resource, action_id);
    if (!action)
        return Outcome::failed("the resource offers no such action", "mail.unknown_action");
    // Judged on the resource resolved just now, not on the one the caller listed earlier. The
    // action's own reason and code go back unchanged.
    if (!action->availability.available)
        return Outcome::failed(action->availability.message, action->availability.reason_code);
    if (auto valid = host::actions::validate_arguments(*action, args); !valid)
        return Outcome::failed(valid.error(), "quor.invalid_arguments");
    // Building can still fail after the arguments passed validation, and then brings its own
    // message and code. The reference taken below points into this value, so it has to stay alive
    // until the end.
    const host::actions::BuiltAction built = action->build(args);
    if (!built.action) return Outcome::failed(built.error.message, built.error.code);
    const host::actions::EncodedAction& encoded = *built.action;
    if (encoded.kind == kMailOperationKind) {
        // Any mark other than View is admitted as an effect, so a mark added later gets that class
        // until it is handled here.
        const OperationClass operation_class = action->mark == host::actions::ActionMark::View
                                                   ? OperationClass::View
                                                   : OperationClass::Effect;
        return invoke_operation(invocation, operation_class, encoded.kind, encoded.payload, doc);
    }
    // Decoding has three results: an error, which fails with its text; a mail action, which is
    // applied; and anything else, which is declined as not handled here.
    auto decoded = decode_mail_action(encoded.kind, encoded.payload);
    if (auto* error = std::get_if<host::Error>(&decoded)) return Outcome::failed(error->text);
    if (!std::holds_alternative<MailAction>(decoded)) return Outcome::declined();
    return apply_invoked_change(doc, invocation, std::get<MailAction>(decoded), origin);
}

InvocationOutcome MailApp::apply_invoked_change(Document& doc, const InvocationId& invocation,
                                                const MailAction& change, Origin origin) {
    MailState& state = *state_;
    // The test for an ids field is made at compile time for each kind of change, so a new kind
    // with such a field is checked without an edit here. The pointer looks into the change itself
    // and is null for kinds without ids.
    const QStringList* keys = std::visit(
        [](const auto& a) -> const QStringList* {
            if constexpr (requires { a.ids; })
                return &a.ids;
            else
                return nullptr;
        },
        change);
    std::vector<MessageId> ids;
    if (keys) {
        auto loaded = loaded_ids(state, *keys);
        if (!loaded) return Outcome::failed(loaded.error());
        ids = std::move(loaded).value();
        // A change that takes ids but got none fails instead of completing with nothing done.
        // Kinds without ids skip this and go on with an empty list.
        if (ids.empty())
            return Outcome::failed("no message ids were given", "quor.invalid_arguments");
    }
    auto finish = [&](std::vector<std::string> changed) {
        drain_requests(doc);
        needs_layout_ = true;
        state.redraw = true;
        return Outcome::completed(std::move(changed));
    };
    // Each message goes through the document first; the first refusal ends the
    // change and is the caller's answer, never a success.
    auto refused = [&]() {
        // A refusal needs the same refresh as a success, because earlier messages may already be
        // changed: if the second of three is refused, the first stays changed and the third is not
        // tried.
        drain_requests(doc);
        needs_layout_ = true;
        state.redraw = true;
        return Outcome::failed(state.status_text.value_or("Mail could not record that change"),
                               "mail.change_refused");
    };
    if (auto* read = std::get_if<action::SetRead>(&change)) {
        for (const MessageId& id : ids)
            if (!state.set_read(doc, id, read->read)) return refused();
        return finish(message_resources(ids));
    }
    if (auto* star = std::get_if<action::SetStarred>(&change)) {
        // The state can only toggle a star, so messages already as wanted must be skipped:
        // starring a starred A and a plain B toggles B alone, where an unchecked toggle would
        // unstar A. Both are still reported.
        for (const MessageId& id : ids)
            if (state.mailbox.find(id)->starred != star->starred && !state.toggle_star(doc, id))
                return refused();
        return finish(message_resources(ids));
    }
    if (auto* move = std::get_if<action::Move>(&change)) {
        // Into a server folder of each message's own account, which checks it.
        const auto server_folder = server_folder_from_id(move->folder);
        const auto role = folder_role_from_word(move->folder);
        // The folder text is read both as a server folder and as a role word. If it is neither,
        // the change fails before any message moves.
        if (!role && !server_folder) return Outcome::failed("folder no longer exists");
        bool moved = true;
        // A message already in the wanted role's folder is skipped and leaves the flag true, so a
        // move with nothing left to do completes. When both readings succeed, the server folder
        // wins.
        for (const MessageId& id : ids) {
            if (!moved) break;
            if (server_folder)
                moved = state.move_to_server_folder(doc, id, *server_folder);
            else if (state.mailbox.find(id)->folder != *role)
                moved = state.move_message(doc, id, *role);
        }
        // The open message may just have left the listed folder; the reader then turns to the
        // first entry there, or closes if none is left. This comes before the result is looked at,
        // since a refused move may have moved some messages.
        if (state.reader_message && !state.in_view(*state.mailbox.find(*state.reader_message))) {
            const auto& listing = state.grouping(state.folder).entries;
            state.reader_message =
                listing.empty() ? std::nullopt : std::optional(listing.front().representative);
        }
        return moved ? finish(message_resources(ids)) : refused();
    }
    if (std::get_if<action::Purge>(&change)) {
        // Permanent deletion always waits for the confirmation in the window.
        if (admission_.purge_confirmation)
            return Outcome::failed("a permanent deletion is already waiting for confirmation");
        // All ids are checked before the question opens, so a single message outside Trash refuses
        // the whole request.
        for (const MessageId& id : ids)
            if (state.mailbox.find(id)->folder != FolderRole::Trash)
                return Outcome::failed("Permanent deletion requires an all-Trash selection");
        // The caller's ids are asked about as they are; the person's own
        // selection is theirs and stays as it was.
        return open_purge_confirmation(invocation, ids);
    }
    // Purge is not listed because it has already returned above, whoever asked.
    const bool destructive = std::holds_alternative<action::DeleteFolder>(change) ||
                             std::holds_alternative<action::DiscardDraft>(change);
    if (destructive && origin == Origin::Outside)
        return Outcome::failed(
            "this change cannot be undone, so it can only be made in the Mail "
            "window",
            "mail.confirmation_required");
    // The compose panel does not come this way: it dispatches its SaveDraft to the state directly.
    if (std::holds_alternative<action::SaveDraft>(change)) return Outcome::declined();
    // The document skips messages it does not hold as present; what the caller
    // names is shown in the window, so it is present.
    for (const MessageId& id : ids)
        (void)mark_present(doc, message_key(id));
    const host::Status applied = state.dispatch(doc, change);
    if (!applied) return Outcome::failed(applied.error());
    overlay(doc, state.mailbox);
    // The list is empty only for a change without ids, which is reported as a change to the
    // mailbox as a whole.
    return finish(ids.empty() ? std::vector<std::string>{kMailboxResourceId}
                              : message_resources(ids));
}

}  // namespace mail
