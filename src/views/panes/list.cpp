// The message list: header, search field or bulk bar, rows and empty states.
#include <algorithm>
#include <cmath>

#include "host/ui/text.h"
#include "host/ui/widgets/button.h"
#include "host/ui/widgets/empty_state.h"
#include "host/ui/widgets/text_input.h"
#include "views/draw.h"
#include "views/panes/pane.h"

namespace mail {

namespace {

// Null when the current layout has no such control. The pointer goes into the vector and is good
// only until the regions are rebuilt.
const HitRegion* find_region(const std::vector<HitRegion>& regions, HitTarget target) {
    for (const HitRegion& region : regions)
        if (region.target == target) return &region;
    return nullptr;
}

// Takes the whole body, not just its first line: simplified() trims it and folds each run of white
// space, line breaks included, into one space. "Hi,\n\n  see you" becomes "Hi, see you", which the
// caller then cuts to the width.
QString first_line(const QString& body) {
    QString text = body.simplified();
    return text;
}

}  // namespace

// Brings layout and search state up to date before painting anything, because the header takes the
// places of its controls from the hit regions. The background comes next, then the header, then
// the rows under a clip, and the empty state last.
void Pane::draw_list(host::Canvas& canvas, const host::Theme& theme) {
    const host::TextRenderer r(theme.type);
    // Measuring needs a text renderer, so it waits for a draw that finds no metrics; the hit
    // regions are then laid out again to match.
    if (!row_metrics_) {
        row_metrics_ = RowMetrics::measure(r, text_scale_);
        rebuild_hit_regions();
    }
    // The search field gives way so that the title and its count fit beside it.
    if (const qreal room = list_title_room(r); room != list_title_room_) {
        // Stored so that the regions are rebuilt only when the room differs from the last frame's,
        // as when the count grows from 9 to 10, and not on every draw.
        list_title_room_ = room;
        rebuild_hit_regions();
    }
    // A one-time request, cleared as it is taken; left set, it would pull the focus back to the
    // field on each frame.
    if (state_->focus_search) {
        state_->focus_search = false;
        state_->search_focused = true;
        search_input_->set_focused(true);
    }
    // The state's query wins over the widget's text. The comparison skips the call while both
    // agree.
    if (search_input_->text() != state_->search_query)
        search_input_->set_text(state_->search_query);

    canvas.fill_rect(bounds_, theme.surface);
    // With whole-number bounds, half a pixel inwards puts the line on the last pixel column
    // instead of across two.
    canvas.line(QPointF(bounds_.right() - 0.5, bounds_.top()),
                QPointF(bounds_.right() - 0.5, bounds_.bottom()), theme.border, 1);
    draw_list_header(canvas, theme);
    if (offline_notice_shown()) draw_offline_notice(canvas, theme);
    // Only the rows in view are drawn, clipped below the header they scroll under.
    const QRectF area = list_row_area();
    const qreal row_h = row_metrics().row_h;
    const auto& entries = state_->listing();
    canvas.push_clip(area);
    // With rows 72 high and a scroll of 150, floor(150 / 72) is 2, and row 2 starts at 144 - 150 =
    // 6 above the area, where the clip cuts it. The max keeps a negative scroll from being
    // converted to an unsigned index.
    const std::size_t first = std::size_t(std::max(qreal(0), std::floor(scroll_ / row_h)));
    for (std::size_t i = first; i < entries.size(); ++i) {
        const qreal top = area.top() + qreal(i) * row_h - scroll_;
        if (top >= area.bottom()) break;
        // An entry without a message leaves its slot blank: the tops come from the index, so the
        // rows after it do not move up.
        if (const MailMessage* message = state_->listed_message(i))
            draw_row(canvas, theme, QRectF(bounds_.left(), top, bounds_.width(), row_h), *message,
                     entries[i].count);
    }
    // Takes the slot after the last entry and scrolls with the rows, so it uses the same formula
    // with entries.size() as its index.
    if (server_row_shown()) {
        const qreal top = area.top() + qreal(entries.size()) * row_h - scroll_;
        if (top < area.bottom())
            draw_server_search_row(canvas, theme,
                                   QRectF(bounds_.left(), top, bounds_.width(), row_h));
    }
    // Drawn after the rows so that it lies on top of them, and still inside their clip.
    draw_list_scroll_bar(canvas, theme);
    canvas.pop_clip();
    if (entries.empty()) draw_list_empty(canvas, theme);
}

void Pane::draw_list_scroll_bar(host::Canvas& canvas, const host::Theme& theme) {
    const auto track = list_scroll_track();
    const auto thumb = list_scroll_thumb();
    // Without a track or a thumb there is no bar to draw.
    if (!track || !thumb) return;
    // A slim thumb that widens while it is pointed at or dragged, as the
    // desktop's overlay scroll bars do.
    const bool active = thumb_grip_.has_value() || hovered(*track);
    // The right edge stays 2 inside the track at both widths, so the thumb grows to the left. A
    // held grip counts as active, which keeps it wide when a drag strays off the track.
    const qreal width = active ? 8 : 5;
    const QRectF shape(track->right() - 2 - width, thumb->top(), width, thumb->height());
    if (active)
        canvas.fill_rounded_rect(QRectF(shape.left(), track->top(), width, track->height()),
                                 width / 2, with_alpha(theme.text_faint, 0.12));
    canvas.fill_rounded_rect(shape, width / 2,
                             with_alpha(theme.text_muted, thumb_grip_ ? 0.75
                                                          : active    ? 0.6
                                                                      : 0.4));
}

// Title and count switch together on bulk mode, so the number beside "Selected" is the size of the
// selection. Both list_title_room and draw_list_header read them through these two methods, so
// what is measured is what gets drawn.
QString Pane::list_title() const {
    return state_->bulk_mode ? QString("Selected") : state_->folder_title();
}

std::size_t Pane::list_count() const {
    return state_->bulk_mode ? state_->bulk_selection.size() : state_->folder_total(state_->folder);
}

// Must use the sizes, weight and gaps of draw_list_header: the title, 8, the count, then the 10
// kept free before the search field. A title 60 wide with a count 14 wide needs 60 + 8 + 14 + 10 =
// 92.
qreal Pane::list_title_room(const host::TextRenderer& r) const {
    return r.measure(list_title(), 19, QFont::Bold).width() + 8 +
           r.measure(QString::number(list_count()), 12).width() + 10;
}

// Paints the controls where the hit regions lie instead of working out places of its own, so
// picture and click area agree. A control without a region is left out, and the title takes its
// bounds from those that exist.
void Pane::draw_list_header(host::Canvas& canvas, const host::Theme& theme) {
    const host::TextRenderer r(theme.type);
    const RowMetrics m = row_metrics();
    const qreal s = clamped_scale();
    const HitRegion* toggle = find_region(hit_regions_, HitTarget::BulkToggle);
    const HitRegion* search = find_region(hit_regions_, HitTarget::SearchField);
    const HitRegion* refresh = find_region(hit_regions_, HitTarget::Refresh);

    // Bulk toggle: a check box that reads as "selecting" while bulk mode is on.
    if (toggle) {
        const QRectF box = toggle->rect;
        canvas.fill_rounded_rect(box, 8 * s,
                                 lift(theme, theme.surface, hovered(box) ? 0.72 : 0.35));
        canvas.stroke_rounded_rect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8 * s, theme.border, 1);
        // A square of side 14 centred on the box by shifting it back half its side, 7, both scaled
        // alike.
        const QRectF mark =
            QRectF(0, 0, 14 * s, 14 * s).translated(box.center() - QPointF(7 * s, 7 * s));
        if (state_->bulk_mode) {
            canvas.fill_rounded_rect(mark, 3.5 * s, theme.accent);
            canvas.icon(mark.adjusted(2 * s, 2 * s, -2 * s, -2 * s), "check", theme.accent_text);
        } else {
            canvas.stroke_rounded_rect(mark, 3.5 * s, theme.text_muted, 1.5);
        }
    }

