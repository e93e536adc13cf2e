// The sidebar: compose button, accounts with their folders, add account.
#include "host/ui/text.h"
#include "views/draw.h"
#include "views/panes/pane.h"

namespace mail {

// Paints the sidebar from the hit regions the pane has already built, so what is drawn and what
// answers a click share the same rectangles. Drawing takes two passes over that list, first the
// compose button and then everything below it, clipped to the scrolling viewport. Regions are
// painted in list order, which puts an account's toggle and settings button on top of its row's
// highlight. Each row draws its unread count first and fits its name into the space that is left,
// and the scroll bar comes last, sized from the content height measured when the regions were laid
// out.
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
// one not opened yet shows the count the server's listing gave this session,
// else the one its cache last had, or none at all. Archive takes the cache's
// first: where Gmail's All Mail plays it, the server counts the inbox's mail
// in it too, which the window's Archive leaves out.
std::size_t sidebar_unread(const MailState& state, const QString& owner, FolderRole role,
                           std::size_t account) {
    // Once the window holds the whole folder, its own messages give the count and neither the
    // server's listing nor the cache is asked.
    if (state.connection.counts_known(owner, role)) return state.folder_unread(role, account);
    const ServerMailbox* listed = listed_role_mailbox(state, owner, role);
    const bool from_listing = listed && listed->unread.has_value();
    const std::optional<std::int64_t> cached = state.connection.unread_in_cache(owner, role);
    std::int64_t unread = 0;
    // With 5 in the cache and 12 from the listing, the inbox shows 12 and Archive shows 5. If just
    // one of the two is there it is used whatever the role, and with neither the count stays 0,
    // which draws no pill.
    if (cached && (!from_listing || role == FolderRole::Archive))
        unread = *cached;
    else if (from_listing)
        unread = *listed->unread;
    // A negative count cast straight to an unsigned type would become an enormous number, so it is
    // held at zero first.
    return std::size_t(std::max<std::int64_t>(0, unread));
}

// Text of the size centred vertically in a row.
qreal text_top(const host::TextRenderer& r, const QRectF& row, qreal size, QFont::Weight w) {
    return row.center().y() - r.line_height(size, w) / 2;
}

// The unread count at the row's right end; where the row's name must end.
qreal draw_unread_pill(host::Canvas& canvas, const host::Theme& theme, const host::TextRenderer& r,
                       const QRectF& rect, std::size_t unread, bool shown) {
    // The name's limit is returned in both cases, so callers need not know whether a pill was
    // drawn. For a row ending at 210 with a number 20 wide, the pill runs from 166 to 200 and the
    // name must end by 160; with nothing unread it may run to 200.
    const qreal right = rect.right() - 10;
    if (unread == 0) return right;
    const QString n = QString::number(unread);
    const qreal text_w = r.measure(n, 11, QFont::DemiBold).width();
    // The number has 7 pixels on either side, and the floor of 20 keeps a single digit's pill from
    // becoming narrower than it is high.
    const qreal w = std::max(text_w + 14, qreal(20));
    const QRectF pill(right - w, rect.center().y() - 9, w, 18);
    canvas.fill_rounded_rect(pill, 9, shown ? theme.accent : theme.hover);
    r.draw(canvas,
           QPointF(pill.center().x() - text_w / 2,
                   pill.center().y() - r.line_height(11, QFont::DemiBold) / 2),
           n, 11, QFont::DemiBold, shown ? theme.accent_text : theme.text);
    return pill.left() - 6;
}

// Each level of a server folder's path sits this much further in.
constexpr qreal kServerFolderIndent = 16;

}  // namespace

