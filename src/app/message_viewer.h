#pragma once

#include <QString>
#include <memory>

#include "host/core/result.h"
#include "host/ui/widget.h"
#include "views/panes/pane.h"

namespace mail {

// A read-only window for one message file (an .eml): the reader alone, with the
// same isolated HTML engine as the main window.
class MessageViewer : public host::Widget {
  public:
    // The viewer for the file, or why it cannot be shown.
    static host::Result<std::unique_ptr<MessageViewer>> open(const QString& path);

    void sync(host::UpdateContext& context) override { reader_->sync(context); }
    void apply_layout(const QRectF& bounds) override;
    void draw(host::Canvas& canvas, const host::Theme& theme) override;
    host::EventResult handle_event(const host::InputEvent& event) override;
    QString widget_name() const override { return "MessageViewer"; }
    bool needs_idle_sync() const override { return reader_->needs_idle_sync(); }
    bool needs_animation_frame() const override { return reader_->needs_animation_frame(); }
    std::optional<host::Clock::time_point> next_wake() const override {
        return reader_->next_wake();
    }
    bool needs_refresh() const override { return reader_->needs_frame() || state_->redraw; }
    void refresh_done() override { state_->redraw = false; }

  private:
    explicit MessageViewer(std::shared_ptr<MailState> state);

    std::shared_ptr<MailState> state_;
    std::unique_ptr<Pane> reader_;
};

}  // namespace mail
