#include "app/mail_app.h"

#include "host/core/log.h"
#include "host/core/memory.h"
#include "host/ui/layout.h"
#include "store/doc.h"

namespace mail {

namespace {

using namespace std::chrono_literals;

constexpr auto kStatusLifetime = 3500ms;
constexpr auto kPendingPoll = 16ms;
constexpr auto kAutoRefreshInterval = std::chrono::minutes(5);
// While the server of the folder in view is out of reach it is tried this
// often, so mail shows again soon after it is back rather than minutes later.
// Trying costs one refused or timed-out connection.
constexpr auto kOfflineRetryInterval = std::chrono::seconds(30);
// A folder answer this large leaves enough freed memory behind to hand back.
constexpr std::size_t kLargeAnswer = 10000;

// The kind of command each event answers; Failed and Finished carry their own.
CommandKind expected_kind(const EngineEvent& event) {
    return std::visit(
        [](const auto& e) -> CommandKind {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, EngineEvent::Connected> ||
                          std::is_same_v<E, EngineEvent::FoldersListed>)
                return CommandKind::Connect;
            else if constexpr (std::is_same_v<E, EngineEvent::FolderFetched>)
                return CommandKind::FetchFolder;
            else if constexpr (std::is_same_v<E, EngineEvent::Delivered>)
                return CommandKind::SendMessage;
            else if constexpr (std::is_same_v<E, EngineEvent::SignedIn>)
                return CommandKind::SignIn;
            else if constexpr (std::is_same_v<E, EngineEvent::BodyLoaded>)
                return CommandKind::OpenBody;
            else if constexpr (std::is_same_v<E, EngineEvent::SearchFound>)
                return CommandKind::SearchServer;
            else if constexpr (std::is_same_v<E, EngineEvent::MailboxChanged>)
                return CommandKind::FetchFolder;
            else
                return e.kind;
        },
        event.payload);
}

// Whether the lower-cased text contains any of the words.
bool mentions_any(const QString& text, std::initializer_list<const char*> words) {
    const QString lower = text.toLower();
    // The words must be given in lower case, since only the text is lowered. Matching is by
    // substring: "auth" is found in "Authentication failed".
    for (const char* word : words)
        if (lower.contains(QString::fromUtf8(word))) return true;
    return false;
}

bool mentions_sign_in(const QString& text) {
    return mentions_any(text, {"auth", "login", "password", "oauth", "credential"});
}

}  // namespace

// Members are initialised in the order the class declares them, so local_state_ has to be declared
// before compose_, and compose_ before saved_compose_format_, because each is read to build the
// next.
MailApp::MailApp(std::shared_ptr<MailState> state, std::optional<EngineHandle> worker,
                 StateLocation local_state)
    : state_(std::move(state)),
      worker_(std::move(worker)),
      local_state_(std::move(local_state)),
      compose_(load_compose_format(local_state_)),
      saved_compose_format_(compose_.format()) {
    // Taking the starting account as already saved keeps the first sync from writing the account
    // list again.
    if (const AccountRecord* account = state_->active()) persisted_account_id_ = account->id;
    auto sidebar = std::make_unique<Pane>(PaneKind::Sidebar, state_);
    auto list = std::make_unique<Pane>(PaneKind::List, state_);
    auto reader = std::make_unique<Pane>(PaneKind::Reader, state_);
    // The shell takes ownership of the panes below. These raw pointers are taken before the moves
    // and stay valid only as long as the shell keeps the panes.
    sidebar_ = sidebar.get();
    list_ = list.get();
    reader_ = reader.get();
    shell_ = std::make_unique<host::NavShell>(
        std::move(sidebar), std::move(list), std::move(reader),
        host::NavShell::Config{kBreakpoint, kSidebarWidth, kListWidth});
    welcome_ = std::make_unique<host::EmptyState>(
        "mail", "Welcome to Mail", "Add your email account to start reading and sending mail.",
        host::EmptyState::Action{"Add account", "mail.add-account"});
}

void MailApp::set_reader_engine(std::unique_ptr<host::WebViewEngine> engine, bool renders) {
    reader_->set_web_engine(std::move(engine), renders);
}

