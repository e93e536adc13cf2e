// Folder answers from the cache and the server, bodies fetched on opening,
// and the offline state they imply.
#include "app/folder_answers.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "app/mail_app.h"
#include "app/server_folder_answers.h"
#include "host/core/log.h"
#include "store/doc.h"
#include "views/panes/conversation.h"

namespace mail {

namespace {

// Words of the transport's and the resolver's failures (and of the offline
// backend's), lower case.
constexpr const char* kUnreachableWords[] = {
    "connection refused", "unreachable",    "no route to host",
    "dns lookup",         "timed out",      "closed the connection",
    "connection reset",   "network",        "offline",
    "could not connect",  "host not found", "could not reach",
};

// What a body answer brings; everything else about the message (the
// document's read, starred, folder and labels over it) stays.
void take_body(MailMessage& held, const MailMessage& loaded) {
    held.body = loaded.body;
    held.html_body = loaded.html_body;
    held.attachments = loaded.attachments;
    held.parts_left_out = loaded.parts_left_out;
    held.body_loaded = true;
}

// The messages of an answer taken in by one update: some 25 ms of moving
// them into the collection, which the update's redrawing of a whole folder
// (grouping it) comes on top of.
constexpr std::size_t kAnswerPart = 20000;

// One growth of the collection for a whole folder, rather than a doubling at
// each power of two, each of which moves every message held.
void grow_for(MessageCollection& mailbox, const std::vector<MailMessage>& messages) {
    std::size_t needed = mailbox.messages.size();
    for (const MailMessage& message : messages)
        if (!mailbox.contains(message.id)) ++needed;
    const std::size_t capacity = mailbox.messages.capacity();
    if (needed > capacity) mailbox.messages.reserve(std::max(needed, capacity * 2));
}

}  // namespace

bool is_unreachable(const QString& message) {
    const QString lower = message.toLower();
    for (const char* word : kUnreachableWords)
        if (lower.contains(QLatin1String(word))) return true;
    return false;
}

bool talks_to_imap(CommandKind kind) {
    return kind != CommandKind::SendMessage && kind != CommandKind::SignIn;
}

namespace {

// A complete answer holds the whole folder, so its size says nothing new: the
// messages the window did not hold are what arrived.
QString sync_outcome_text(const EngineEvent::FolderFetched& fetched, std::size_t arrived,
                          const QString& folder) {
    const std::size_t n = fetched.complete ? arrived : fetched.messages.size();
    if (n == 0) return folder + " up to date";
    if (!fetched.complete) return QString("Synced %1 messages").arg(n);
    return n == 1 ? QString("1 new message") : QString("%1 new messages").arg(n);
}

}  // namespace

// Reading what the document holds of a whole folder takes long enough to
// freeze the window (a pass over its file: some 300 ms at 100,000 messages),
// so a large answer waits, its first page drawn and the list usable, while
// another thread reads it through a connection of its own; what the document
// has written since the look was asked is not taken from it.
bool MailApp::ready_to_apply(const EngineEvent& event, const Document& doc) {
    const auto* fetched = event.get<EngineEvent::FolderFetched>();
    if (!fetched || answers_.looked) return true;
    if (answers_.looker.busy()) {
        answers_.looked = answers_.looker.take();
        return answers_.looked.has_value();
    }
    auto look = answers_.recorded.ask_held(doc, fetched->messages);
    if (!look) return true;
    const int asked = int(look->asked.size());
    if (!answers_.looker.start(std::move(*look), waker_)) return true;
    host::log::info("looking at what the document holds", {{"messages", asked}});
    return false;
}

void MailApp::apply_folder_fetched(EngineEvent::FolderFetched& answer, const RequestId& id,
                                   Document& doc) {
    AnswerInParts taking;
    taking.id = id;
    // A server folder's answer, and a role folder's, leave the messages held
    // in another role folder there (server_folder_answers.cpp).
    taking.kept_folders = answer.folder == FolderRole::Other || keeps_held_folders(answer.folder);
    if (answer.folder == FolderRole::Other)
        taking.kept = keep_role_folders(answer, state_->mailbox, answers_.server_folder);
    else if (taking.kept_folders)
        taking.kept = keep_held_folders(answer, state_->mailbox, answers_.server_folder);
    else
        taking.kept.fetched = std::move(answer);
    EngineEvent::FolderFetched& fetched = taking.kept.fetched;
    // Mail from the cache was here before: only the server's answer brings news.
    taking.news = fetched.from_cache
                      ? std::nullopt
                      : new_mail_.observe(fetched.folder, fetched.messages, state_->mailbox, doc,
                                          account_key(fetched.account));
    // The cache is never newer than what the document took from the server.
    // Messages whose state the document already holds are skipped.
    const auto looked = std::exchange(answers_.looked, std::nullopt);
    if (fetched.from_cache)
        (void)answers_.recorded.record_cached_states(doc, fetched.messages,
                                                     looked ? &*looked : nullptr);
    else
        (void)answers_.recorded.record_server_states(doc, fetched.messages,
                                                     looked ? &*looked : nullptr);
    taking.listed.reserve(fetched.messages.size());
    grow_for(state_->mailbox, fetched.messages);
    answers_.taking = std::move(taking);
    (void)take_answer_part(doc);
}

bool MailApp::take_answer_part(Document& doc) {
    AnswerInParts& taking = *answers_.taking;
    EngineEvent::FolderFetched& fetched = taking.kept.fetched;
    const QString owner = account_key(fetched.account);
    MessageCollection& mailbox = state_->mailbox;
    // An answer of several parts is finished by an update of its own.
    if (taking.next > 0 && taking.next == fetched.messages.size()) {
        AnswerInParts taken = std::move(taking);
        answers_.taking.reset();
        finish_folder_answer(taken, doc);
        return true;
    }
    // A change made since the last part is laid over its messages again.
    answers_.recorded.forget_written(doc);
    // The answer's messages are moved into the collection: a folder of
    // 100,000 messages is not held twice, not even for a moment. A part ends
    // where most of it needed no laying of the document over it; else the
    // rest comes at once, as laying the document over a whole folder is one
    // pass over its file, over a part a read per message (a first start).
    std::size_t in_part = 0;
    std::size_t overlaid = 0;
    for (; taking.next < fetched.messages.size(); ++taking.next) {
        if (in_part == kAnswerPart && overlaid * 2 >= in_part) break;
        ++in_part;
        MailMessage& message = fetched.messages[taking.next];
        taking.listed.insert(message.id);
        // A message is its account's; one that arrives without an account is
        // the answering account's.
        if (message.account.isEmpty()) message.account = owner;
        answers_.server_folder[message.id] = message.folder;
        const MailMessage* held = mailbox.find(message.id);
        if (held && held->folder != message.folder)
            note_role_given(state_->server_folders, owner, *held, message.folder);
        if (!held) ++taking.arrived;
        // A headers-only answer keeps the body fetched before.
        if (held && held->body_loaded && !message.body_loaded) take_body(message, *held);
        if (answers_.recorded.shown_as_recorded(message)) {
            ++overlaid;
            mailbox.insert_overlaid(std::move(message));
        } else {
            mailbox.insert(std::move(message));
        }
    }
    if (taking.next < fetched.messages.size() || fetched.messages.size() > kAnswerPart)
        return false;
    AnswerInParts taken = std::move(taking);
    answers_.taking.reset();
    finish_folder_answer(taken, doc);
    return true;
}

void MailApp::finish_folder_answer(AnswerInParts& taken, Document& doc) {
    const EngineEvent::FolderFetched& fetched = taken.kept.fetched;
    const QString owner = account_key(fetched.account);
    MessageCollection& mailbox = state_->mailbox;
    if (taken.kept_folders && note_server_folder_answer(state_->server_folders, owner, taken.kept))
        mailbox.renew_revision();
    if (taken.kept_folders) carry_star_to_inbox(taken.kept.starred_on_taking, doc);
    if (fetched.complete && fetched.folder != FolderRole::Starred)
        drop_vanished(fetched, taken.listed, doc);
    if (fetched.complete && fetched.folder != FolderRole::Other)
        state_->connection.listed.insert({owner, fetched.folder});
    if (fetched.synced_at && fetched.folder == FolderRole::Other)
        state_->connection.mailbox_synced_at[{owner, fetched.mailbox}] = *fetched.synced_at;
    else if (fetched.synced_at)
        state_->connection.synced_at[{owner, fetched.folder}] = *fetched.synced_at;
    if (state_->reader_message && !mailbox.contains(*state_->reader_message)) {
        state_->reader_message.reset();
        state_->preview_marker.reset();
    }
    if (!fetched.from_cache) requeue_due_.insert(owner);
    if (fetched.folder == state_->folder && !state_->reader_message &&
        owner == state_->active_key() &&
        (fetched.folder != FolderRole::Other || fetched.mailbox == state_->folder_name)) {
        const auto& entries = state_->grouping(state_->folder).entries;
        if (!entries.empty()) state_->reader_message = entries.front().representative;
    }
    // The memory the parts freed goes back too (host::release_free_memory),
    // and the next update publishes the whole folder to desktop search.
    if (fetched.messages.size() > kAnswerPart) answers_.finishing = answers_.publish_later = true;
    // The start-up benchmark (bench/app/start_with_cache.sh) waits for this line.
    host::log::info("folder answer applied", {{"from_cache", fetched.from_cache ? "yes" : "no"},
                                              {"complete", fetched.complete ? "yes" : "no"},
                                              {"messages", int(fetched.messages.size())}});
    // The cache answers first; the status line and the reports wait for the server.
    if (fetched.from_cache) return;
    server_reached(account_key(fetched.account));
    state_->status_text = sync_outcome_text(
        fetched, taken.arrived,
        fetched.folder == FolderRole::Other ? server_folder_title(*state_, owner, fetched.mailbox)
                                            : folder_display_name(fetched.folder));
    report(SyncOutcome::Succeeded, fetched.account);
    note_refresh_outcome(taken.id, std::nullopt);
    if (taken.news && new_mail_handler_) new_mail_handler_(*taken.news);
}

// The star a message taken from Sent had there goes to the inbox's copy as a
// change of the person's: pending, so it wins over the inbox's answers until
// the server confirms it, and asked again after a failure like any other.
void MailApp::carry_star_to_inbox(const std::vector<MessageId>& ids, Document& doc) {
    for (const MessageId& id : ids) {
        const QString key = message_key(id);
        if (!is_present(doc, key) || !apply_mail_action(doc, action::SetStarred{{key}, true}))
            continue;
        const MailMessage* taken = state_->mailbox.find(id);
        const AccountRecord* account = taken ? state_->account_of(*taken) : nullptr;
        if (account) (void)send_engine_command(sync_flags_command(account->config, *taken));
    }
}

// A complete answer lists every message the account has in the folder: what
// the window holds there for that account and the server had put there, but
// is not listed, is gone. A message whose move is on its way stays: the answer
// may predate the move's arrival, as after an undo that puts it back where
// the server last had it.
void MailApp::drop_vanished(const EngineEvent::FolderFetched& fetched,
                            const std::unordered_set<MessageId, MessageIdHash>& listed,
                            Document& doc) {
    const QString owner = account_key(fetched.account);
    const auto vanished = [&](const MailMessage& m) {
        if (m.account != owner || m.folder != fetched.folder || listed.contains(m.id)) return false;
        if (m.folder == FolderRole::Other && m.folder_name != fetched.mailbox) return false;
        const auto reported = answers_.server_folder.find(m.id);
        if (reported == answers_.server_folder.end() || reported->second != fetched.folder)
            return false;
        const auto pending = pending_of(doc, message_key(m.id));
        return !(pending && pending->asked.folder);
    };
    std::unordered_set<MessageId, MessageIdHash> vanished_ids;
    for (const MailMessage& m : state_->mailbox.messages)
        if (vanished(m)) vanished_ids.insert(m.id);
    if (vanished_ids.empty()) return;
    refile_listed_elsewhere(fetched, vanished_ids, doc);
    const std::size_t gone = state_->mailbox.remove_where([&](const MailMessage& m) {
        if (!vanished_ids.contains(m.id)) return false;
        answers_.server_folder.erase(m.id);
        return true;
    });
    if (gone == 0) return;
    std::erase_if(state_->bulk_selection,
                  [&](const MessageId& id) { return !state_->mailbox.contains(id); });
    host::log::info("messages gone from the server", {{"count", int(gone)}});
}

// A message gone from the folder it is filed in that another folder's last
// answer named is still there: filed in that folder now, and looked for on
// the server by its Message-ID, as its place there is not known. What is
// refiled leaves `vanished`.
void MailApp::refile_listed_elsewhere(const EngineEvent::FolderFetched& fetched,
                                      std::unordered_set<MessageId, MessageIdHash>& vanished,
                                      Document& doc) {
    const QString owner = account_key(fetched.account);
    std::vector<MailMessage> refiled;
    for (const MailMessage& m : state_->mailbox.messages) {
        if (!vanished.contains(m.id)) continue;
        const auto there = listed_elsewhere(state_->server_folders, owner, m.id, m.folder);
        if (!there) continue;
        vanished.erase(m.id);
        state_->server_folders.also[*there].erase(m.id);
        if (state_->server_folders.also[*there].empty()) state_->server_folders.also.erase(*there);
        MailMessage moved = m;
        moved.folder = there->role;
        moved.folder_name = there->mailbox;
        moved.mailbox.clear();
        moved.uid = 0;
        moved.uid_validity = 0;
        answers_.server_folder[m.id] = there->role;
        refiled.push_back(std::move(moved));
    }
    if (refiled.empty()) return;
    // The document follows the server's folder, or laying it over the
    // mailbox would file the message back where it is gone from.
    (void)answers_.recorded.record_server_states(doc, refiled);
    for (MailMessage& moved : refiled)
        state_->mailbox.insert(std::move(moved));
    host::log::info("messages still in another folder", {{"count", int(refiled.size())}});
}

// The server answered: the account is online again, and bodies that could not
// be fetched are asked for once more.
void MailApp::server_reached(const QString& account) {
    // The half-minute retries end with the outage.
    if (state_->connection.offline.erase(account) > 0)
        refresh_due_ = host::Clock::now() + refresh_interval();
    auto& failures = state_->connection.body_unavailable;
    for (auto it = failures.begin(); it != failures.end();) {
        const MailMessage* message = state_->mailbox.find(it->first);
        if (message && message->account != account) {
            ++it;
            continue;
        }
        answers_.bodies_asked.erase(it->first);
        it = failures.erase(it);
    }
    answers_.body_checked.reset();
    state_->redraw = true;
}

bool MailApp::told_elsewhere(const EngineEvent::Failed& failed, const RequestId& id) const {
    if (!talks_to_imap(failed.kind) || !is_unreachable(failed.message)) return false;
    if (answers_.body_of.contains(id)) return true;
    const auto sent_with = pending_accounts_.find(id);
    return sent_with != pending_accounts_.end() &&
           state_->connection.is_offline(account_key(sent_with->second));
}

void MailApp::note_failure(const EngineEvent::Failed& failed, const RequestId& id) {
    const auto sent_with = pending_accounts_.find(id);
    const bool unreachable = talks_to_imap(failed.kind) && is_unreachable(failed.message);
    if (unreachable && sent_with != pending_accounts_.end()) {
        state_->connection.offline.insert(account_key(sent_with->second));
        retry_soon_when_offline();
    }
    if (auto body = answers_.body_of.find(id); body != answers_.body_of.end()) {
        state_->connection.body_unavailable[body->second] =
            unreachable ? QString() : failed.message;
        answers_.body_of.erase(body);
    }
}

void MailApp::apply_body_loaded(const EngineEvent::BodyLoaded& loaded, const RequestId& id) {
    answers_.body_of.erase(id);
    state_->connection.body_unavailable.erase(loaded.message.id);
    MailMessage* held = state_->mailbox.find_mut(loaded.message.id);
    if (!held) return;
    take_body(*held, loaded.message);
    state_->mailbox.renew_revision();
}

void MailApp::command_finished(const RequestId& id) {
    // An OpenBody that ended without its body or a failure leaves no
    // message loading for ever.
    if (auto body = answers_.body_of.find(id); body != answers_.body_of.end()) {
        state_->connection.body_unavailable[body->second] =
            "The server sent nothing for this message.";
        answers_.body_of.erase(body);
    }
}

// The message the reader shows in full (its conversation's newest) is fetched
// whole when only its headers are held: once, when it comes into view.
void MailApp::ask_for_open_body() {
    const std::pair checked{state_->reader_message, state_->mailbox.revision};
    if (answers_.body_checked == checked) return;
    answers_.body_checked = checked;
    if (!state_->reader_message) return;
    const MailMessage* open = state_->lookup(*state_->reader_message);
    if (!open) return;
    const auto conversation = reader_conversation(*state_, *open);
    const MailMessage& shown = conversation.empty() ? *open : *conversation.back();
    if (shown.body_loaded || !answers_.bodies_asked.insert(shown.id).second) return;
    const AccountRecord* owner = state_->account_of(shown);
    if (!owner) return;
    if (auto request = send_engine_command(open_body_command(owner->config, shown)))
        answers_.body_of[*request] = shown.id;
}

}  // namespace mail
