#include "views/state.h"

#include "actions/vocabulary.h"
#include "host/core/log.h"
#include "store/doc.h"
#include "views/panes/conversation.h"
#include "views/reader/selection.h"

namespace mail {

namespace {

// The listing's first entry stands for the folder when nothing else is chosen.
std::optional<MessageId> first_of_folder(const MessageCollection& mailbox, FolderRole role) {
    const auto listing = folder_listing(mailbox, role);
    if (listing.empty()) return std::nullopt;
    return listing.front().representative;
}

QStringList keys_of(const std::vector<MessageId>& ids) {
    QStringList keys;
    for (const MessageId& id : ids)
        keys << message_key(id);
    return keys;
}

}  // namespace

MailState::MailState(std::vector<AccountRecord> accounts_in, std::size_t active,
                     host::ImageStore images_in)
    : images(std::move(images_in)),
      accounts(std::move(accounts_in)),
      active_account(active < accounts.size() ? active : 0),
      now_minutes(std::uint64_t(current_minutes())) {
    if (const AccountRecord* account = this->active()) mailbox_account = account->config;
    register_mail_action_handler(registry_);
}

const AccountRecord* MailState::active() const {
    return active_account < accounts.size() ? &accounts[active_account] : nullptr;
}

bool MailState::can_sync() const {
    const AccountRecord* account = active();
    return account && !account->config.email.isEmpty();
}

void MailState::request(MailRequest value) {
    requests.push_back(std::move(value));
    redraw = true;
}

host::Status MailState::dispatch(Document& doc, const MailAction& action) {
    host::actions::ActionHost executor(registry_, doc);
    return dispatch_mail_action(executor, action);
}

void MailState::queue_engine(EngineCommand command) {
    if (!can_sync()) return;
    request(request::Engine{std::move(command)});
}

bool MailState::show(const MessageId& id, bool preview) {
    const MailMessage* message = mailbox.find(id);
    if (!message) return false;
    folder = message->folder;
    search_query.clear();
    reader_message = id;
    preview_marker = preview ? std::optional<MessageId>(id) : std::nullopt;
    redraw = true;
    return true;
}

bool MailState::open_message(Document& doc, const MessageId& id) {
    if (!show(id, false)) return false;
    // The reader shows the whole conversation, so all of it has been read.
    std::vector<MessageId> unread;
    for (const MailMessage* member : reader_conversation(*this, *mailbox.find(id)))
        if (!member->read) unread.push_back(member->id);
    for (const MessageId& member : unread)
        set_read(doc, member, true);
    request(request::ShowDetail{});
    return true;
}

bool MailState::preview_message(const MessageId& id) {
    if (!show(id, true)) return false;
    request(request::ShowDetail{});
    return true;
}

void MailState::select_folder(Document&, FolderRole role) {
    folder = role;
    search_query.clear();
    reader_message = first_of_folder(mailbox, role);
    if (can_sync()) queue_engine(fetch_command(active()->config, role));
    request(request::ShowList{});
}

bool MailState::set_read(Document& doc, const MessageId& id, bool read) {
    if (!mailbox.contains(id)) return false;
    const QString key = message_key(id);
    if (!accepted(doc, {id}, action::SetRead{{key}, read})) return false;
    mailbox.set_read_flag(id, read);
    redraw = true;
    if (can_sync() && is_present(doc, key))
        queue_engine(sync_flags_command(active()->config, *mailbox.find(id)));
    return true;
}

bool MailState::toggle_star(Document& doc, const MessageId& id) {
    const MailMessage* message = mailbox.find(id);
    if (!message) return false;
    const QString key = message_key(id);
    if (!accepted(doc, {id}, action::SetStarred{{key}, !message->starred})) return false;
    mailbox.toggle_starred(id);
    redraw = true;
    if (can_sync() && is_present(doc, key))
        queue_engine(sync_flags_command(active()->config, *mailbox.find(id)));
    return true;
}

bool MailState::move_message(Document& doc, const MessageId& id, FolderRole role) {
    const MailMessage* message = mailbox.find(id);
    if (!message) return false;
    const MailMessage before = *message;  // the server finds it where it was
    const QString key = message_key(id);
    if (!accepted(doc, {id}, action::Move{{key}, folder_role_word(role)})) return false;
    mailbox.set_folder(id, role);
    redraw = true;
    if (can_sync() && is_present(doc, key))
        queue_engine(move_command(active()->config, before, role));
    return true;
}

bool MailState::purge_message(Document& doc, const MessageId& id) {
    const MailMessage* message = mailbox.find(id);
    if (!message) return false;
    const MailMessage gone = *message;
    if (!accepted(doc, {id}, action::Purge{{message_key(id)}})) return false;
    mailbox.remove(id);
    redraw = true;
    if (can_sync()) queue_engine(purge_command(active()->config, gone));
    return true;
}

bool MailState::accepted(Document& doc, const std::vector<MessageId>& shown,
                         const MailAction& action) {
    // The document skips messages it does not hold as present; the user acts on
    // what the list shows, so those are present by definition.
    for (const MessageId& id : shown)
        (void)mark_present(doc, message_key(id));
    const host::Status status = dispatch(doc, action);
    if (status) return true;
    status_text = QString("Mail could not record that change: %1").arg(status.error());
    redraw = true;
    return false;
}

void MailState::toggle_bulk_selection(const MessageId& id) {
    if (!mailbox.contains(id)) return;
    bulk_mode = true;
    auto it = std::find(bulk_selection.begin(), bulk_selection.end(), id);
    if (it != bulk_selection.end())
        bulk_selection.erase(it);
    else
        bulk_selection.push_back(id);
    redraw = true;
}

void MailState::select_all() {
    bulk_mode = true;
    bulk_selection.clear();
    for (const VisibleEntry& entry : visible_messages())
        bulk_selection.push_back(entry.representative);
    redraw = true;
}

std::vector<VisibleEntry> MailState::visible_messages() const {
    if (search_query.trimmed().isEmpty()) return folder_listing(mailbox, folder);
    std::vector<VisibleEntry> out;
    for (const MessageId& id :
         mailbox.search_messages(search_query, std::nullopt, 4096, 200).matches)
        out.push_back({id, 1});
    return out;
}

std::optional<std::size_t> MailState::apply_bulk(Document& doc, BulkOperation operation) {
    // A selected row stands for its whole conversation.
    const std::vector<MessageId> ids = selection_messages(*this);
    if (ids.empty()) return std::nullopt;
    if (operation == BulkOperation::DeletePermanently) {
        for (const MessageId& id : ids)
            if (mailbox.find(id)->folder != FolderRole::Trash) return std::nullopt;
    }
    const QStringList keys = keys_of(ids);
    const bool sync = can_sync();
    // Only a change the document accepted reaches the server, and only for the
    // messages the document holds: the server must never do what the document
    // did not record.
    auto move_all = [&](FolderRole role) {
        if (!accepted(doc, ids, action::Move{keys, folder_role_word(role)})) return false;
        for (const MessageId& id : ids) {
            const MailMessage before = *mailbox.find(id);
            mailbox.set_folder(id, role);
            if (sync && is_present(doc, message_key(id)))
                queue_engine(move_command(active()->config, before, role));
        }
        return true;
    };
    auto mark_all = [&](bool read) {
        if (!accepted(doc, ids, action::SetRead{keys, read})) return false;
        for (const MessageId& id : ids) {
            mailbox.set_read_flag(id, read);
            if (sync && is_present(doc, message_key(id)))
                queue_engine(sync_flags_command(active()->config, *mailbox.find(id)));
        }
        return true;
    };
    auto purge_all = [&] {
        if (!accepted(doc, ids, action::Purge{keys})) return false;
        for (const MessageId& id : ids) {
            if (sync) queue_engine(purge_command(active()->config, *mailbox.find(id)));
            mailbox.remove(id);
        }
        return true;
    };
    bool done = false;
    switch (operation) {
        case BulkOperation::Archive:
            done = move_all(FolderRole::Archive);
            break;
        case BulkOperation::Trash:
            done = move_all(FolderRole::Trash);
            break;
        case BulkOperation::DeletePermanently:
            done = purge_all();
            break;
        case BulkOperation::MarkRead:
            done = mark_all(true);
            break;
        case BulkOperation::MarkUnread:
            done = mark_all(false);
            break;
    }
    if (!done) return std::nullopt;
    redraw = true;
    return ids.size();
}

}  // namespace mail
