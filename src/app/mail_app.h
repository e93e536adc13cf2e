#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "accounts/config.h"
#include "host/ui/layout.h"
#include "host/ui/text.h"
#include "host/ui/widget.h"
#include "store/message.h"

namespace mail {

// What the window shows: the accounts, the messages of the active one and the
// user's place among them.
struct MailViewState {
    std::vector<AccountRecord> accounts;
    std::size_t active_account = 0;
    std::vector<MailMessage> messages;
    FolderRole folder = FolderRole::Inbox;
    std::optional<MessageId> reader_message;
    std::optional<QString> status_text;
    bool operation_running = false;
    std::int64_t now_minutes = 0;
};

// The root widget: the three-pane window (folders, message list, reader) or,
// with no account, the welcome screen.
class MailApp : public host::Widget {
  public:
    explicit MailApp(MailViewState state);
    ~MailApp() override;

    const MailViewState& state() const { return state_; }
    MailViewState& state_mut() {
        layout_due_ = true;
        return state_;
    }
    // Keeps a value (the engine's handle, a scene's temporary folder) alive as
    // long as the window.
    void keep_alive(std::shared_ptr<void> value) { kept_.push_back(std::move(value)); }

    bool narrow() const { return narrow_; }

    void draw(host::Canvas& canvas, const host::Theme& theme) override;
    void apply_layout(const QRectF& bounds) override;
    host::EventResult handle_event(const host::InputEvent& event) override;
    QString widget_name() const override { return "mail_app"; }
    bool needs_refresh() const override { return layout_due_; }
    void refresh_done() override { layout_due_ = false; }
    std::optional<host::AccessNode> accessibility() override;

    // Below this width the folders become a drawer and one pane shows at a time.
    static constexpr qreal kBreakpoint = 760;

  private:
    std::vector<const MailMessage*> listed() const;
    void draw_sidebar(host::Canvas& canvas, const host::Theme& theme, const QRectF& area);
    void draw_list(host::Canvas& canvas, const host::Theme& theme, const QRectF& area);
    void draw_reader(host::Canvas& canvas, const host::Theme& theme, const QRectF& area);
    void draw_welcome(host::Canvas& canvas, const host::Theme& theme);
    void draw_status(host::Canvas& canvas, const host::Theme& theme);

    MailViewState state_;
    host::TextRenderer text_;
    QRectF sidebar_, list_, reader_;
    bool narrow_ = false;
    bool layout_due_ = true;
    std::optional<QPointF> hover_;
    std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace mail
