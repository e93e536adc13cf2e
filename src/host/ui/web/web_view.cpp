#include "host/ui/web/web_view.h"

#include <QDesktopServices>

#include "host/core/log.h"
#include "host/ui/access/access_role.h"

namespace host {

bool is_openable_link(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "mailto") return !url.path().isEmpty();
    return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

LinkOpener system_link_opener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

WebView::WebView(std::unique_ptr<WebViewEngine> engine)
    : engine_(std::move(engine)), opener_(system_link_opener()) {}

void WebView::set_viewport(const QRectF& rect, qreal scale) {
    bounds_ = rect;
    scale_ = scale;
    engine_->set_viewport(rect, scale);
}

void WebView::draw(Canvas& canvas, const Theme& theme) {
    if (bounds_.isEmpty()) return;
    canvas.push_clip(bounds_);
    engine_->draw(canvas, theme);
    canvas.pop_clip();
}

EventResult WebView::handle_event(const InputEvent& event) {
    WebInputResult result = engine_->handle_event(event);
    if (result.activated_link) {
        // Only after a click, and only to places outside the application that
        // cannot run anything here: the web and the mail handler.
        if (is_openable_link(*result.activated_link)) {
            if (opener_) opener_(*result.activated_link);
        } else {
            log::warn("mail: refused to open a link",
                      {{"scheme", result.activated_link->scheme()}});
        }
        result.handled = true;
    }
    return result.handled ? EventResult::Handled : EventResult::Ignored;
}

std::optional<AccessNode> WebView::accessibility() {
    return AccessNode{access_role::kDocument, "Message body", {}, bounds_, {}};
}

}  // namespace host
