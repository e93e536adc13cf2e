// The row after the search results that asks the server for what the window
// does not hold, and tells how that search went.
#include "host/ui/text.h"
#include "views/draw.h"
#include "views/panes/pane.h"

namespace mail {

bool Pane::server_row_shown() const {
    return kind_ == PaneKind::List && !state_->bulk_mode && state_->server_search_offered();
}

std::size_t Pane::list_row_count() const {
    return state_->listing().size() + (server_row_shown() ? 1 : 0);
}

void Pane::draw_server_search_row(host::Canvas& canvas, const host::Theme& theme,
                                  const QRectF& rect) {
    const host::TextRenderer r(theme.type);
    const ServerSearch* server = state_->current_server_search();
    const bool running = server && server->phase == ServerSearch::Phase::Searching;
    if (hovered(rect) && !running) canvas.fill_rect(rect, lift(theme, theme.surface, 0.35));
    canvas.line(QPointF(rect.left(), rect.bottom() - 0.5),
                QPointF(rect.right(), rect.bottom() - 0.5), theme.border, 1);
    const qreal icon = 16;
    const qreal x = rect.left() + 22;
    canvas.icon(QRectF(x, rect.center().y() - icon / 2, icon, icon), running ? "refresh" : "search",
                running ? theme.text_muted : theme.accent);
    const QString label = state_->server_search_label();
    const qreal text_x = x + icon + 12;
    const qreal h = r.line_height(13, QFont::Medium);
    r.draw(canvas, QPointF(text_x, rect.center().y() - h / 2),
           elide(r, label, 13, QFont::Medium, rect.right() - 16 - text_x), 13, QFont::Medium,
           running ? theme.text_muted : theme.accent);
    if (server && server->phase == ServerSearch::Phase::Failed && !server->error.isEmpty()) {
        const qreal below = rect.center().y() + h / 2 + 4;
        r.draw(canvas, QPointF(text_x, below),
               elide(r, server->error, 11.5, QFont::Normal, rect.right() - 16 - text_x), 11.5,
               QFont::Normal, theme.danger);
    }
}

}  // namespace mail
