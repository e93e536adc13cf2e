#pragma once

#include <QCoreApplication>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

#include "accounts/account_list.h"
#include "actions/mailto.h"
#include "actions/vocabulary.h"
#include "app/admission.h"
#include "app/attachment_save.h"
#include "app/desktop/file_picker.h"
#include "app/desktop/new_mail.h"
#include "app/folder_answers.h"
#include "app/overlays/context_menu.h"
#include "app/overlays/shortcut_reference.h"
#include "app/overlays/undo_toast.h"
#include "app/pending_changes.h"
#include "app/search/search_publisher.h"
#include "app/setup/setup_sheet.h"
#include "engine/channel.h"
#include "engine/engine.h"
#include "engine/outgoing/attachment_source.h"
#include "host/core/actions/resource.h"
#include "host/core/actions/semantic_action.h"
#include "host/ui/text.h"
#include "host/ui/web/web_view_engine.h"
#include "host/ui/widget.h"
#include "host/ui/widgets/empty_state.h"
#include "host/ui/widgets/nav_shell.h"
#include "host/ui/widgets/tooltip.h"
#include "store/local_state.h"
#include "views/compose/compose_view.h"
#include "views/panes/overlay_region.h"
#include "views/panes/pane.h"
#include "views/reader/reader_command.h"
#include "views/state.h"

namespace mail {

// What staging a picked file came to, queued back to the UI thread.
struct AttachOutcome {
    QString name;
    std::optional<DraftAttachment> staged;
    QString error;
    bool final_text = false;  // error is the whole status text
};

// The root widget and the owner of everything long-lived: the shared view
// state, the engine handle and the commands in flight. Each update drains the
// engine's events into the state and the mail document, runs the refresh timers
// and expires the status line.
class MailApp : public host::Widget {
  public:
    MailApp(std::shared_ptr<MailState> state, std::optional<EngineHandle> worker,
            StateLocation local_state);
    ~MailApp() override;

    MailState& state() { return *state_; }
    const MailState& state() const { return *state_; }
    std::shared_ptr<MailState> shared_state() const { return state_; }
    // The host search catalogue of the mailbox, refreshed on every update.
    SearchPublisher& search() { return search_; }
    // Keeps a value (a scene's temporary folder) alive as long as the window.
    void keep_alive(std::shared_ptr<void> value) { kept_.push_back(std::move(value)); }
    void request_layout() { needs_layout_ = true; }

    bool operation_running() const { return operation_running_; }
    void set_operation_running(bool running) { operation_running_ = running; }
    const std::map<RequestId, CommandKind>& pending_requests() const { return pending_; }
    bool narrow() const { return state_->narrow; }
    host::NavShell& shell() { return *shell_; }
    ComposeView& compose() { return compose_; }
    // Gives the compose panel's From row the accounts that can send.
    void offer_from_accounts();
    const ComposeView& compose() const { return compose_; }
    Pane& reader_pane() { return *reader_; }
    Pane& sidebar_pane() { return *sidebar_; }
    // Reader HTML is drawn by this engine (the default shows the safe text version).
    void set_reader_engine(std::unique_ptr<host::WebViewEngine> engine, bool renders);

    // Sends a command to the worker and records it as pending; none without a
    // worker (the command is dropped) or when the worker is gone.
    std::optional<RequestId> send_engine_command(EngineCommand command);
    // Carries out the queued requests; ones queued meanwhile wait for the next drain.
    void drain_requests(Document& doc);
    std::optional<RequestId> refresh_current_folder();