    // Title and count, between the toggle and the search field.
    const qreal title_x = (toggle ? toggle->rect.right() : bounds_.left() + title_inset()) + 10;
    // The title may run up to 10 before its right-hand neighbour: the refresh button in bulk mode,
    // when no search field is drawn, and otherwise the search field. If that region is missing, 16
    // from the pane's edge is the limit.
    const qreal limit = state_->bulk_mode
                            ? (refresh ? refresh->rect.left() - 10 : bounds_.right() - 16)
                            : (search ? search->rect.left() - 10 : bounds_.right() - 16);
    const QString title = list_title();
    const qreal centre_y = bounds_.top() + 12 + m.search_h / 2;
    const QString shown = elide(r, title, 19, QFont::Bold, limit - title_x);
    const qreal title_w =
        r.draw(canvas, QPointF(title_x, centre_y - r.line_height(19, QFont::Bold) / 2), shown, 19,
               QFont::Bold, theme.text);
    const QString count_text = QString::number(list_count());
    const qreal count_x = title_x + title_w + 8;
    // The count appears only beside an unshortened title and only if it fits whole, since a cut
    // number would read as a different one. A title 60 wide starting at 50 puts the count at 118;
    // 14 wide, it needs a limit of at least 132.
    if (shown == title && count_x + r.measure(count_text, 12).width() <= limit)
        r.draw(canvas, QPointF(count_x, centre_y - r.line_height(12) / 2 + 1), count_text, 12,
               QFont::Normal, theme.text_faint);