MailApp::~MailApp() {
    // Dropping the sender ends the worker once it has finished its command.
    if (worker_) worker_->drop_sender();
}

std::optional<RequestId> MailApp::send_engine_command(EngineCommand command) {
    if (!worker_) return std::nullopt;
    const RequestId id = command.request;
    const CommandKind kind = command.kind();
    changes_.sent(command);
    const std::optional<QString> settings =
        command.settings ? std::optional(command.settings->email) : std::nullopt;
    if (!worker_->send(std::move(command))) {
        changes_.forget(id);
        state_->status_text = "Mail worker is unavailable";
        state_->redraw = true;
        needs_layout_ = true;
        return std::nullopt;
    }
    pending_[id] = kind;
    if (settings) pending_accounts_[id] = *settings;
    operation_running_ = true;
    return id;
}

void MailApp::drain_requests(Document& doc) {
    // The queue is taken out whole, so a request queued while these run goes into the fresh list
    // and waits for the next sync instead of disturbing the loop.
    std::vector<MailRequest> requests = std::move(state_->requests);
    state_->requests.clear();
    for (MailRequest& request : requests) {
        std::visit(
            [&](auto& r) {
                using R = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<R, request::Engine>) {
                    send_engine_command(std::move(r.command));
                } else if constexpr (std::is_same_v<R, request::Status>) {
                    state_->status_text = r.text;
                } else if constexpr (std::is_same_v<R, request::ShowDetail>) {
                    if (state_->narrow) shell_->show_detail();
                    needs_layout_ = true;
                } else if constexpr (std::is_same_v<R, request::ShowList>) {
                    if (state_->narrow) shell_->show_list();
                    needs_layout_ = true;
                } else if constexpr (std::is_same_v<R, request::ContextMenu>) {
                    open_context_menu(r.id, QPointF(r.x, r.y));
                } else if constexpr (std::is_same_v<R, request::ConfirmBulkPurge>) {
                    open_purge_confirmation(std::nullopt, std::move(r.ids));
                } else if constexpr (std::is_same_v<R, request::CloseDrawer>) {
                    if (shell_->drawer_open()) {
                        shell_->close_drawer();
                        shell_->show_list();
                    }
                    needs_layout_ = true;
                } else if constexpr (std::is_same_v<R, request::ComposeNew> ||
                                     std::is_same_v<R, request::Reply> ||
                                     std::is_same_v<R, request::ReplyAll> ||
                                     std::is_same_v<R, request::Forward> ||
                                     std::is_same_v<R, request::EditDraft>) {
                    open_compose(r, doc);
                } else if constexpr (std::is_same_v<R, request::SaveAttachment>) {
                    if (host::Status started = begin_attachment_save(r.id, r.index); !started)
                        state_->status_text = started.error();
                } else if constexpr (std::is_same_v<R, request::AccountSettings>) {
                    // The index was queued earlier and is checked against the list as it is now;
                    // one out of range opens setup as if no account had been named.
                    const auto& accounts = state_->accounts;
                    open_setup(r.account && *r.account < accounts.size()
                                   ? std::optional(accounts[*r.account].id)
                                   : std::nullopt);
                } else {
                    (void)doc;
                    // Setup, pickers and menus arrive with their views.
                    host::log::info("request not available yet", {{"index", int(request.index())}});
                }
            },
            request);
    }
    state_->redraw = true;
}

std::optional<RequestId> MailApp::refresh_current_folder() {
    if (!worker_ || !state_->can_sync()) return std::nullopt;
    const AccountRecord& account = *state_->active();
    auto id = send_engine_command(fetch_in_view_command(*state_));
    if (!id) return std::nullopt;
    report(SyncOutcome::Started, account.config.email);
    refresh_due_ = host::Clock::now() + refresh_interval();
    state_->status_text = "Syncing…";
    needs_layout_ = true;
    return id;
}

void MailApp::report(SyncOutcome outcome, const QString& address, const QString& detail) {
    if (address.trimmed().isEmpty()) return;
    report_sync(address, outcome, detail);
}