    // Semantic actions and operation admission (semantic*.cpp, admission*.cpp).
    // Pointer, keyboard, assistive technology and outside callers all end here.
    bool perform_semantic_action(Document& doc, const QString& target,
                                 const host::SemanticAction& action,
                                 Origin origin = Origin::Window);
    // The operation kind this widget handles: "mail.operation".
    static const char* handled_action_kind();
    host::Result<bool> perform_operation(Document& doc, OperationClass operation_class,
                                         std::string_view kind, std::string_view payload);
    InvocationOutcome admit_operation(const InvocationId& invocation,
                                      OperationClass operation_class, std::string_view kind,
                                      std::string_view payload);
    InvocationOutcome invoke_operation(const InvocationId& invocation,
                                       OperationClass operation_class, std::string_view kind,
                                       std::string_view payload, Document& doc);
    std::optional<InvocationOutcome> take_invocation_outcome(const InvocationId& invocation,
                                                             bool cancel);
    // Invokes an action of the resource tree with JSON arguments checked
    // against the action's schema (app_resources.cpp).
    InvocationOutcome invoke_resource_action(Document& doc, const InvocationId& invocation,
                                             std::string_view resource, std::string_view action,
                                             const host::actions::ActionArgs& args, Origin origin);
    std::vector<host::actions::Resource> action_resources(const Document* doc) const;
    host::actions::Resource root_resource(const Document* doc) const;
    std::optional<host::actions::Resource> resolve_action_resource(const Document* doc,
                                                                   std::string_view id) const;
    // The message or well-known folder a desktop search result names; none else.
    std::optional<host::actions::Resource> resolve_search_result(const Document* doc,
                                                                 std::string_view address) const;
    const AdmissionState& admission() const { return admission_; }
    // The overlays of semantic actions: the context menu and the confirmation.
    void open_context_menu(const MessageId& id, QPointF anchor);
    // The context menu of the selected message from the keyboard: beside its
    // row when the list shows it, else at the top of the reader; with
    // `folders`, already on its "Move to…" list. False when nothing opened.
    bool open_context_menu_from_keys(const MessageId& id, bool folders);
    // For the person's bulk selection, or for the messages an outside caller
    // named (which leaves the selection alone).
    InvocationOutcome open_purge_confirmation(std::optional<InvocationId> invocation,
                                              std::optional<std::vector<MessageId>> named = {});
    void confirm_purge(Document& doc);
    void cancel_purge();
    // The document of the latest update; none before the first.
    Document* document() const { return document_; }
    // Asks the window for an update soon (after changes from outside input).
    void wake() const;
    bool has_worker() const { return worker_.has_value(); }
    // Writing mail (send_flow.cpp): the compose view's buttons and semantic
    // actions call these.
    struct PendingSend {
        MailMessage sent;  // the copy that appears in Sent on delivery
        RequestId request;
        std::optional<MessageId> draft_message;  // the Drafts entry it was sent from
        DraftData draft;                         // what was sent, kept should it fail
        std::uint64_t compose_session = 0;       // the panel's message it was sent from
        std::optional<DraftData> stored_draft;   // the stored draft when sent from it
    };
    void send_message();
    void save_draft(Document& doc);
    // The stored draft's one entry in Drafts (its id stays while the draft
    // exists); its id.
    MessageId show_draft_message(Document& doc, const DraftData& draft);
    // Opens the stored draft whole (the RevealDraft operation); refused, with
    // the reason, when the panel holds typed text that cannot be kept.
    host::Status reveal_draft(Document& doc);
    void persist_compose_format();
    const std::optional<PendingSend>& pending_send() const { return pending_send_; }
    std::optional<MessageId> draft_message_id() const { return draft_message_id_; }
    // The panel holds the stored draft (opened from Drafts or prepared as an invitation).
    bool editing_stored_draft() const { return editing_stored_draft_; }
    // The open panel holds text the person typed that nothing else keeps.
    bool compose_has_unsaved_content() const;

    // host::Widget
    void sync(host::UpdateContext& context) override;
    void draw(host::Canvas& canvas, const host::Theme& theme) override;
    void apply_layout(const QRectF& bounds) override;
    host::EventResult handle_event(const host::InputEvent& event) override;
    QString widget_name() const override { return "MailApp"; }
    bool needs_idle_sync() const override;
    bool needs_animation_frame() const override { return needs_idle_sync(); }
    std::optional<host::Clock::time_point> next_wake() const override;
    bool needs_refresh() const override;
    void refresh_done() override;
    std::vector<host::Widget*> children() override;
    // The tree assistive technology reads (access_tree*.cpp).
    std::optional<host::AccessNode> accessibility() override;
    bool perform_semantic_action(const QString& target,
                                 const host::SemanticAction& action) override;
    std::optional<QRectF> modal_bounds() const override;

