#include "app/pending_changes.h"

#include "app/mail_app.h"
#include "host/core/log.h"

namespace mail {

namespace {

// Whether a failure is the server's answer to the change itself, rather than
// the way to the server failing (down, a dropped connection, a timeout, a
// refused sign-in): only the server's own refusal ever gives a change up.
bool refused_by_server(const QString& error) {
    for (const char* word : {"connection", "timed out", "timeout", "unreachable", "host not found",
                             "dns", "tls", "certificate", "authentication", "password",
                             "ended the session", "closed", "mail worker"})
        if (error.contains(QLatin1String(word), Qt::CaseInsensitive)) return false;
    return true;
}

}  // namespace

void PendingChangeTracker::sent(const EngineCommand& command) {
    InFlight followed;
    if (auto* flags = std::get_if<EngineCommand::SyncFlags>(&command.payload)) {
        followed.key = message_key(flags->message.id);
        followed.subject = flags->message.subject;
        followed.carried = {.read = flags->message.read, .starred = flags->message.starred};
    } else if (auto* move = std::get_if<EngineCommand::MoveMessage>(&command.payload)) {
        followed.key = message_key(move->message.id);
        followed.subject = move->message.subject;
        followed.carried = {.folder = move->destination,
                            .folder_name = move->destination == FolderRole::Other
                                               ? move->destination_mailbox
                                               : QByteArray()};
    } else {
        return;
    }
    followed.kind = command.kind();
    followed.retry = retries_.erase(command.request) > 0;
    in_flight_[command.request] = std::move(followed);
}

void PendingChangeTracker::forget(const RequestId& request) {
    in_flight_.erase(request);
    retries_.erase(request);
}

void PendingChangeTracker::failed(const RequestId& request, const QString& error) {
    if (auto it = in_flight_.find(request); it != in_flight_.end()) it->second.error = error;
}

std::optional<QString> PendingChangeTracker::finished(const RequestId& request, Document& doc) {
    auto it = in_flight_.find(request);
    if (it == in_flight_.end()) return std::nullopt;
    const InFlight done = std::move(it->second);
    in_flight_.erase(it);
    const auto counted = std::pair(done.key, done.kind);
    if (!done.error) {
        failed_retries_.erase(counted);
        if (host::Status confirmed = confirm_change(doc, done.key, done.carried); !confirmed)
            host::log::warn("could not record a confirmed change", {{"error", confirmed.error()}});
        return std::nullopt;
    }
    // A first try that failed waits for the next fetch the server answers, and
    // a way to the server that fails is never counted: a server that is down,
    // or a dropped connection, loses nothing.
    if (!done.retry || !refused_by_server(*done.error) ||
        ++failed_retries_[counted] < kMaxFailedRetries)
        return std::nullopt;
    failed_retries_.erase(counted);
    (void)drop_pending(doc, done.key, done.carried);
    return QString("The server refused a change to \"%1\", so it shows as the server has it: %2")
        .arg(done.subject, *done.error);
}

bool PendingChangeTracker::in_flight(const QString& key) const {
    for (const auto& [request, followed] : in_flight_)
        if (followed.key == key) return true;
    return false;
}

std::vector<EngineCommand> PendingChangeTracker::requeue(const Document& doc,
                                                         const MessageCollection& mailbox,
                                                         const StoredConfig& settings,
                                                         const QString& account) {
    std::vector<EngineCommand> out;
    for (const PendingChange& change : pending_changes(doc)) {
        if (in_flight(change.key)) continue;
        const auto id = message_id_from_key(change.key);
        const MailMessage* held = id ? mailbox.find(*id) : nullptr;
        // A message not held yet is asked for once a fetch brings it.
        if (!held || (!held->account.isEmpty() && held->account != account)) continue;
        // The server finds the message where it last had it.
        MailMessage at = *held;
        const ChangedFields& asked = change.asked;
        // One read of the stored folder gives both its role and its mailbox.
        std::optional<stored_folder::Place> stored;
        if (!asked.folder) stored = stored_place(doc, change.key);
        at.folder = asked.folder ? change.from.value_or(held->folder)
                    : stored     ? stored->role
                                 : held->folder;
        if (asked.folder && change.from)
            at.folder_name = change.from_name;
        else if (stored)
            at.folder_name = stored->mailbox;
        if (at.folder != FolderRole::Other) at.folder_name.clear();
        if (asked.read || asked.starred) {
            at.read = asked.read.value_or(read_of(doc, change.key).value_or(held->read));
            at.starred =
                asked.starred.value_or(starred_of(doc, change.key).value_or(held->starred));
            out.push_back(sync_flags_command(settings, at));
        }
        if (!asked.folder) continue;
        // A server folder without a role goes by its mailbox.
        if (*asked.folder == FolderRole::Other) {
            if (!asked.folder_name.isEmpty() &&
                (at.folder != FolderRole::Other || at.folder_name != asked.folder_name))
                out.push_back(move_to_mailbox_command(settings, at, asked.folder_name));
        } else if (*asked.folder != at.folder) {
            out.push_back(move_command(settings, at, *asked.folder));
        }
    }
    for (const EngineCommand& command : out)
        retries_.insert(command.request);
    return out;
}

// After a fetch the server answered, what Mail changed and the server has not
// confirmed is asked again: after a start, and after a command that failed.
// The person's own commands of this update went first, so none is asked twice.
void MailApp::requeue_pending_changes(const Document& doc) {
    if (requeue_due_.empty()) return;
    const std::set<QString> due = std::move(requeue_due_);
    requeue_due_.clear();
    for (const AccountRecord& record : state_->accounts) {
        const QString account = account_key(record.config.email);
        if (!due.contains(account)) continue;
        for (EngineCommand& command :
             changes_.requeue(doc, state_->mailbox, record.config, account))
            send_engine_command(std::move(command));
    }
}

}  // namespace mail