void MailApp::sync(host::UpdateContext& context) {
    wake_at_.reset();
    if (context.text_scale != text_scale_) {
        text_scale_ = context.text_scale;
        needs_layout_ = true;
    }
    if (context.waker && !waker_) waker_ = context.waker;
    if (worker_ && !waker_installed_ && context.waker) {
        worker_->set_waker(context.waker);
        waker_installed_ = true;
    }
    if (!context.document) return;  // no document: nothing can be recorded yet
    Document& doc = *context.document;
    document_ = &doc;

    drain_engine_events(doc);
    poll_setup_tasks();
    expire_status(context.now);
    reconcile(doc);
    initial_refresh();
    state_->reconciled = true;
    automatic_refresh(context.now);
    persist_active_account();
    if (!state_->requests.empty()) drain_requests(doc);
    requeue_pending_changes(doc);
    // Moves made outside an input of the window (a resource action) are offered too.
    offer_undo(change_start(), context.now);
    tick_overlays(context.now);
    ask_for_open_body();
    poll_attachment();
    reopen_returned_send();
    poll_attachment_save();
    if (worker_) collect_unused_attachment_blobs(doc);
    // An answer taken in parts is published once it is whole, by an update of
    // its own.
    if (answers_.publish_later && !answers_.finishing) {
        // What the parts and the finish freed goes back once it is published.
        answers_.publish_later = false;
        release_memory_ = true;
    }
    if (!answers_.taking && !std::exchange(answers_.finishing, false))
        refresh_search_catalogue(search_, state_->mailbox, state_->status_text);
    shell_->sync(context);
    update_shell_flags();
    if (release_memory_) {
        release_memory_ = false;
        host::release_free_memory();
    }
}

void MailApp::drain_engine_events(Document& doc) {
    if (!worker_) return;
    for (EngineEvent& event : worker_->drain())
        undrained_.push_back(std::move(event));
    // An answer taken in parts goes on first; the events after it wait.
    if (answers_.taking && !take_answer_part(doc)) {
        state_->redraw = true;
        return;
    }
    if (undrained_.empty()) return;
    while (!undrained_.empty()) {
        // The events after a large folder answer wait with it.
        if (!ready_to_apply(undrained_.front(), doc)) break;
        EngineEvent event = std::move(undrained_.front());
        undrained_.pop_front();
        const auto* fetched = event.get<EngineEvent::FolderFetched>();
        const bool first_page = fetched && fetched->from_cache && !fetched->complete;
        // Building and taking in a whole folder leaves much freed memory
        // behind, on the engine's thread and on this one (the document's
        // records of it too, dropped at its next read).
        if (fetched && fetched->messages.size() >= kLargeAnswer) release_memory_ = true;
        handle_engine_event(event, doc);
        answers_.looked.reset();  // the look was of that answer only
        // The rest (a whole folder, which takes a while) waits for the next
        // update, so the first rows are drawn before it (next_wake).
        if (first_page || answers_.taking) break;
    }
    state_->redraw = true;
    operation_running_ = !pending_.empty();
}