    if (refresh) {
        host::ButtonLook look;
        look.icon = "refresh";
        look.kind = host::ButtonKind::Ghost;
        look.hovered = hovered(refresh->rect);
        look.radius = 9 * s;
        host::Button::paint(canvas, theme, refresh->rect, look);
    }
    if (state_->bulk_mode)
        draw_bulk_bar(canvas, theme);
    else if (search)
        draw_search_field(canvas, theme, search->rect);
    // In bulk mode the line drops by the 140 (scaled) that the bulk bar takes. draw_list_empty
    // adds the same amount, so change both together.
    const qreal line_y = bounds_.top() + m.header_h - 0.5 + (state_->bulk_mode ? 140 * s : 0);
    canvas.line(QPointF(bounds_.left(), line_y), QPointF(bounds_.right(), line_y), theme.border, 1);
}

// Shows either a painted placeholder or the real input widget, inside a frame whose colour and
// width tell focus first and hover second.
void Pane::draw_search_field(host::Canvas& canvas, const host::Theme& theme, const QRectF& rect) {
    const host::TextRenderer r(theme.type);
    const qreal s = clamped_scale();
    canvas.fill_rounded_rect(rect, 9 * s, theme.window);
    canvas.stroke_rounded_rect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 9 * s,
                               state_->search_focused ? theme.focus_ring
                               : hovered(rect)        ? lift(theme, theme.border, 0.5)
                                                      : theme.border,
                               state_->search_focused ? 1.5 : 1);
    const qreal icon = 14;
    canvas.icon(QRectF(rect.left() + 10, rect.center().y() - icon / 2, icon, icon), "search",
                theme.text_faint);
    const bool clear = !state_->search_query.isEmpty();
    // The text starts 30 in, past the icon, and leaves 26 for the clear button or 8 without it. A
    // field 200 wide gives the text 144 with a query and 162 when empty.
    const QRectF text_area(rect.left() + 30, rect.top(), rect.width() - 30 - (clear ? 26 : 8),
                           rect.height());
    // A focused field goes to the widget even while empty, so the placeholder gives way as soon as
    // typing can start.
    if (state_->search_query.isEmpty() && !state_->search_focused) {
        r.draw(canvas, QPointF(text_area.left(), rect.center().y() - r.line_height(13) / 2),
               elide(r, "Search", 13, QFont::Normal, text_area.width()), 13, QFont::Normal,
               theme.text_faint);
    } else {
        search_input_->set_text_size(13);
        // The field's place can change between frames, so the widget is laid out again before it
        // draws. The clip keeps a long query off the icon and the clear button.
        search_input_->apply_layout(text_area);
        canvas.push_clip(text_area);
        search_input_->draw(canvas, theme);
        canvas.pop_clip();
    }
    if (clear) {
        // The same 26 that the text area left free; the cross sits 2 left of its middle.
        const QRectF button(rect.right() - 26, rect.top(), 26, rect.height());
        canvas.icon(QRectF(button.center().x() - 6 - 2, button.center().y() - 6, 12, 12), "close",
                    hovered(button) ? theme.text : theme.text_muted);
    }
}