    // What the compose panel's Send, Save draft and Attach answers do (buttons
    // and "mail.compose:" semantic actions); compose_overlay.cpp.
    void compose_send();
    // Saves into doc, or the document of the current update when none is given.
    void compose_save_draft(Document* doc = nullptr);
    void compose_attach();
    // Acts on an answer of the compose panel; false for NotHandled.
    bool answer_compose(ComposeAnswer answer);
    // Tests hand in a scripted picker; the desktop's is made on first use.
    void set_file_picker(std::unique_ptr<FilePicker> picker);
    bool attach_pending() const { return attach_pending_; }
    // The "prepare-calendar-invitation" operation: validates the payload, saves
    // it as the draft and opens it for review; the validation error otherwise.
    host::Status prepare_calendar_invitation(const operation::PrepareCalendarInvitation& payload,
                                             Document* doc = nullptr);
    // Opens the compose panel filled from a mailto: URI; refused, with the
    // reason, when the panel holds typed text that cannot be kept.
    host::Status open_mailto(const MailtoFields& fields);

    // Saving a received attachment (attachment_save.cpp): opens the save
    // dialog for it, or answers why it cannot; the outcome reaches the status
    // line and a waiting action invocation through finish_attachment_save.
    host::Status begin_attachment_save(const MessageId& id, std::size_t index);
    void finish_attachment_save(const AttachmentSaveOutcome& outcome);
    // Tests hand in a scripted save picker; the desktop's is made on first use.
    void set_save_picker(std::unique_ptr<SavePicker> picker);
    bool attachment_save_pending() const { return saves_.busy(); }

    // The account setup sheet, an overlay over the shell (setup_*.cpp).
    bool setup_open() const;
    // Opens the sheet for the account with this id, or for a new account.
    void open_setup(const std::optional<QString>& account_id);
    void close_setup();
    // The sheet's rectangle from the last layout; none while it is closed.
    std::optional<QRectF> setup_sheet_rect() const;
    std::optional<host::AccessNode> setup_accessibility() const;
    // The sheet's form (scenes and tests look at it; the flow stays here).
    SetupView& setup_view();
    const SetupView& setup_view() const;
    // Scripts verification, discovery, presets and sign-in clients (tests).
    void set_setup_probes(SetupProbes probes);
    // A verification or a provider discovery is running.
    bool setup_busy() const;
    // An outside caller asked to remove the edited account; the window asks
    // the person before anything is removed (setup_remove.cpp).
    bool account_removal_asked() const { return setup_.removal_asked.has_value(); }

    // Told of new unread inbox mail after a fetch (new_mail.h); none by default.
    void set_new_mail_handler(std::function<void(const NewMailNotice&)> handler) {
        new_mail_handler_ = std::move(handler);
    }

    // What Cmd/Ctrl-Q does: quit the application (tests hand in their own).
    void set_quit_handler(std::function<void()> quit) { quit_ = std::move(quit); }

    // The keyboard shortcut reference, opened by "?" (shortcut_*.cpp).
    bool shortcut_reference_open() const;
    std::optional<host::AccessNode> shortcut_reference_accessibility() const;
    void open_shortcut_reference();

    // Undoing the last archive, delete, move or junk (undo_overlay.cpp): the
    // toast that offers it, and what Ctrl+Z, its button and "mail.toast:undo"
    // run. False when nothing waits to be undone.
    const UndoToast& undo_toast() const { return undo_toast_; }
    bool undo_last_change(Document& doc);
    // The label shown over the control the pointer rests on (hover_tips.cpp).
    const host::HoverTooltip& tooltip() const { return tooltip_; }
    // What the control at the point explains about itself; none over rows,
    // text and while a modal surface is open.
    std::optional<QString> tooltip_at(const QPointF& point);
    // Scenes: the pointer rests at the point long enough for its label to
    // show, from the next layout on.
    void rest_pointer(const QPointF& point) { rested_pointer_ = point; }

    // The open context menu's panel and item bands; none while it is closed.
    std::optional<ContextMenuGeometry> context_menu_geometry() const;
    // The overlays' clickable regions from the last layout (setup sheet, context menu).
    const std::vector<OverlayRegion>& overlay_regions() const { return overlay_regions_; }
    // Below this width the shell shows one pane at a time: 860 × the text scale, at least 1.
    qreal shell_breakpoint() const;