void MailApp::handle_engine_event(EngineEvent& event, Document& doc) {
    if (auto* changed = event.get<EngineEvent::MailboxChanged>()) return server_changed(*changed);
    const RequestId& id = event.request();
    auto pending = pending_.find(id);
    if (pending == pending_.end() || pending->second != expected_kind(event)) {
        host::log::warn("ignoring unmatched or wrong-kind engine event",
                        {{"request_id", id.text()}, {"event", int(event.tag())}});
        return;
    }
    const auto sent_with = pending_accounts_.find(id);
    const QString active_address = sent_with != pending_accounts_.end() ? sent_with->second
                                   : state_->active() ? state_->active()->config.email
                                                      : QString();
    if (auto* connected = event.get<EngineEvent::Connected>()) {
        state_->status_text = "Connected " + connected->account;
        report(SyncOutcome::Started, connected->account);
        server_reached(account_key(connected->account));
    } else if (auto* listed = event.get<EngineEvent::FoldersListed>()) {
        host::log::info("server folders listed", {{"count", int(listed->folders.size())}});
        if (!listed->roles.empty())
            state_->server_roles.insert(account_key(listed->account), listed->roles);
        for (const auto& [role, unread] : listed->cached_unread)
            state_->connection.cached_unread[{account_key(listed->account), role}] = unread;
        if (!listed->mailboxes.empty())
            state_->server_mailboxes.insert(account_key(listed->account), listed->mailboxes);
    } else if (auto* fetched = std::get_if<EngineEvent::FolderFetched>(&event.payload)) {
        apply_folder_fetched(*fetched, id, doc);
    } else if (auto* body = event.get<EngineEvent::BodyLoaded>()) {
        apply_body_loaded(*body, id);
    } else if (auto* found = event.get<EngineEvent::SearchFound>()) {
        state_->apply_search_found(doc, *found);
    } else if (auto* delivered = event.get<EngineEvent::Delivered>()) {
        handle_delivered(*delivered, doc);
    } else if (auto* signed_in = event.get<EngineEvent::SignedIn>()) {
        state_->status_text = "Signed in as " + signed_in->account;
        report(SyncOutcome::Succeeded, signed_in->account);
    } else if (auto* failed = event.get<EngineEvent::Failed>()) {
        const QString text = QString("%1: %2").arg(failed->operation, failed->message);
        if (!told_elsewhere(*failed, id)) state_->status_text = text;
        report(mentions_sign_in(text) ? SyncOutcome::NeedsAuthentication : SyncOutcome::Failed,
               active_address, failed->message);
        note_refresh_outcome(id, text);
        drop_failed_send(id, doc);
        changes_.failed(id, failed->message);
        state_->server_search_failed(id, failed->message);
        note_failure(*failed, id);
    } else if (event.get<EngineEvent::Finished>()) {
        pending_.erase(pending);
        pending_accounts_.erase(id);
        note_refresh_finished(id);
        if (auto gave_up = changes_.finished(id, doc)) state_->status_text = *gave_up;
        state_->server_search_finished(id);
        command_finished(id);
    }
}

// The server told of a change nobody asked about: the folder is fetched again
// for its own account, so the change shows without any input.
void MailApp::server_changed(const EngineEvent::MailboxChanged& changed) {
    for (const AccountRecord& account : state_->accounts) {
        if (account_key(account.config.email) != changed.account) continue;
        send_engine_command(changed.folder == FolderRole::Other
                                ? fetch_mailbox_command(account.config, changed.mailbox)
                                : fetch_command(account.config, changed.folder));
        return;
    }
}

void MailApp::expire_status(host::Clock::time_point now) {
    // A text starts its 3.5 seconds when it is first seen here, not when it is set. Setting the
    // same text again does not extend it: seen at 0 ms and set again at 2000 ms, it is still due
    // to be cleared at 3500 ms.
    if (state_->status_text != status_seen_) {
        status_seen_ = state_->status_text;
        status_deadline_ =
            state_->status_text ? std::optional(now + kStatusLifetime) : std::nullopt;
    }
    if (status_deadline_ && now >= *status_deadline_) {
        state_->status_text.reset();
        status_seen_.reset();
        status_deadline_.reset();
        state_->redraw = true;
    }
}

void MailApp::reconcile(Document& doc) {
    if (!state_->reconciled) (void)record_server_states(doc, state_->mailbox.messages);
    const std::uint64_t before = state_->mailbox.revision;
    // Laying the document over the mailbox is done again only after one of
    // the two changed, and then only over the messages that changed (the
    // document's journal and the mailbox's log of insertions tell which); the
    // first time, or when they cannot tell, over every message.
    const OverlaidState current{&doc, doc.journal().revision(), state_->mailbox.revision};
    if (overlaid_ != current) {
        const bool same_document = overlaid_ && overlaid_->document == &doc;
        if (!same_document || !overlay_changes(doc, state_->mailbox, overlaid_->journal))
            overlay(doc, state_->mailbox);
        overlaid_ = OverlaidState{&doc, doc.journal().revision(), state_->mailbox.revision};
    }
    show_stored_draft(doc);
    if (state_->mailbox.revision != before) state_->redraw = true;
}

