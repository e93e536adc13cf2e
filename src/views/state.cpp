#include "views/state.h"

#include "actions/vocabulary.h"
#include "host/core/log.h"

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
    if (!mailbox.find(id)->read) set_read(doc, id, true);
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
    if (!mailbox.set_read_flag(id, read)) return false;
    redraw = true;
    (void)dispatch(doc, action::SetRead{{message_key(id)}, read});
    if (can_sync()) queue_engine(sync_flags_command(active()->config, *mailbox.find(id)));
    return true;
}

bool MailState::toggle_star(Document& doc, const MessageId& id) {
    const auto starred = mailbox.toggle_starred(id);
    if (!starred) return false;
    redraw = true;
    (void)dispatch(doc, action::SetStarred{{message_key(id)}, *starred});
    if (can_sync()) queue_engine(sync_flags_command(active()->config, *mailbox.find(id)));
    return true;
}

bool MailState::move_message(Document& doc, const MessageId& id, FolderRole role) {
    const MailMessage* message = mailbox.find(id);
    if (!message) return false;
    const MailMessage before = *message;  // the server finds it where it was
    mailbox.set_folder(id, role);
    redraw = true;
    (void)dispatch(doc, action::Move{{message_key(id)}, folder_role_word(role)});
    if (can_sync()) queue_engine(move_command(active()->config, before, role));
    return true;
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
    std::vector<MessageId> ids;
    for (const MessageId& id : bulk_selection)
        if (mailbox.contains(id)) ids.push_back(id);
    if (ids.empty()) return std::nullopt;
    if (operation == BulkOperation::DeletePermanently) {
        for (const MessageId& id : ids)
            if (mailbox.find(id)->folder != FolderRole::Trash) return std::nullopt;
    }
    const QStringList keys = keys_of(ids);
    const bool sync = can_sync();
    auto move_all = [&](FolderRole role) {
        (void)dispatch(doc, action::Move{keys, folder_role_word(role)});
        for (const MessageId& id : ids) {
            const MailMessage before = *mailbox.find(id);
            mailbox.set_folder(id, role);
            if (sync) queue_engine(move_command(active()->config, before, role));
        }
    };
    auto mark_all = [&](bool read) {
        (void)dispatch(doc, action::SetRead{keys, read});
        for (const MessageId& id : ids) {
            mailbox.set_read_flag(id, read);
            if (sync) queue_engine(sync_flags_command(active()->config, *mailbox.find(id)));
        }
    };
    switch (operation) {
        case BulkOperation::Archive:
            move_all(FolderRole::Archive);
            break;
        case BulkOperation::Trash:
            move_all(FolderRole::Trash);
            break;
        case BulkOperation::DeletePermanently:
            (void)dispatch(doc, action::Purge{keys});
            for (const MessageId& id : ids) {
                if (sync) queue_engine(purge_command(active()->config, *mailbox.find(id)));
                mailbox.remove(id);
            }
            break;
        case BulkOperation::MarkRead:
            mark_all(true);
            break;
        case BulkOperation::MarkUnread:
            mark_all(false);
            break;
    }
    redraw = true;
    return ids.size();
}

}  // namespace mail