// Walks the hit regions and paints a button for each one that belongs to bulk mode, passing over
// the header's other controls. With no such regions it paints nothing.
void Pane::draw_bulk_bar(host::Canvas& canvas, const host::Theme& theme) {
    const host::TextRenderer r(theme.type);
    const qreal s = clamped_scale();
    for (const HitRegion& region : hit_regions_) {
        QString label, icon;
        QColor ink = theme.text;
        if (region.target == HitTarget::SelectAll) {
            label = "Select all";
            icon = "check";
        } else if (region.target == HitTarget::BulkAction) {
            // The detail number is the only thing that tells the actions apart, so these cases
            // must match the numbers given when the regions are built. Any value other than 0 to 3
            // reads "Mark unread".
            switch (region.detail) {
                case 0:
                    label = "Archive";
                    icon = "archive";
                    break;
                case 1:
                    label = "Move to Trash";
                    icon = "trash";
                    ink = theme.danger;
                    break;
                case 2:
                    label = "Delete permanently";
                    icon = "trash";
                    ink = theme.danger;
                    break;
                case 3:
                    label = "Mark read";
                    icon = "mail";
                    break;
                default:
                    label = "Mark unread";
                    icon = "mail";
                    break;
            }
        } else {
            continue;
        }
        const QRectF& rect = region.rect;
        canvas.fill_rounded_rect(rect, 8 * s,
                                 lift(theme, theme.surface, hovered(rect) ? 0.72 : 0.35));
        const qreal icon_size = 14;
        const qreal text_w = r.measure(label, 11.5, QFont::Medium).width();
        // Icon, gap and label are centred as one block, capped to leave 8 free on each side. A
        // label 100 wide wants 14 + 7 + 100 = 121; in a button 110 wide it gets 94, so the label
        // is shortened to 73.
        const qreal w = std::min(icon_size + 7 + text_w, rect.width() - 16);
        const qreal x = rect.center().x() - w / 2;
        canvas.icon(QRectF(x, rect.center().y() - icon_size / 2, icon_size, icon_size), icon, ink);
        r.draw(
            canvas,
            QPointF(x + icon_size + 7, rect.center().y() - r.line_height(11.5, QFont::Medium) / 2),
            elide(r, label, 11.5, QFont::Medium, w - icon_size - 7), 11.5, QFont::Medium, ink);
    }
}