void MailApp::initial_refresh() {
    if (state_->reconciled || state_->accounts.empty() || !worker_ || initial_sync_sent_) return;
    const StoredConfig& config = state_->active()->config;
    send_engine_command(connect_command(config));
    send_engine_command(fetch_command(config, FolderRole::Inbox));
    // Every other account's folders and inbox too, so the sidebar shows
    // their folders and unread counts before they are opened.
    for (const AccountRecord& other : state_->accounts) {
        if (&other == state_->active() || other.config.email.trimmed().isEmpty()) continue;
        send_engine_command(connect_command(other.config));
        send_engine_command(fetch_command(other.config, FolderRole::Inbox));
    }
    state_->status_text = "Syncing…";
    initial_sync_sent_ = true;
}

void MailApp::automatic_refresh(host::Clock::time_point now) {
    state_->now_minutes = std::uint64_t(current_minutes());
    if (!worker_ || state_->accounts.empty()) return;
    if (!refresh_due_) refresh_due_ = now + refresh_interval();
    if (!pending_.empty() || now < *refresh_due_) return;
    refresh_current_folder();
    // Due again even when this one could not start, so a refresh that fails
    // to send never turns the wake into a busy loop.
    refresh_due_ = now + refresh_interval();
}

host::Clock::duration MailApp::refresh_interval() const {
    const AccountRecord* account = state_->active();
    const bool offline =
        account && state_->connection.is_offline(account_key(account->config.email));
    return offline ? host::Clock::duration(kOfflineRetryInterval)
                   : host::Clock::duration(kAutoRefreshInterval);
}

void MailApp::retry_soon_when_offline() {
    const auto soon = host::Clock::now() + refresh_interval();
    if (!refresh_due_ || soon < *refresh_due_) refresh_due_ = soon;
}

void MailApp::persist_active_account() {
    const AccountRecord* account = state_->active();
    if (!account || account->id == persisted_account_id_) return;
    // Noted before the save, so a write that fails is reported once and not tried again on every
    // sync.
    persisted_account_id_ = account->id;  // one try per change
    const auto dir = state_directory(local_state_);
    if (!dir) return;
    const host::Status saved = save_accounts(state_->accounts, state_->active_account, *dir);
    if (!saved)
        state_->status_text =
            "Selected account, but could not save that preference: " + saved.error();
}

// Frames are asked for only while something on screen changes. Waiting needs
// none: the engine wakes the window when it queues an event, next_wake polls a
// pending command, the status line is cleared by a wake at its deadline, and
// the periodic refresh runs at a wake of its own.
bool MailApp::needs_idle_sync() const {
    return shell_->needs_idle_sync() || attach_pending_ || saves_.busy();
}

std::vector<host::Widget*> MailApp::children() {
    if (state_->accounts.empty()) return {welcome_.get()};
    return {};
}

std::optional<host::Clock::time_point> MailApp::next_wake() const {
    std::optional<host::Clock::time_point> wake;
    // A look under way wakes the window when it has answered.
    if (answers_.taking || answers_.publish_later ||
        (!undrained_.empty() && !answers_.looker.busy()))
        return host::Clock::now();
    if (!pending_.empty()) {
        if (!wake_at_) wake_at_ = host::Clock::now() + kPendingPoll;
        wake = wake_at_;
    }
    if (status_deadline_ && (!wake || *status_deadline_ < *wake)) wake = status_deadline_;
    // While a command runs the poll above wakes the window; the refresh waits for it.
    if (refresh_due_ && pending_.empty() && !state_->accounts.empty() &&
        (!wake || *refresh_due_ < *wake))
        wake = refresh_due_;
    if (auto shell = shell_->next_wake(); shell && (!wake || *shell < *wake)) wake = shell;
    if (auto caret = compose_.next_wake(); caret && (!wake || *caret < *wake)) wake = caret;
    if (auto setup = setup_next_wake(); setup && (!wake || *setup < *wake)) wake = setup;
    for (auto at : {undo_toast_.deadline(), tooltip_.due()})
        if (at && (!wake || *at < *wake)) wake = at;
    return wake;
}

void MailApp::update_shell_flags() {
    state_->narrow = shell_->is_narrow();
    state_->reader_page = shell_->showing_detail();
    state_->sidebar_shown = shell_->sidebar_shown();
    auto button = shell_->menu_button();
    // A button with an empty area is stored as none, so readers of the state have only one case to
    // test.
    state_->shell_button = button && !button->isEmpty() ? button : std::nullopt;
}

}  // namespace mail
