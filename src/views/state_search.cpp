// The search results: the window's own messages of the active account that
// match the search text, and what a search on the server found besides.
#include <algorithm>
#include <unordered_set>

#include "store/doc.h"
#include "store/message_search.h"
#include "views/state.h"

namespace mail {

namespace {

QString searched_key(const MailState& state) {
    const AccountRecord* account = state.active();
    return account ? account_key(account->config.email) : QString();
}

QString plural(std::size_t n) {
    return n == 1 ? QString() : QString("s");
}

}  // namespace

const std::vector<VisibleEntry>& MailState::search_entries() const {
    const QString account = searched_key(*this);
    if (search_listing_ && search_listing_->revision == mailbox.revision &&
        search_listing_->query == search_query && search_listing_->account == account &&
        search_listing_->server_generation == server_generation_)
        return search_listing_->entries;

    SearchListing fresh{mailbox.revision, search_query, account, server_generation_, {}, {}};
    // Typing one more letter searches only what the text before it found.
    const bool narrower = search_listing_ && search_listing_->revision == mailbox.revision &&
                          search_listing_->account == account &&
                          refines(search_query, search_listing_->query);
    if (search_listing_ && search_listing_->revision == mailbox.revision &&
        search_listing_->account == account && search_listing_->query == search_query)
        fresh.local = search_listing_->local;
    else
        fresh.local = search_mailbox(mailbox, account, search_query,
                                     narrower ? &search_listing_->local : nullptr);

    std::vector<std::size_t> shown = fresh.local;
    // Messages the server found that the window's own search does not (a
    // word in a body it does not hold) join them, in date order.
    if (const ServerSearch* server = current_server_search(); server && !server->found.empty()) {
        std::unordered_set<std::size_t> taken(fresh.local.begin(), fresh.local.end());
        const MailMessage* base = mailbox.messages.data();
        bool added = false;
        for (const MessageId& id : server->found) {
            const MailMessage* message = lookup(id);
            // Trash stays out of results unless it is what was searched.
            if (!message ||
                (message->folder == FolderRole::Trash && server->folder != FolderRole::Trash))
                continue;
            const auto at = std::size_t(message - base);
            if (!taken.insert(at).second) continue;
            shown.push_back(at);
            added = true;
        }
        if (added) {
            const auto& messages = mailbox.messages;
            std::stable_sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) {
                if (messages[a].date != messages[b].date)
                    return messages[a].date > messages[b].date;
                return a > b;
            });
        }
    }
    fresh.entries.reserve(shown.size());
    for (std::size_t at : shown)
        fresh.entries.push_back({mailbox.messages[at].id, 1});
    search_listing_ = std::move(fresh);
    return search_listing_->entries;
}

const ServerSearch* MailState::current_server_search() const {
    if (!server_search) return nullptr;
    if (search_words(server_search->query) != search_words(search_query)) return nullptr;
    if (server_search->account != searched_key(*this)) return nullptr;
    return &*server_search;
}

bool MailState::server_search_offered() const {
    return !search_words(search_query).isEmpty() && can_sync();
}

bool MailState::search_on_server() {
    if (!server_search_offered()) return false;
    if (const ServerSearch* running = current_server_search();
        running && running->phase == ServerSearch::Phase::Searching)
        return false;
    const QString query = search_query.simplified();
    EngineCommand command = search_server_command(active()->config, folder, query);
    if (folder == FolderRole::Other)
        std::get<EngineCommand::SearchServer>(command.payload).mailbox = folder_name;
    server_search = ServerSearch{
        query, searched_key(*this), folder, command.request, ServerSearch::Phase::Searching, {}, 0,
        {}};
    ++server_generation_;
    queue_engine(std::move(command));
    // The row says it is searching, where the person asked; the status line
    // speaks again only with the answer.
    redraw = true;
    return true;
}

QString MailState::server_search_label() const {
    const ServerSearch* server = current_server_search();
    if (!server) return "Search on server";
    switch (server->phase) {
        case ServerSearch::Phase::Searching:
            return "Searching on server…";
        case ServerSearch::Phase::Failed:
            return "Search on server again";
        case ServerSearch::Phase::Answered:
            break;
    }
    if (server->added == 0) return "No more messages found on the server";
    return QString("Found %1 more message%2 on the server")
        .arg(server->added)
        .arg(plural(server->added));
}

void MailState::apply_search_found(Document& doc, const EngineEvent::SearchFound& found) {
    if (!server_search || server_search->request != found.request) return;
    std::size_t added = 0;
    std::vector<MessageId> ids;
    ids.reserve(found.messages.size());
    const QStringList words = search_words(server_search->query);
    for (const MailMessage& message : found.messages) {
        ids.push_back(message.id);
        // A held message counts as found when the window's own search missed
        // it (the word is in a body it holds only the headers of).
        if (const MailMessage* held = lookup(message.id)) {
            if (!message_matches(*held, words)) ++added;
            continue;
        }
        // A message known only from the server search is recorded like any
        // fetched one, so it can be opened, read and moved.
        (void)record_server_state(doc, message);
        mailbox.insert(message);
        ++added;
    }
    server_search->found = std::move(ids);
    server_search->added = added;
    server_search->phase = ServerSearch::Phase::Answered;
    ++server_generation_;
    status_text =
        added == 0 ? QString("No more messages found on the server")
                   : QString("Found %1 more message%2 on the server").arg(added).arg(plural(added));
    redraw = true;
}

void MailState::server_search_failed(const RequestId& request, const QString& message) {
    if (!server_search || server_search->request != request) return;
    server_search->phase = ServerSearch::Phase::Failed;
    server_search->error = message;
    ++server_generation_;
    redraw = true;
}

void MailState::server_search_finished(const RequestId& request) {
    // A search that ended with no answer at all found nothing.
    if (!server_search || server_search->request != request ||
        server_search->phase != ServerSearch::Phase::Searching)
        return;
    server_search->phase = ServerSearch::Phase::Answered;
    ++server_generation_;
    status_text = QString("No more messages found on the server");
    redraw = true;
}

}  // namespace mail
