#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "accounts/account_list.h"
#include "engine/attachment_source.h"
#include "engine/engine.h"
#include "host/ui/text.h"
#include "host/ui/web/web_view_engine.h"
#include "host/ui/widget.h"
#include "host/ui/widgets/empty_state.h"
#include "host/ui/widgets/nav_shell.h"
#include "store/local_state.h"
#include "views/compose_view.h"
#include "views/pane.h"
#include "views/state.h"

namespace mail {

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
    // Keeps a value (a scene's temporary folder) alive as long as the window.
    void keep_alive(std::shared_ptr<void> value) { kept_.push_back(std::move(value)); }
    void request_layout() { needs_layout_ = true; }

    bool operation_running() const { return operation_running_; }
    void set_operation_running(bool running) { operation_running_ = running; }
    const std::map<RequestId, CommandKind>& pending_requests() const { return pending_; }
    bool narrow() const { return state_->narrow; }
    host::NavShell& shell() { return *shell_; }
    ComposeView& compose() { return compose_; }
    const ComposeView& compose() const { return compose_; }
    Pane& reader_pane() { return *reader_; }
    // Reader HTML is drawn by this engine (the default shows the safe text version).
    void set_reader_engine(std::unique_ptr<host::WebViewEngine> engine, bool renders);

    // Sends a command to the worker and records it as pending; none without a
    // worker (the command is dropped) or when the worker is gone.
    std::optional<RequestId> send_engine_command(EngineCommand command);
    // Carries out the queued requests; ones queued meanwhile wait for the next drain.
    void drain_requests(Document& doc);
    std::optional<RequestId> refresh_current_folder();

    // Writing mail (send_flow.cpp): the compose view's buttons and semantic
    // actions call these.
    struct PendingSend {
        MailMessage sent;  // the copy that appears in Sent on delivery
        RequestId request;
        std::optional<MessageId> draft_message;  // the Drafts entry it was sent from
    };
    void send_message();
    void save_draft(Document& doc);
    // The stored draft's entry in Drafts (replacing the previous one); its id.
    MessageId show_draft_message(Document& doc, const DraftData& draft);
    void reveal_draft(Document& doc);
    void persist_compose_format();
    // Where attachment bytes are read when a message is built; the staging store.
    void set_attachment_source(AttachmentSource source);
    const std::optional<PendingSend>& pending_send() const { return pending_send_; }
    std::optional<MessageId> draft_message_id() const { return draft_message_id_; }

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
    std::optional<host::AccessNode> accessibility() override;

    // Below this width (times the text scale) one pane shows at a time.
    static constexpr qreal kBreakpoint = 860;
    static constexpr qreal kSidebarWidth = 260;
    static constexpr qreal kListWidth = 340;

  private:
    void drain_engine_events(Document& doc);
    void handle_engine_event(const EngineEvent& event, Document& doc);
    void expire_status(host::Clock::time_point now);
    void reconcile(Document& doc);
    void initial_refresh();
    void automatic_refresh();
    void persist_active_account();
    void report(SyncOutcome outcome, const QString& address, const QString& detail = {});
    void open_compose(const request::ComposeNew&);
    void open_compose(const request::Reply& r);
    void open_compose(const request::ReplyAll& r);
    void open_compose(const request::Forward& r);
    void open_compose(const request::EditDraft& r);
    MailMessage message_from_draft(const DraftData& draft, const MessageId& id,
                                   FolderRole folder) const;
    void show_stored_draft(Document& doc);
    void handle_delivered(const EngineEvent::Delivered& delivered, Document& doc);
    void drop_failed_send(const RequestId& request);

    void layout_shell();
    void update_shell_flags();
    void draw_status(host::Canvas& canvas, const host::Theme& theme);

    std::shared_ptr<MailState> state_;
    std::optional<EngineHandle> worker_;
    StateLocation local_state_;
    ComposeView compose_;
    ComposeFormat saved_compose_format_;
    std::optional<PendingSend> pending_send_;
    std::optional<MessageId> draft_message_id_;
    AttachmentSource attachments_ = unavailable_attachments();
    std::map<RequestId, CommandKind> pending_;
    bool operation_running_ = false;
    std::optional<QString> status_seen_;
    std::optional<host::Clock::time_point> status_deadline_;
    mutable std::optional<host::Clock::time_point> wake_at_;
    std::uint64_t last_auto_refresh_ = 0;
    bool initial_sync_sent_ = false;
    QString persisted_account_id_;
    bool waker_installed_ = false;
    bool needs_layout_ = true;
    Document* document_ = nullptr;  // the document of the current update

    Pane* sidebar_ = nullptr;  // owned by the shell
    Pane* list_ = nullptr;
    Pane* reader_ = nullptr;
    std::unique_ptr<host::NavShell> shell_;
    std::unique_ptr<host::EmptyState> welcome_;
    bool snap_pending_ = true;
    qreal text_scale_ = 1.0;
    std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace mail