    // Below this width (times the text scale) one pane shows at a time.
    static constexpr qreal kBreakpoint = 860;
    static constexpr qreal kSidebarWidth = 260;
    static constexpr qreal kListWidth = 340;

  private:
    void drain_engine_events(Document& doc);
    // Takes the messages out of a folder answer instead of copying them.
    void handle_engine_event(EngineEvent& event, Document& doc);
    void server_changed(const EngineEvent::MailboxChanged& changed);
    // Asks the server again for the changes still pending for the messages of
    // each account in requeue_due_ (pending_changes.cpp).
    void requeue_pending_changes(const Document& doc);
    // Answers from the cache and the server, bodies fetched on opening and
    // the offline state (folder_answers.cpp).
    // Whether the event can be handled now; false while a large folder answer
    // waits for the look at what the document holds of it (started here).
    bool ready_to_apply(const EngineEvent& event, const Document& doc);
    // Takes in the next part of answers_.taking; true once the answer is
    // whole and finished (finish_folder_answer).
    bool take_answer_part(Document& doc);
    void finish_folder_answer(AnswerInParts& taken, Document& doc);
    void apply_folder_fetched(EngineEvent::FolderFetched& fetched, const RequestId& id,
                              Document& doc);
    void drop_vanished(const EngineEvent::FolderFetched& fetched,
                       const std::unordered_set<MessageId, MessageIdHash>& listed, Document& doc);
    void refile_listed_elsewhere(const EngineEvent::FolderFetched& fetched,
                                 std::unordered_set<MessageId, MessageIdHash>& vanished,
                                 Document& doc);
    void carry_star_to_inbox(const std::vector<MessageId>& ids, Document& doc);
    void server_reached(const QString& account);
    void note_failure(const EngineEvent::Failed& failed, const RequestId& id);
    // Whether the window already says what this failure would: a body that
    // cannot be fetched offline has its own state in the reader, and a server
    // already known to be out of reach has the offline notice. Nothing is lost
    // by these failures (changes stay pending), so a toast would only alarm.
    bool told_elsewhere(const EngineEvent::Failed& failed, const RequestId& id) const;
    // How long until the folder in view is refreshed again by itself: five
    // minutes, or half a minute while its server is out of reach.
    host::Clock::duration refresh_interval() const;
    // Brings the next refresh forward once the folder's server is found out
    // of reach.
    void retry_soon_when_offline();
    void apply_body_loaded(const EngineEvent::BodyLoaded& loaded, const RequestId& id);
    void command_finished(const RequestId& id);
    void ask_for_open_body();
    void expire_status(host::Clock::time_point now);
    void reconcile(Document& doc);
    void initial_refresh();
    void automatic_refresh(host::Clock::time_point now);
    void persist_active_account();
    void report(SyncOutcome outcome, const QString& address, const QString& detail = {});
    // Opening the panel (compose_opening.cpp): every way ends in
    // replace_compose, which keeps what the person typed first.
    void open_compose(const request::ComposeNew&, Document& doc);
    void open_compose(const request::Reply& r, Document& doc);
    void open_compose(const request::ReplyAll& r, Document& doc);
    void open_compose(const request::Forward& r, Document& doc);
    void open_compose(const request::EditDraft& r, Document& doc);
    // `from`: the account the message answers (account_key), the default of
    // the From row when what is loaded names none; empty: the active account.
    host::Status replace_compose(Document* doc, bool stored_draft,
                                 const std::function<void()>& load, const QString& from = {});
    // The account a draft is sent from: its From account, the active one when
    // it names none, none when that account is no longer in Mail.
    const AccountRecord* sending_account(const DraftData& draft) const;
    host::Status keep_compose_content(Document* doc);
    MailMessage message_from_draft(const DraftData& draft, const MessageId& id,
                                   FolderRole folder) const;
    void show_stored_draft(Document& doc);
    void handle_delivered(const EngineEvent::Delivered& delivered, Document& doc);
    void drop_failed_send(const RequestId& request, Document& doc);
    void reopen_returned_send();

