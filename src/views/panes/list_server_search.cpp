// The row after the search results that asks the server for what the window
// does not hold, and tells how that search went.
#include "host/ui/text.h"
#include "views/draw.h"
#include "views/panes/pane.h"

namespace mail {

// Bulk mode hides the row, and list_row_count follows because it asks here.
bool Pane::server_row_shown() const {
    return kind_ == PaneKind::List && !state_->bulk_mode && state_->server_search_offered();
}

// The server row comes after the results, so its index equals listing().size(); code that indexes
// the listing by row must check for it first.
std::size_t Pane::list_row_count() const {
    return state_->listing().size() + (server_row_shown() ? 1 : 0);
}

void Pane::draw_server_search_row(host::Canvas& canvas, const host::Theme& theme,
                                  const QRectF& rect) {
    const host::TextRenderer r(theme.type);
    // May be null when there is no current server search; the row then looks idle, with the accent
    // colour and the search icon.
    const ServerSearch* server = state_->current_server_search();
    const bool running = server && server->phase == ServerSearch::Phase::Searching;
    // A running search gets no hover highlight, so the row does not look clickable.
    if (hovered(rect) && !running) canvas.fill_rect(rect, lift(theme, theme.surface, 0.35));
    canvas.line(QPointF(rect.left(), rect.bottom() - 0.5),
                QPointF(rect.right(), rect.bottom() - 0.5), theme.border, 1);
    const qreal icon = 16;
    const qreal x = rect.left() + 22;
    canvas.icon(QRectF(x, rect.center().y() - icon / 2, icon, icon), running ? "refresh" : "search",
                running ? theme.text_muted : theme.accent);
    const QString label = state_->server_search_label();
    const qreal text_x = x + icon + 12;
    // Both lines share this width. In a row 320 wide starting at 0, text begins at 50 and has 320
    // - 16 - 50 = 254 before it is elided.
    const qreal room = rect.right() - 16 - text_x;
    const qreal h = r.line_height(13, QFont::Medium);
    const qreal small = r.line_height(11.5, QFont::Normal);
    // Centres the two lines and their gap of 3 as one block; the same gap is used again when the
    // detail line is placed.
    const qreal top = rect.center().y() - (h + 3 + small) / 2;
    r.draw(canvas, QPointF(text_x, top), elide(r, label, 13, QFont::Medium, room), 13,
           QFont::Medium, running ? theme.text_muted : theme.accent);
    // What the search looks at, or why it did not work.
    const bool failed = server && server->phase == ServerSearch::Phase::Failed;
    const QString detail =
        failed ? server->error
               : QString("%1 mail that is not kept on this computer").arg(state_->folder_title());
    r.draw(canvas, QPointF(text_x, top + h + 3), elide(r, detail, 11.5, QFont::Normal, room), 11.5,
           QFont::Normal, failed ? theme.danger : theme.text_faint);
}

}  // namespace mail
