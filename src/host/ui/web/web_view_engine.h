#pragma once

#include <QRectF>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <variant>

#include "host/ui/canvas.h"
#include "host/ui/theme.h"
#include "host/ui/widget.h"

namespace host {

// Installs content-blocking rules (JSON text: a list of
// {"trigger":{"url-filter":…,"resource-type":[…]},"action":{"type":"block"}})
// for every load that follows.
struct SetContentRules {
    std::shared_ptr<const QString> rules;
};

// Loads a document from a URL; the engines here accept only data: URLs.
struct LoadUrl {
    QString url;
};

using WebViewCommand = std::variant<SetContentRules, LoadUrl>;

// What an engine does with a pointer event.
struct WebInputResult {
    bool handled = false;
    std::optional<QUrl> activated_link;  // a link the user clicked
};

// The engine behind a WebView. Commands are applied strictly in the order they
// were sent, so rules sent before a load govern that load.
class WebViewEngine {
  public:
    virtual ~WebViewEngine() = default;

    // Whether this engine draws documents at all; one that does not leaves the
    // caller to show a text version instead.
    virtual bool renders() const = 0;
    virtual void send(WebViewCommand command) = 0;

    virtual void set_viewport(const QRectF& rect, qreal scale) = 0;
    virtual void draw(Canvas& canvas, const Theme& theme) = 0;
    virtual WebInputResult handle_event(const InputEvent& event) = 0;
    // True while the engine has work that will change the picture (loads).
    virtual bool needs_animation_frame() const = 0;
    virtual void frame_done() = 0;
    // Where the link at a point (viewport coordinates) goes, as the document
    // writes it; none off links and for engines that do not draw.
    virtual std::optional<QString> link_at(const QPointF& point) const {
        (void)point;
        return std::nullopt;
    }
    // The link under the pointer since the last pointer move.
    virtual std::optional<QString> hovered_link() const { return std::nullopt; }
};

}  // namespace host