    void layout_shell();
    // The compose panel over the shell (compose_overlay.cpp).
    void place_compose();
    bool route_compose_event(const host::InputEvent& event);
    void poll_attachment();
    bool attach_target_open() const;
    void poll_attachment_save();
    // Stops a save an invocation waits for while its dialog is open.
    std::optional<InvocationOutcome> cancel_attachment_save(const InvocationId& invocation);
    void collect_unused_attachment_blobs(Document& doc);
    void update_shell_flags();
    void draw_status(host::Canvas& canvas, const host::Theme& theme);
    // What was shown before an input, so the change it made can be offered
    // for undoing with what the window said about it.
    struct ChangeStart {
        std::optional<QString> status;
        std::optional<MessageId> open;
    };
    ChangeStart change_start() const { return {state_->status_text, state_->reader_message}; }
    // Offers the moves made since `start` for undoing (undo_overlay.cpp).
    void offer_undo(const ChangeStart& start, host::Clock::time_point now);
    bool press_undo_toast(const host::InputEvent& event);
    void draw_undo_toast(host::Canvas& canvas, const host::Theme& theme);
    void track_tooltip(const host::InputEvent& event);
    void tick_overlays(host::Clock::time_point now);
    // Semantic actions by target prefix (semantic*.cpp).
    bool semantic_context(Document& doc, const QString& rest, const host::SemanticAction& action,
                          Origin origin);
    bool semantic_compose(Document& doc, const QString& rest, const host::SemanticAction& action,
                          Origin origin);
    bool semantic_reader(Document& doc, const QString& rest, const host::SemanticAction& action,
                         Origin origin);
    bool semantic_account(Document& doc, const QString& rest, const host::SemanticAction& action);
    bool semantic_folder(Document& doc, const QString& rest, const host::SemanticAction& action);
    bool semantic_bulk(Document& doc, const QString& verb, const host::SemanticAction& action);
    bool semantic_message(Document& doc, const QString& rest, const host::SemanticAction& action);
    bool reader_command(Document& doc, ReaderCommand command, const MessageId& id, Origin origin);
    InvocationOutcome apply_invoked_change(Document& doc, const InvocationId& invocation,
                                           const MailAction& action, Origin origin);
    void note_refresh_outcome(const RequestId& request, std::optional<QString> failure);
    // A refresh that finished without a result still ends, so admission frees up.
    void note_refresh_finished(const RequestId& request);
    // The purge confirmation's dialog, drawn and answered by the window (purge_dialog.cpp).
    QRectF purge_dialog_rect() const;
    void draw_purge_confirmation(host::Canvas& canvas, const host::Theme& theme);
    host::EventResult handle_purge_confirmation_event(const host::InputEvent& event);

    // The setup sheet's share of layout, drawing and input (setup_*.cpp).
    void layout_setup_sheet();
    void draw_setup_sheet(host::Canvas& canvas, const host::Theme& theme);
    host::EventResult route_setup_event(const host::InputEvent& event);
    void press_setup(const host::PointerEvent& pointer);
    void move_setup_focus(bool backwards);
    void focus_setup_field(std::optional<std::size_t> index);
    StoredConfig offered_fields_cleared(StoredConfig form) const;
    void offer_username(const QString& proposed);
    void apply_email(bool discover);
    // The notice that server names are a guess, for those that still are.
    void show_guess_notice();
    void setup_field_edited(std::size_t index);
    void apply_discovery(const SetupDiscovery& run, const DiscoveryResult& result);
    void toggle_tls(bool imap);
    void choose_auth(AuthKind auth);
    void start_oauth_sign_in();
    void save_setup();
    void save_verified(const StoredConfig& settings, const VerifyOutcome& outcome);
    void remove_account();
    bool store_accounts(const std::vector<AccountRecord>& accounts, std::size_t active,
                        const QString& failure);
    void forget_sign_in_tokens(const AccountRecord& gone);
    void poll_setup_tasks();
    bool semantic_setup(const QString& rest, const host::SemanticAction& action, Origin origin);
    void ask_account_removal();
    void answer_account_removal(bool confirmed);
    void draw_removal_confirmation(host::Canvas& canvas, const host::Theme& theme);
    std::optional<host::AccessNode> removal_confirmation_accessibility() const;
    std::optional<host::Clock::time_point> setup_next_wake() const;

