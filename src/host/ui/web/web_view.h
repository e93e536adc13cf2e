#pragma once

#include <QUrl>
#include <functional>
#include <memory>

#include "host/ui/web/web_view_engine.h"
#include "host/ui/widget.h"

namespace host {

// Opens a URL outside the application (the system browser, the mail handler).
using LinkOpener = std::function<bool(const QUrl& url)>;

// Whether a clicked link may leave the application: http, https and mailto only.
bool is_openable_link(const QUrl& url);
// The opener used unless one is injected: QDesktopServices.
LinkOpener system_link_opener();

// An embedded document view over an engine. The owner sends the engine its
// commands, sets the viewport every frame it shows the view, and draws it.
// Links the user clicks are opened through the opener, and only when
// is_openable_link allows them.
class WebView : public Widget {
  public:
    explicit WebView(std::unique_ptr<WebViewEngine> engine);

    WebView& with_test_id(QString id) {
        test_id_ = std::move(id);
        return *this;
    }
    void set_link_opener(LinkOpener opener) { opener_ = std::move(opener); }

    bool renders() const { return engine_->renders(); }
    void send(WebViewCommand command) { engine_->send(std::move(command)); }
    WebViewEngine& engine() { return *engine_; }

    void set_viewport(const QRectF& rect, qreal scale);
    void apply_layout(const QRectF& bounds) override { set_viewport(bounds, scale_); }
    void draw(Canvas& canvas, const Theme& theme) override;
    EventResult handle_event(const InputEvent& event) override;
    QString widget_name() const override { return "WebView"; }
    std::optional<AccessNode> accessibility() override;
    bool needs_animation_frame() const override { return engine_->needs_animation_frame(); }
    // Where the link at a point (window coordinates) goes, for the tooltip.
    std::optional<QString> link_at(const QPointF& point) const;
    // The target of the link under the pointer, shown at the bottom of the
    // view as browsers do, so a link's text cannot hide where it leads.
    std::optional<QString> link_status() const;
    // The owner drew a frame with this view in it.
    void frame_done() { engine_->frame_done(); }

  private:
    void draw_link_status(Canvas& canvas, const Theme& theme, const QString& target) const;

    std::unique_ptr<WebViewEngine> engine_;
    LinkOpener opener_;
    qreal scale_ = 1;
};

}  // namespace host