// Paints in layers: the swipe's backdrop at the row's fixed place, then the row itself shifted by
// the swipe distance. Everything between push_offset and pop_offset moves with the finger, so the
// two must stay paired.
void Pane::draw_row(host::Canvas& canvas, const host::Theme& theme, const QRectF& rect,
                    const MailMessage& row_message, std::size_t count) {
    const MailMessage* message = &row_message;
    const host::TextRenderer r(theme.type);
    const RowMetrics m = row_metrics();
    const qreal y = rect.top();
    // Only the row being swiped gets a distance; the others stay at 0.
    const qreal dx = swipe_ && swipe_->message == message->id ? swipe_->distance : 0;
    if (std::abs(dx) > 1) {
        // A swipe to the left uncovers the right end, so Archive is written there; a swipe to the
        // right uncovers Delete at the left end.
        const bool archive = dx < 0;
        canvas.fill_rect(rect, archive ? theme.success.darker(160) : theme.danger.darker(150));
        const qreal x = archive ? rect.right() - 90 : rect.left() + 18;
        canvas.icon(QRectF(x, y + 20, 18, 18), archive ? "archive" : "trash", theme.text);
        r.draw(canvas, QPointF(x + 24, y + 22), archive ? "Archive" : "Delete", 12, QFont::DemiBold,
               theme.text);
    }
    canvas.push_offset(QPointF(dx, 0));
    const bool selected =
        state_->bulk_mode && std::find(state_->bulk_selection.begin(), state_->bulk_selection.end(),
                                       message->id) != state_->bulk_selection.end();
    // A narrow window marks no row as open, and in bulk mode the highlight is left to the
    // selection.
    const bool open =
        !state_->narrow && !state_->bulk_mode && state_->reader_message == message->id;
    // The row has no background of its own at rest, so without this fill the backdrop would show
    // through its text.
    if (std::abs(dx) > 1) canvas.fill_rect(rect, theme.surface);
    // Selected comes before open, and open before hover. Hover is also dropped during any swipe,
    // not just on the row being swiped.
    if (selected || open) {
        canvas.fill_rect(rect, selected ? theme.selected : lift(theme, theme.selected, 0.15));
        canvas.fill_rect(QRectF(rect.left(), y, 3, rect.height()), theme.accent);
    } else if (hovered(rect) && !swipe_) {
        canvas.fill_rect(rect, lift(theme, theme.surface, 0.35));
    }
    canvas.line(QPointF(rect.left() + 14, rect.bottom() - 0.5),
                QPointF(rect.right(), rect.bottom() - 0.5), theme.border, 1);

    const qreal marker_x = rect.left() + 10;
    const QPointF avatar_c(rect.left() + 20 + m.avatar_r, y + m.avatar_cy);
    // The check mark and the unread dot share one place, and the check wins. A selected unread
    // message is still told by its bold sender.
    if (selected) {
        canvas.fill_circle(QPointF(marker_x, avatar_c.y()), 6, theme.accent);
        canvas.icon(QRectF(marker_x - 4.5, avatar_c.y() - 4.5, 9, 9), "check", theme.accent_text);
    } else if (!message->read) {
        canvas.fill_circle(QPointF(marker_x, avatar_c.y()), 3.5, theme.accent);
    }
    draw_avatar(canvas, theme, state_->images, message->from, avatar_c.x(), avatar_c.y(),
                m.avatar_r, 0);

    const qreal text_x = avatar_c.x() + m.avatar_r + 12;
    const qreal right = rect.right() - 14;
    const QString date = list_date(std::int64_t(state_->now_minutes), message->date);
    // The date is measured first because the sender gets what it leaves. With the text from 72 to
    // 306 and a date 40 wide, the sender has 306 - 40 - 10 - 72 = 184.
    const qreal date_w = r.measure(date, 11.5).width();
    const qreal sender_baseline_top = y + m.pad;
    r.draw(canvas,
           QPointF(right - date_w, sender_baseline_top + (m.sender_h - r.line_height(11.5)) / 2),
           date, 11.5, QFont::Normal, message->read ? theme.text_faint : theme.accent.lighter(130));
    // The same rule as sender_display_name: a name of blanks only falls back to the address.
    const QString sender = message->from.name && !message->from.name->trimmed().isEmpty()
                               ? *message->from.name
                               : message->from.email;
    const QFont::Weight sender_weight = message->read ? QFont::Normal : QFont::Bold;
    r.draw(canvas, QPointF(text_x, sender_baseline_top),
           elide(r, sender, 13.5, sender_weight, right - date_w - 10 - text_x), 13.5, sender_weight,
           message->read ? theme.text_muted : theme.text);

    // Subject, with the conversation's size after it.
    const QString count_text = count >= 2 ? QString::number(count) : QString();
    const qreal pill_w =
        count_text.isEmpty() ? 0 : r.measure(count_text, 10.5, QFont::DemiBold).width() + 12;
    // A lone message has no pill and its subject keeps the full width. A count 6 wide makes a pill
    // of 18, and with the gap of 6 the subject gives up 24.
    const qreal subject_room = right - text_x - (pill_w > 0 ? pill_w + 6 : 0);
    const QString subject =
        message->subject.trimmed().isEmpty() ? QString("(no subject)") : message->subject;
    const QFont::Weight subject_weight = message->read ? QFont::Normal : QFont::Medium;
    // The width that was really drawn is kept, so the pill follows the end of the shortened
    // subject and not its full length.
    const qreal subject_w = r.draw(canvas, QPointF(text_x, y + m.subject_top),
                                   elide(r, subject, 12.5, subject_weight, subject_room), 12.5,
                                   subject_weight, message->read ? theme.text_muted : theme.text);
    if (pill_w > 0) {
        // At least 16 high, more if the font's line needs it; a radius of half the height rounds
        // the ends fully.
        const qreal h = std::max(qreal(16), r.line_height(10.5, QFont::DemiBold));
        const QRectF pill(text_x + subject_w + 6, y + m.subject_top + (m.subject_h - h) / 2, pill_w,
                          h);
        canvas.fill_rounded_rect(pill, h / 2, theme.hover);
        r.draw(
            canvas,
            QPointF(pill.left() + 6, pill.center().y() - r.line_height(10.5, QFont::DemiBold) / 2),
            count_text, 10.5, QFont::DemiBold, theme.text_muted);
    }

    // Snippet, leaving room for the star and the paperclip.
    const bool clip = !message->attachments.empty();
    const qreal star_left = rect.right() - 42;
    // The paperclip covers 18 to 4 before the star, so stopping the snippet 22 before it leaves 4
    // on either side of the clip. Without attachments only the gap of 4 remains.
    const qreal snippet_room = star_left - (clip ? 22 : 4) - text_x;
    r.draw(canvas, QPointF(text_x, y + m.snippet_top),
           elide(r, first_line(message->body), 11.5, QFont::Normal, snippet_room), 11.5,
           QFont::Normal, theme.text_faint);
    const QRectF star(star_left, y + m.star_cy - 12, 24, 24);
    if (hovered(star) && !swipe_) canvas.fill_rounded_rect(star, 6, theme.hover);
    canvas.icon(star.adjusted(4, 4, -4, -4), message->starred ? "star-filled" : "star",
                message->starred ? theme.warning : (hovered(star) ? theme.text : theme.text_faint));
    if (clip)
        canvas.icon(QRectF(star_left - 18, y + m.star_cy - 7, 14, 14), "paperclip",
                    theme.text_faint);
    canvas.pop_offset();
}

