#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "accounts/account_list.h"
#include "engine/engine.h"
#include "host/ui/text.h"
#include "host/ui/widget.h"
#include "store/local_state.h"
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

    // Sends a command to the worker and records it as pending; none without a
    // worker (the command is dropped) or when the worker is gone.
    std::optional<RequestId> send_engine_command(EngineCommand command);
    // Carries out the queued requests; ones queued meanwhile wait for the next drain.
    void drain_requests(Document& doc);
    std::optional<RequestId> refresh_current_folder();

    // host::Widget
    void sync(host::UpdateContext& context) override;
    void draw(host::Canvas& canvas, const host::Theme& theme) override;
    void apply_layout(const QRectF& bounds) override;
    host::EventResult handle_event(const host::InputEvent& event) override;
    QString widget_name() const override { return "MailApp"; }
    bool needs_idle_sync() const override;
    bool needs_animation_frame() const override { return needs_idle_sync(); }
    std::optional<host::Clock::time_point> next_wake() const override;
    bool needs_refresh() const override { return needs_layout_; }
    void refresh_done() override { needs_layout_ = false; }
    std::optional<host::AccessNode> accessibility() override;

    // Below this width (times the text scale) one pane shows at a time.
    static constexpr qreal kBreakpoint = 860;

  private:
    void drain_engine_events(Document& doc);
    void handle_engine_event(const EngineEvent& event, Document& doc);
    void expire_status(host::Clock::time_point now);
    void reconcile(Document& doc);
    void initial_refresh();
    void automatic_refresh();
    void persist_active_account();
    void report(SyncOutcome outcome, const QString& address, const QString& detail = {});

    std::vector<const MailMessage*> listed() const;
    void draw_sidebar(host::Canvas& canvas, const host::Theme& theme, const QRectF& area);
    void draw_list(host::Canvas& canvas, const host::Theme& theme, const QRectF& area);
    void draw_reader(host::Canvas& canvas, const host::Theme& theme, const QRectF& area);
    void draw_welcome(host::Canvas& canvas, const host::Theme& theme);
    void draw_status(host::Canvas& canvas, const host::Theme& theme);

    std::shared_ptr<MailState> state_;
    std::optional<EngineHandle> worker_;
    StateLocation local_state_;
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

    host::TextRenderer text_;
    QRectF sidebar_, list_, reader_;
    std::optional<QPointF> hover_;
    std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace mail
