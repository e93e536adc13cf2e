// The sidebar: compose button, accounts with their folders, add account.
#include "host/ui/text.h"
#include "views/draw.h"
#include "views/panes/pane.h"

namespace mail {

QString folder_icon(FolderRole role) {
    switch (role) {
        case FolderRole::Inbox:
            return "inbox";
        case FolderRole::Starred:
            return "star";
        case FolderRole::Sent:
            return "send";
        case FolderRole::Drafts:
            return "draft";
        case FolderRole::Archive:
            return "archive";
        case FolderRole::Trash:
            return "trash";
        case FolderRole::Junk:
            return "junk";
        case FolderRole::Other:
            return "folder";
    }
    return "folder";
}

namespace {

// A folder listed whole since the start is counted from what the window holds;
// one not opened yet shows the count its cache last had, or none at all.
std::size_t sidebar_unread(const MailState& state, const QString& owner, FolderRole role,
                           std::size_t account) {
    if (state.connection.counts_known(owner, role)) return state.folder_unread(role, account);
    return std::size_t(
        std::max<std::int64_t>(0, state.connection.unread_in_cache(owner, role).value_or(0)));
}

// Text of the size centred vertically in a row.
qreal text_top(const host::TextRenderer& r, const QRectF& row, qreal size, QFont::Weight w) {
    return row.center().y() - r.line_height(size, w) / 2;
}

}  // namespace

void Pane::draw_sidebar(host::Canvas& canvas, const host::Theme& theme) {
    const host::TextRenderer r(theme.type);
    canvas.fill_rect(bounds_, theme.sidebar);
    canvas.line(QPointF(bounds_.right() - 0.5, bounds_.top()),
                QPointF(bounds_.right() - 0.5, bounds_.bottom()), theme.border, 1);
    const QRectF button = shell_button();
    const qreal title_x = bounds_.left() + title_inset();
    r.draw(canvas, QPointF(title_x, button.center().y() - r.line_height(16, QFont::Bold) / 2),
           "Mail", 16, QFont::Bold, theme.text);

    const AccountRecord* active = state_->active();
    for (const HitRegion& region : hit_regions_) {
        const QRectF& rect = region.rect;
        switch (region.target) {
            case HitTarget::ComposeButton: {
                canvas.fill_rounded_rect(rect, 10,
                                         hovered(rect) ? theme.accent.lighter(112) : theme.accent);
                const qreal w = 16 + 8 + r.measure("Compose", 14, QFont::DemiBold).width();
                const qreal x = rect.center().x() - w / 2;
                canvas.icon(QRectF(x, rect.center().y() - 8, 16, 16), "compose", theme.accent_text);
                r.draw(canvas, QPointF(x + 24, text_top(r, rect, 14, QFont::DemiBold)), "Compose",
                       14, QFont::DemiBold, theme.accent_text);
                break;
            }
            case HitTarget::AccountRow: {
                const AccountRecord& account = state_->accounts[region.index];
                const bool is_active = active == &account;
                if (is_active || hovered(rect))
                    canvas.fill_rounded_rect(
                        rect, 9, is_active ? theme.hover : lift(theme, theme.sidebar, 0.35));
                const QPointF centre(rect.left() + 36, rect.top() + 22);
                draw_avatar(canvas, theme, state_->images,
                            MailAddress::make(account.config.display_name, account.config.email),
                            centre.x(), centre.y(), 13, account.avatar_seed);
                const qreal text_x = centre.x() + 13 + 10;
                const qreal room = rect.right() - 14 - 30 - 6 - text_x;
                const QString name = elide(r, account_label(account), 13, QFont::DemiBold, room);
                const QString email = elide(r, account.config.email, 10.5, QFont::Normal, room);
                const qreal name_h = r.line_height(13, QFont::DemiBold);
                const qreal email_h = email.isEmpty() ? 0 : r.line_height(10.5);
                const qreal top = rect.center().y() - (name_h + email_h) / 2;
                r.draw(canvas, QPointF(text_x, top), name, 13, QFont::DemiBold, theme.text);
                if (!email.isEmpty())
                    r.draw(canvas, QPointF(text_x, top + name_h), email, 10.5, QFont::Normal,
                           theme.text_muted);
                break;
            }
            case HitTarget::AccountToggle: {
                const bool collapsed = state_->accounts[region.index].collapsed;
                canvas.icon(QRectF(rect.left() + 2, rect.center().y() - 6, 12, 12),
                            collapsed ? "chevron-right" : "chevron-down",
                            hovered(rect) ? theme.text : theme.text_faint);
                break;
            }
            case HitTarget::AccountSettings:
                if (hovered(rect)) canvas.fill_rounded_rect(rect, 8, lift(theme, theme.hover, 0.5));
                canvas.icon(rect.adjusted(7, 7, -7, -7), "settings",
                            hovered(rect) ? theme.text : theme.text_muted);
                break;
            case HitTarget::FolderRow: {
                const FolderRole role = FolderRole(region.detail);
                const bool shown =
                    active == &state_->accounts[region.index] && state_->folder == role;
                if (shown)
                    canvas.fill_rounded_rect(rect, 9, theme.selected);
                else if (hovered(rect))
                    canvas.fill_rounded_rect(rect, 9, lift(theme, theme.sidebar, 0.35));
                const QColor ink = shown ? theme.text : theme.text_muted;
                canvas.icon(QRectF(rect.left() + 12, rect.center().y() - 8, 16, 16),
                            folder_icon(role), shown ? theme.accent.lighter(130) : ink);
                qreal right = rect.right() - 10;
                // Each account's row counts its own messages.
                const QString owner = account_key(state_->accounts[region.index].config.email);
                const std::size_t unread = sidebar_unread(*state_, owner, role, region.index);
                if (unread > 0) {
                    const QString n = QString::number(unread);
                    const qreal w =
                        std::max(r.measure(n, 11, QFont::DemiBold).width() + 14, qreal(20));
                    const QRectF pill(right - w, rect.center().y() - 9, w, 18);
                    canvas.fill_rounded_rect(pill, 9, shown ? theme.accent : theme.hover);
                    r.draw(
                        canvas,
                        QPointF(pill.center().x() - r.measure(n, 11, QFont::DemiBold).width() / 2,
                                pill.center().y() - r.line_height(11, QFont::DemiBold) / 2),
                        n, 11, QFont::DemiBold, shown ? theme.accent_text : theme.text);
                    right = pill.left() - 6;
                }
                const qreal x = rect.left() + 38;
                r.draw(canvas, QPointF(x, text_top(r, rect, 13, QFont::Medium)),
                       elide(r, folder_display_name(role), 13, QFont::Medium, right - x), 13,
                       QFont::Medium, shown ? theme.text : theme.text_muted);
                break;
            }
            case HitTarget::AddAccount:
                if (hovered(rect))
                    canvas.fill_rounded_rect(rect, 9, lift(theme, theme.sidebar, 0.35));
                canvas.icon(QRectF(rect.left() + 14, rect.center().y() - 8, 16, 16), "plus",
                            theme.text_muted);
                r.draw(canvas, QPointF(rect.left() + 40, text_top(r, rect, 13, QFont::Medium)),
                       elide(r, "Add account", 13, QFont::Medium, rect.width() - 48), 13,
                       QFont::Medium, theme.text_muted);
                break;
            default:
                break;
        }
    }
}

}  // namespace mail