    // Overlay order, the context menu and the keyboard shortcuts
    // (overlay_order.cpp, context_menu_overlay.cpp, shortcuts.cpp).
    host::EventResult route_event(const host::InputEvent& event);
    bool press_list_refresh(const host::InputEvent& event);
    void layout_context_menu();
    void draw_context_menu(host::Canvas& canvas, const host::Theme& theme);
    host::EventResult handle_context_menu_event(const host::InputEvent& event);
    // Closes the menu and runs its item on the message; false when the message is gone.
    bool run_context_menu_item(Document& doc, std::size_t index, Origin origin);
    bool handle_shortcut_key(const host::KeyEvent& key);
    bool handle_quit_key(const host::InputEvent& event);
    bool browse(int step);
    bool focus_search_field();

    std::shared_ptr<MailState> state_;
    std::optional<EngineHandle> worker_;
    // Engine events drained but not handled yet: after the first page of a
    // cache answer the window draws its rows before it takes in the rest.
    std::deque<EngineEvent> undrained_;
    // A large folder answer was taken in: the memory it freed goes back to
    // the system at the end of the update (host::release_free_memory).
    bool release_memory_ = false;
    StateLocation local_state_;
    ComposeView compose_;
    ComposeFormat saved_compose_format_;
    std::optional<PendingSend> pending_send_;
    std::optional<MessageId> draft_message_id_;
    bool editing_stored_draft_ = false;
    // The panel's content as it was opened (or last sent): what differs is typed.
    DraftData compose_baseline_;
    // A failed send that could be kept neither in the panel nor as the stored
    // draft; the panel takes it as soon as it is free.
    std::optional<DraftData> returned_send_;
    std::unique_ptr<FilePicker> picker_;
    bool attach_pending_ = false;
    std::uint64_t attach_session_ = 0;  // the panel's message the picked file is for
    Receiver<AttachOutcome> attach_results_;
    AttachmentSaves saves_;
    bool blobs_collected_ = false;
    std::map<RequestId, CommandKind> pending_;
    PendingChangeTracker changes_;
    // Accounts whose server answered a fetch since the last update: after the
    // person's own commands are queued, their pending changes are asked again.
    std::set<QString> requeue_due_;
    // The address each pending command went with, so a failure is reported
    // against the account that failed, not the active one, and an unreachable
    // server marks that account offline.
    std::map<RequestId, QString> pending_accounts_;
    bool operation_running_ = false;
    std::optional<QString> status_seen_;
    std::optional<host::Clock::time_point> status_deadline_;
    mutable std::optional<host::Clock::time_point> wake_at_;
    // When the folder in view is refreshed next without being asked; a wake
    // at that time runs it in a window nobody touches.
    std::optional<host::Clock::time_point> refresh_due_;
    // The document and mailbox the last overlay saw.
    struct OverlaidState {
        const Document* document = nullptr;
        std::uint64_t journal = 0;  // the document's journal revision
        std::uint64_t revision = 0;
        bool operator==(const OverlaidState&) const = default;
    };
    std::optional<OverlaidState> overlaid_;
    bool initial_sync_sent_ = false;
    QString persisted_account_id_;
    bool waker_installed_ = false;
    bool needs_layout_ = true;
    Document* document_ = nullptr;  // the document of the current update
    AdmissionState admission_;
    SearchPublisher search_;
    std::function<void()> waker_;
    std::function<void()> quit_ = [] { QCoreApplication::quit(); };
    NewMailWatch new_mail_;
    AnswerBook answers_;
    std::function<void(const NewMailNotice&)> new_mail_handler_;

    Pane* sidebar_ = nullptr;  // owned by the shell
    Pane* list_ = nullptr;
    Pane* reader_ = nullptr;
    std::unique_ptr<host::NavShell> shell_;
    std::unique_ptr<host::EmptyState> welcome_;
    bool snap_pending_ = true;
    qreal text_scale_ = 1.0;
    std::vector<std::shared_ptr<void>> kept_;
    std::vector<OverlayRegion> overlay_regions_;
    ShortcutReference shortcut_reference_;
    SetupSheet setup_;
    UndoToast undo_toast_;
    host::HoverTooltip tooltip_;
    std::optional<QPointF> rested_pointer_;
    void show_rested_tooltip();
};

}  // namespace mail