// Picks one message by the first case that holds, from the widest cause to the narrowest: offline,
// nothing held in the whole mailbox, nothing in this folder, nothing found. Another order would
// blame the folder or the search for a mailbox that holds no mail at all.
void Pane::draw_list_empty(host::Canvas& canvas, const host::Theme& theme) {
    QString icon, title, text;
    if (offline_empty_texts(icon, title, text)) {
        // Said in place of any other empty state: an empty list offline is
        // not proof that the folder is empty.
    } else if (state_->mailbox.messages.empty()) {
        // An empty mailbox has two causes, and only the one without accounts asks the person to
        // add one.
        if (state_->accounts.empty()) {
            icon = "mail";
            title = "Connect your email";
            text = "Use Add account in the sidebar to start sending and receiving messages.";
        } else {
            icon = "inbox";
            title = "Your inbox is ready";
            text = "New messages will appear here after the next sync.";
        }
    } else if (state_->search_query.trimmed().isEmpty()) {
        // The query is trimmed for this test, so one of blanks only counts as no search.
        icon = "folder";
        title = "No messages in this folder";
        text = "Messages moved here will appear in this list.";
    } else {
        icon = "search";
        title = "No matching messages";
        text = "Try another sender, subject, or keyword.";
    }
    const RowMetrics m = row_metrics();
    // Starts below the header, and below the bulk bar too when it is shown.
    const qreal top = bounds_.top() + m.header_h + (state_->bulk_mode ? 140 * clamped_scale() : 0);
    const QRectF area(bounds_.left() + 16, top, bounds_.width() - 32, bounds_.bottom() - top);
    // A pane too small for the margins or the header leaves no area to lay the widget out in.
    if (area.width() <= 0 || area.height() <= 0) return;
    // One widget serves all the cases, so its content, scale and place are set again before each
    // draw.
    empty_state_->set_content(icon, title, text);
    empty_state_->set_text_scale(1);
    empty_state_->apply_layout(area);
    empty_state_->draw(canvas, theme);
}

}  // namespace mail