// The hit regions must match the current account list, because a region's index goes straight into
// state_->accounts. Nothing is laid out here: after a change to accounts, folders or scroll the
// regions have to be rebuilt before drawing.
void Pane::draw_sidebar(host::Canvas& canvas, const host::Theme& theme) {
    const host::TextRenderer r(theme.type);
    canvas.fill_rect(bounds_, theme.sidebar);
    // Half a pixel in from the edge, a line one pixel wide covers exactly the sidebar's last
    // column instead of being smeared over two.
    canvas.line(QPointF(bounds_.right() - 0.5, bounds_.top()),
                QPointF(bounds_.right() - 0.5, bounds_.bottom()), theme.border, 1);
    const QRectF button = shell_button();
    const qreal title_x = bounds_.left() + title_inset();
    r.draw(canvas, QPointF(title_x, button.center().y() - r.line_height(16, QFont::Bold) / 2),
           "Mail", 16, QFont::Bold, theme.text);

    const AccountRecord* active = state_->active();
    // The compose button stays; the accounts and folders scroll below it.
    for (int pass = 0; pass < 2; ++pass) {
        // Regions keep their full rectangle even when partly scrolled out, so the clip is what
        // cuts a row off below the compose button. It is pushed once, in the second pass, and
        // popped once after the loop.
        if (pass == 1) canvas.push_clip(sidebar_viewport());
        for (const HitRegion& region : hit_regions_) {
            // True when the region belongs to the other pass: the first takes just the compose
            // button, the second all the rest.
            if ((region.target == HitTarget::ComposeButton) != (pass == 0)) continue;
            const QRectF& rect = region.rect;
            switch (region.target) {
                case HitTarget::ComposeButton: {
                    canvas.fill_rounded_rect(
                        rect, 10, hovered(rect) ? theme.accent.lighter(112) : theme.accent);
                    const qreal w = 16 + 8 + r.measure("Compose", 14, QFont::DemiBold).width();
                    const qreal x = rect.center().x() - w / 2;
                    canvas.icon(QRectF(x, rect.center().y() - 8, 16, 16), "compose",
                                theme.accent_text);
                    r.draw(canvas, QPointF(x + 24, text_top(r, rect, 14, QFont::DemiBold)),
                           "Compose", 14, QFont::DemiBold, theme.accent_text);
                    break;
                }
                case HitTarget::AccountRow: {
                    const AccountRecord& account = state_->accounts[region.index];
                    // Compared by address, so two accounts with the same name or settings would
                    // still be told apart.
                    const bool is_active = active == &account;
                    if (is_active || hovered(rect))
                        canvas.fill_rounded_rect(
                            rect, 9, is_active ? theme.hover : lift(theme, theme.sidebar, 0.35));
                    // Measured from the row's left edge, the toggle's chevron takes 2 to 14, the
                    // avatar 23 to 49 and the text starts at 59. The toggle's region starts at the
                    // same edge as the row, so moving one means moving the others.
                    const QPointF centre(rect.left() + 36, rect.top() + 22);
                    draw_avatar(
                        canvas, theme, state_->images,
                        MailAddress::make(account.config.display_name, account.config.email),
                        centre.x(), centre.y(), 13, account.avatar_seed);
                    const qreal text_x = centre.x() + 13 + 10;
                    // Leaves out the 30 pixel settings button at the right and the margins round
                    // it, so that a long name or address is shortened before it reaches the
                    // button.
                    const qreal room = rect.right() - 14 - 30 - 6 - text_x;
                    const QString name =
                        elide(r, account_label(account), 13, QFont::DemiBold, room);
                    const QString email = elide(r, account.config.email, 10.5, QFont::Normal, room);
                    const qreal name_h = r.line_height(13, QFont::DemiBold);
                    // Without an address its line takes no height, so the name alone is centred in
                    // the row.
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
                    if (hovered(rect))
                        canvas.fill_rounded_rect(rect, 8, lift(theme, theme.hover, 0.5));
                    canvas.icon(rect.adjusted(7, 7, -7, -7), "settings",
                                hovered(rect) ? theme.text : theme.text_muted);
                    break;
                case HitTarget::FolderRow: {
                    // The role comes back out of the detail byte, where build_sidebar_regions put
                    // it.
                    const FolderRole role = FolderRole(region.detail);
                    // The account is checked as well as the role, since the same role appears
                    // under more than one account and just one of those rows is open.
                    const bool shown =
                        active == &state_->accounts[region.index] && state_->folder == role;
                    if (shown)
                        canvas.fill_rounded_rect(rect, 9, theme.selected);
                    else if (hovered(rect))
                        canvas.fill_rounded_rect(rect, 9, lift(theme, theme.sidebar, 0.35));
                    const QColor ink = shown ? theme.text : theme.text_muted;
                    canvas.icon(QRectF(rect.left() + 12, rect.center().y() - 8, 16, 16),
                                folder_icon(role), shown ? theme.accent.lighter(130) : ink);
                    // Each account's row counts its own messages.
                    const QString owner = account_key(state_->accounts[region.index].config.email);
                    // The pill is drawn before the name because its left edge decides how much of
                    // the name fits.
                    const qreal right =
                        draw_unread_pill(canvas, theme, r, rect,
                                         sidebar_unread(*state_, owner, role, region.index), shown);
                    const qreal x = rect.left() + 38;
                    r.draw(canvas, QPointF(x, text_top(r, rect, 13, QFont::Medium)),
                           elide(r, folder_display_name(role), 13, QFont::Medium, right - x), 13,
                           QFont::Medium, shown ? theme.text : theme.text_muted);
                    break;
                }
                case HitTarget::ServerFolderRow:
                    draw_server_folder_row(canvas, theme, region);
                    break;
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
    canvas.pop_clip();
    draw_sidebar_scroll_bar(canvas, theme);
}

void Pane::draw_server_folder_row(host::Canvas& canvas, const host::Theme& theme,
                                  const HitRegion& region) {
    // A row whose account is no longer in the list is left out; the address taken below needs a
    // valid index.
    if (region.index >= state_->accounts.size()) return;
    const host::TextRenderer r(theme.type);
    const QRectF& rect = region.rect;
    const bool openable = region.selectable;
    // Role folders are matched by role alone, but server folders all share the role Other, so the
    // mailbox name has to match too.
    const bool shown = state_->active() == &state_->accounts[region.index] &&
                       state_->folder == FolderRole::Other && state_->folder_name == region.mailbox;
    // The row's shape starts where its level does, so the nesting reads at
    // a glance in the highlight too.
    const qreal indent = kServerFolderIndent * region.detail;
    // At 16 pixels a level, depth 3 moves the shape in by 48. In a row 200 wide, depth 10 would
    // ask for 160 and is held to 100, so a deeply nested folder keeps at least half the row. Just
    // the drawing moves: the region, and so hovering and clicking, still covers the full row.
    const QRectF shape = rect.adjusted(std::min(indent, rect.width() / 2), 0, 0, 0);
    if (shown)
        canvas.fill_rounded_rect(shape, 9, theme.selected);
    else if (openable && hovered(rect))
        canvas.fill_rounded_rect(shape, 9, lift(theme, theme.sidebar, 0.35));
    // Three shades: full for the open folder, muted for one that can be opened, and faint for one
    // that merely holds others in the tree or otherwise cannot be selected.
    const QColor ink = shown ? theme.text : openable ? theme.text_muted : theme.text_faint;
    canvas.icon(QRectF(shape.left() + 12, rect.center().y() - 8, 16, 16), "folder",
                shown ? theme.accent.lighter(130) : ink);
    // A folder that cannot be opened has no count looked up, and an unknown count is drawn like
    // zero, without a pill.
    const auto unread =
        openable ? server_folder_unread(*state_, region.index, region.mailbox, region.listed_unread)
                 : std::nullopt;
    const qreal right = draw_unread_pill(canvas, theme, r, rect, unread.value_or(0), shown);
    const qreal x = shape.left() + 38;
    // A deep indent and a wide pill can together use up the whole row, so the room for the label
    // is kept from going below zero.
    r.draw(canvas, QPointF(x, text_top(r, rect, 13, QFont::Medium)),
           elide(r, region.label, 13, QFont::Medium, std::max(qreal(0), right - x)), 13,
           QFont::Medium, ink);
}

// A thin bar at the sidebar's right edge while its folders do not all fit.
void Pane::draw_sidebar_scroll_bar(host::Canvas& canvas, const host::Theme& theme) {
    const QRectF view = sidebar_viewport();
    // The content begins 10 below the viewport's top, the same point build_sidebar_regions
    // measures sidebar_content_h_ from. Were the two to differ, the bar would show at the wrong
    // time or stop short of the end.
    const qreal start = view.top() + 10;
    const qreal room = view.bottom() - start;
    // The half pixel of slack stops rounding from showing a bar when everything fits. It also
    // means most, below, is above zero by the time it divides.
    if (room <= 0 || sidebar_content_h_ <= room + 0.5) return;
    const qreal track = view.height() - 8;
    // With 600 of room and 1200 of content, a viewport 610 high gives a track of 602 and a bar of
    // 301. Scrolled by 300 of the possible 600, the bar sits halfway along its travel, 150.5 below
    // the track's top. The minimum of 28 keeps it visible when there are very many folders.
    const qreal h = std::max(qreal(28), track * room / sidebar_content_h_);
    const qreal most = sidebar_content_h_ - room;
    const qreal top = view.top() + 4 + (track - h) * std::min(qreal(1), sidebar_scroll_ / most);
    canvas.fill_rounded_rect(QRectF(view.right() - 7, top, 4, h), 2,
                             with_alpha(theme.text_muted, 0.4));
}

}  // namespace mail
