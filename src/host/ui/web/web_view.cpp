/*
 * Wraps a rendering engine in a clipped view and stands between the links it reports and the user.
 * Viewport, drawing and input are passed on to the engine; link text coming back is flattened to
 * one line before it is shown, and an activated link must pass a scheme check before it is opened.
 * Drawing uses the bounds from the last set_viewport, and an empty rectangle paints nothing.
 */
#include "host/ui/web/web_view.h"

#include <QDesktopServices>

#include "host/core/log.h"
#include "host/ui/access/access_role.h"
#include "host/ui/text.h"

namespace host {

bool is_openable_link(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    // A mailto URL carries its address in the path and has no host, so a bare "mailto:" fails
    // here; web links are judged by their host instead.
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

namespace {

// One line whatever the document wrote: line breaks and other control or
// format characters would let a link show something other than its target.
std::optional<QString> shown_target(const std::optional<QString>& link) {
    if (!link) return std::nullopt;
    QString shown;
    for (const QChar c : link->trimmed()) {
        // Each such character becomes a space rather than vanishing, so "a", U+202E, "b" shows as
        // "a b".
        const bool hidden = c.category() == QChar::Other_Control ||
                            c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
                            c == QChar::ParagraphSeparator;
        shown += hidden ? QChar(' ') : c;
    }
    return shown;
}

}  // namespace

std::optional<QString> WebView::link_at(const QPointF& point) const {
    return shown_target(engine_->link_at(point));
}

std::optional<QString> WebView::link_status() const {
    return shown_target(engine_->hovered_link());
}

void WebView::draw(Canvas& canvas, const Theme& theme) {
    // Returning before push_clip keeps the clip stack balanced.
    if (bounds_.isEmpty()) return;
    canvas.push_clip(bounds_);
    engine_->draw(canvas, theme);
    if (const std::optional<QString> status = link_status())
        draw_link_status(canvas, theme, *status);
    canvas.pop_clip();
}

void WebView::draw_link_status(Canvas& canvas, const Theme& theme, const QString& target) const {
    constexpr qreal kSize = 12;
    const TextRenderer r(theme.type);
    // The 24 is a 4 margin and 8 padding on both sides: a view 300 wide leaves 276 for text and a
    // strip of at most 292. Below a width of 64 the floor of 40 applies, and the clip set in draw
    // cuts off what sticks out.
    const qreal room = std::max<qreal>(bounds_.width() - 24, 40);
    const QString shown = r.elide_to_width_weighted(target, kSize, QFont::Normal, room);
    const qreal height = r.line_height(kSize) + 8;
    const QRectF strip(bounds_.left() + 4, bounds_.bottom() - height - 4,
                       r.measure(shown, kSize).width() + 16, height);
    canvas.fill_rounded_rect(strip, 4, theme.surface_raised);
    canvas.stroke_rounded_rect(strip.adjusted(0.5, 0.5, -0.5, -0.5), 4, theme.border, 1);
    r.draw(canvas, QPointF(strip.left() + 8, strip.top() + 4), shown, kSize, QFont::Normal,
           theme.text);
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
        // A refused link, or one with no opener set, still counts as handled, so the click goes no
        // further.
        result.handled = true;
    }
    return result.handled ? EventResult::Handled : EventResult::Ignored;
}

std::optional<AccessNode> WebView::accessibility() {
    return AccessNode{access_role::kDocument, "Message body", {}, bounds_, {}};
}

}  // namespace host
