// Where each clickable part of a pane lies, and what its tooltip says.
#include <algorithm>
#include <cmath>

#include "host/ui/web/web_view.h"
#include "views/panes/conversation.h"
#include "views/panes/pane.h"

namespace mail {

namespace {

// Turns a pane's current state into a flat list of rectangles, each tagged with a target, and
// turns a point back into tooltip text by way of that list. A rebuild clears the list and runs the
// one builder for the pane's kind; the sidebar and list builders also settle their scroll offsets
// on the way, because the place of their rows depends on them. Where rectangles overlap, the one
// pushed later wins the lookup, so a row goes in before the small controls lying on it. The scroll
// geometry, the row regions and the scroll bar all start from the same row area, and the tooltip
// methods rebuild before they look anything up.
HitRegion region(const QRectF& rect, HitTarget target, std::uint8_t detail = 0,
                 std::uint64_t index = 0) {
    HitRegion out;
    out.rect = rect;
    out.target = target;
    out.detail = detail;
    out.index = index;
    return out;
}

QRectF span(qreal x0, qreal y0, qreal x1, qreal y1) {
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

}  // namespace

// The builders only append, so the old regions have to go first. This is more than a refresh of
// rectangles: it can change sidebar_scroll_ or scroll_, bring a newly opened folder or message
// into view, and update the fields that remember what was last revealed.
void Pane::rebuild_hit_regions() {
    hit_regions_.clear();
    switch (kind_) {
        case PaneKind::Sidebar:
            build_sidebar_regions();
            break;
        case PaneKind::List:
            build_list_regions();
            break;
        case PaneKind::Reader:
            build_reader_regions();
            break;
    }
}

// The offsets repeat the compose button's place: 8 below the shell button, 32 high, then a 12
// pixel gap. They must change together with the compose rectangle in build_sidebar_regions. In a
// window too short for any of it the height becomes zero, not negative.
QRectF Pane::sidebar_viewport() const {
    const qreal top = shell_button().bottom() + 8 + 32 + 12;
    return span(bounds_.left(), top, bounds_.right(), std::max(top, bounds_.bottom()));
}

void Pane::build_sidebar_regions() {
    const qreal x0 = bounds_.left(), x1 = bounds_.right();
    const QRectF compose =
        span(x0 + 12, shell_button().bottom() + 8, x1 - 12, shell_button().bottom() + 8 + 32);
    hit_regions_.push_back(region(compose, HitTarget::ComposeButton));
    // Many accounts or folders scroll below the compose button; what is
    // scrolled wholly out of view has no region.
    const QRectF view = sidebar_viewport();
    // The first account starts 54 below the compose button's top, which is 10 below the viewport's
    // top. The scroll bar in the sidebar's drawing code counts from the same point, so the two
    // offsets belong together.
    const qreal start = compose.top() + 54;
    auto add = [&](HitRegion r) {
        if (r.rect.bottom() > view.top() && r.rect.top() < view.bottom())
            hit_regions_.push_back(std::move(r));
    };
    // Where the open folder's row is, as if nothing were scrolled.
    std::optional<std::pair<qreal, qreal>> open_row;
    const std::size_t active = state_->active_account;
    // Adding the offset back undoes the scroll, so the position is the same in either layout pass.
    // It is noted apart from add, because the open folder's row is most in need of revealing when
    // it is out of view and has no region.
    auto note_open = [&](std::size_t account, bool open, qreal top, qreal bottom, qreal offset) {
        if (account == active && open) open_row = {top + offset, bottom + offset};
    };
    // Each open account's server folders, worked out once for both layouts.
    std::vector<std::vector<ServerFolderRow>> folder_rows(state_->accounts.size());
    // Collapsed accounts keep an empty list here, which the layout never reads because it skips
    // their folders.
    for (std::size_t i = 0; i < state_->accounts.size(); ++i)
        if (!state_->accounts[i].collapsed) folder_rows[i] = server_folder_rows(*state_, i);
    // Places everything below the compose button for one scroll offset and returns how many
    // regions there were before it, so that the caller can drop this layout and run another.
    auto lay_out = [&](qreal offset) {
        const std::size_t kept = hit_regions_.size();
        qreal y = start - offset;
        for (std::size_t i = 0; i < state_->accounts.size(); ++i) {
            add(region(span(x0 + 8, y, x1 - 8, y + 44), HitTarget::AccountRow, 0, i));
            // The toggle and the settings button lie on top of the account row, so they are pushed
            // after it to win the lookup there.
            add(region(span(x0 + 8, y, x0 + 36, y + 44), HitTarget::AccountToggle, 0, i));
            add(region(QRectF(x1 - 14 - 30, y + 22 - 15, 30, 30), HitTarget::AccountSettings, 0,
                       i));
            if (state_->accounts[i].collapsed) {
                y += 44 + 16;
                continue;
            }
            // Folder rows begin 6 below the 44 pixel account row. A folder row's detail holds its
            // role, while a server folder row's detail holds its depth in the path, so the meaning
            // of detail depends on the target.
            qreal row = y + 50;
            for (FolderRole role : sidebar_folders(*state_, i)) {
                add(region(span(x0 + 14, row, x1 - 10, row + 36), HitTarget::FolderRow,
                           std::uint8_t(role), i));
                note_open(i, role == state_->folder, row, row + 36, offset);
                row += 36;
            }
            for (const ServerFolderRow& folder : folder_rows[i]) {
                // The detail field is one byte, so a depth above 255 is held at 255 instead of
                // wrapping round to a small indent.
                HitRegion r =
                    region(span(x0 + 14, row, x1 - 10, row + 32), HitTarget::ServerFolderRow,
                           std::uint8_t(std::min<std::size_t>(folder.depth, 255)), i);
                r.mailbox = folder.mailbox;
                r.label = folder.label;
                r.selectable = folder.selectable;
                r.listed_unread = folder.listed_unread;
                add(std::move(r));
                note_open(
                    i, state_->folder == FolderRole::Other && folder.mailbox == state_->folder_name,
                    row, row + 32, offset);
                row += 32;
            }
            y = row + 16;
        }
        add(region(span(x0 + 8, y, x1 - 8, y + 38), HitTarget::AddAccount));
        // Since y began at start - offset, adding the offset and taking off start gives a height
        // that does not depend on the scroll. One open account with six role folders and no server
        // folders takes 50 + 6 * 36 + 16 = 282, then 38 for the last row and 8 of margin: 328.
        sidebar_content_h_ = y + 38 + 8 + offset - start;
        return kept;
    };
    const std::size_t kept = lay_out(sidebar_scroll_);
    // Fewer folders, or a taller window, leave less to scroll.
    const qreal most = std::max(qreal(0), sidebar_content_h_ - (view.bottom() - start));
    qreal wanted = std::min(sidebar_scroll_, most);
    // A folder opened since the last look is brought into view, once.
    const auto opened = std::make_tuple(active, state_->folder, state_->folder_name);
    // The account, folder and name together say which folder was last revealed, so scrolling away
    // from it afterwards is left alone. While the active account is collapsed there is no open row
    // and nothing is marked as revealed, so the reveal still happens once the account is expanded.
    if (open_row && revealed_folder_ != opened) {
        revealed_folder_ = opened;
        // With 400 pixels shown, no scroll and a row from 500 to 536, the offset becomes 536 - 400
        // + 8 = 144, which leaves 8 pixels below the row. The limits of 0 and most keep that
        // margin from scrolling past either end.
        const qreal shown = view.bottom() - start;
        if (open_row->first - start < wanted)
            wanted = std::max(qreal(0), open_row->first - start - 8);
        else if (open_row->second - start > wanted + shown)
            wanted = std::min(most, open_row->second - start - shown + 8);
    }
    // The first layout used the old offset, so its regions are now in the wrong place. Cutting the
    // list back to kept leaves the compose button and drops the rest before the second layout;
    // without that each row would be listed twice.
    if (wanted != sidebar_scroll_) {
        sidebar_scroll_ = wanted;
        hit_regions_.resize(kept);
        lay_out(sidebar_scroll_);
    }
}

// The narrowest the search field becomes to leave the header title room.
constexpr qreal kMinSearchWidth = 104;

void Pane::build_list_regions() {
    const RowMetrics m = row_metrics();
    const qreal s = clamped_scale();
    const qreal x0 = bounds_.left(), x1 = bounds_.right(), y0 = bounds_.top();
    const qreal inset = title_inset();
    const QRectF refresh(x1 - 16 - m.search_h, y0 + 12, m.search_h, m.search_h);
    hit_regions_.push_back(region(refresh, HitTarget::Refresh));
    hit_regions_.push_back(
        region(QRectF(x0 + inset * s, y0 + 12 * s, 32 * s, 32 * s), HitTarget::BulkToggle));
    if (state_->bulk_mode) {
        const qreal top = y0 + m.header_h + 6 * s;
        const qreal left = x0 + 14 * s, right = x1 - 14 * s;
        const qreal mid = (left + right) / 2;
        const qreal h = 38 * s, gap = 7 * s, half_gap = 4 * s;
        // A cell of the bulk panel, two columns wide; a negative column means the full width.
        // Three rows of 38 with two gaps of 7, after the 6 above them, come to 134 units, which
        // fit in the 140 that list_row_area sets aside in bulk mode.
        auto cell = [&](int row, int column) {
            const qreal y = top + row * (h + gap);
            if (column < 0) return span(left, y, right, y + h);
            return column == 0 ? span(left, y, mid - half_gap, y + h)
                               : span(mid + half_gap, y, right, y + h);
        };
        // Decides whether the last button moves to Trash or deletes for good. Selected messages no
        // longer in the mailbox are passed over, and a single one outside Trash settles it as a
        // move. An empty selection, or one with nothing left in the mailbox, also counts as a
        // move, so permanent deletion needs at least one message known to be in Trash.
        const bool all_trash = [&] {
            std::size_t present = 0;
            for (const MessageId& id : state_->bulk_selection) {
                const MailMessage* message = state_->mailbox.find(id);
                if (!message) continue;
                if (message->folder != FolderRole::Trash) return false;
                ++present;
            }
            return present > 0;
        }();
        hit_regions_.push_back(region(cell(0, 0), HitTarget::SelectAll));
        // The detail numbers 0 to 4 name the action: archive, trash, delete permanently, mark
        // read, mark unread. region_tooltip reads the same numbers, so the two must stay in step.
        hit_regions_.push_back(region(cell(0, 1), HitTarget::BulkAction, 0));
        hit_regions_.push_back(region(cell(1, 0), HitTarget::BulkAction, 3));
        hit_regions_.push_back(region(cell(1, 1), HitTarget::BulkAction, 4));
        hit_regions_.push_back(region(cell(2, -1), HitTarget::BulkAction, all_trash ? 2 : 1));
    } else {
        const qreal right = refresh.left() - 10;
        const qreal width = std::clamp(bounds_.width() * 0.46, qreal(140), qreal(230));
        // The title and its count come first; the field narrows for them down
        // to a width that still shows its placeholder.
        const qreal title_x = x0 + inset * s + 32 * s + 10;
        // The smaller of the two, because at a large text scale the scaled minimum can exceed the
        // wanted width. Take a right edge at 340 and a wanted width of 184: the field starts at
        // 156. A title needing room up to 200 leaves it 140 wide, and one needing 300 is held to
        // 236, so the field keeps 104 at scale 1.
        const qreal min_width = std::min(width, kMinSearchWidth * s);
        const qreal left =
            std::min(std::max({right - width, x0 + inset + 70, title_x + list_title_room_}),
                     right - min_width);
        const QRectF field = span(left, y0 + 12, right, y0 + 12 + m.search_h);
        hit_regions_.push_back(region(field, HitTarget::SearchField));
        // The clear button covers the last 26 pixels of the field and comes after it, so a click
        // there clears instead of focusing the field.
        if (!state_->search_query.isEmpty())
            hit_regions_.push_back(
                region(span(field.right() - 26, field.top(), field.right(), field.bottom()),
                       HitTarget::ClearSearch));
    }
    // This has to run before any row is placed, since it may change scroll_, from which the row
    // positions, the first row in view and the scroll bar follow.
    follow_listing();
    // Only the rows in view get regions: a folder of any size costs the same.
    const QRectF area = list_row_area();
    const auto& entries = state_->listing();
    // With rows 72 high and a scroll of 200 the first row is 2. Its top lies 56 above the area, so
    // the region made for it below is the 16 pixels still showing.
    const std::size_t first = std::size_t(std::max(qreal(0), std::floor(scroll_ / m.row_h)));
    for (std::size_t i = first; i < entries.size(); ++i) {
        const qreal top = area.top() + qreal(i) * m.row_h - scroll_;
        if (top >= area.bottom()) break;
        // The row goes first so that its star, pushed after it, wins the lookup.
        // A row scrolled half under the header answers only below it.
        const qreal shown_top = std::max(top, area.top());
        HitRegion row = region(QRectF(x0, shown_top, bounds_.width(), top + m.row_h - shown_top),
                               HitTarget::MessageRow);
        row.message = entries[i].representative;
        // For a message row, index carries the number of messages in the entry, not the row's
        // position.
        row.index = entries[i].count;
        hit_regions_.push_back(row);
        const QRectF star(x1 - 42, top + m.star_cy - 12, 24, 24);
        // A star whose top has slipped under the header gets no region at all; what still shows of
        // it answers as the row.
        if (star.top() >= area.top()) {
            HitRegion star_region = region(star, HitTarget::RowStar);
            star_region.message = entries[i].representative;
            hit_regions_.push_back(star_region);
        }
    }
    // The server search row takes the slot just after the last entry and is cut at the header like
    // a message row. The second test drops it once it has scrolled wholly above the area.
    if (server_row_shown()) {
        const qreal top = area.top() + qreal(entries.size()) * m.row_h - scroll_;
        const qreal shown_top = std::max(top, area.top());
        if (top < area.bottom() && top + m.row_h > shown_top)
            hit_regions_.push_back(
                region(QRectF(x0, shown_top, bounds_.width(), top + m.row_h - shown_top),
                       HitTarget::SearchServer));
    }
    // Pushed last so that the bar wins over the rows and the server search row it lies on.
    if (const auto track = list_scroll_track())
        hit_regions_.push_back(region(*track, HitTarget::ListScrollBar));
}

// The width of the strip along the list's right edge the scroll bar takes.
constexpr qreal kScrollTrackWidth = 10;
constexpr qreal kMinThumbLength = 36;

QRectF Pane::list_row_area() const {
    const RowMetrics m = row_metrics();
    const qreal top = bounds_.top() + m.header_h + (state_->bulk_mode ? 140 * clamped_scale() : 0) +
                      list_notice_height();
    return QRectF(bounds_.left(), top, bounds_.width(), std::max(qreal(0), bounds_.bottom() - top));
}

// The largest value scroll_ may have. It is zero when the rows all fit and for panes that are not
// lists, and a zero range is also what makes the track and thumb disappear.
qreal Pane::list_scroll_range() const {
    if (kind_ != PaneKind::List) return 0;
    const qreal content = qreal(list_row_count()) * row_metrics().row_h;
    return std::max(qreal(0), content - list_row_area().height());
}

std::optional<QRectF> Pane::list_scroll_track() const {
    if (list_scroll_range() <= 0) return std::nullopt;
    const QRectF area = list_row_area();
    return QRectF(area.right() - kScrollTrackWidth - 1, area.top() + 2, kScrollTrackWidth,
                  std::max(qreal(0), area.height() - 4));
}

std::optional<QRectF> Pane::list_scroll_thumb() const {
    const auto track = list_scroll_track();
    if (!track) return std::nullopt;
    const qreal range = list_scroll_range();
    const qreal view = list_row_area().height();
    // view + range is the height of the whole content, so the thumb takes the share of the track
    // that the view takes of the content. A view of 600 over 2400 of content has a 596 track and a
    // 149 thumb; at a scroll of 900 out of 1800 it sits 223.5 down. The minimum keeps it easy to
    // grab in a long list, and the outer limit keeps it inside a very short track.
    const qreal length = std::min(
        track->height(), std::max(kMinThumbLength, track->height() * view / (view + range)));
    const qreal travel = track->height() - length;
    // The range is above zero here, because otherwise there would be no track and the method would
    // have returned, so the division is sound.
    return QRectF(track->left(), track->top() + travel * std::clamp(scroll_ / range, 0.0, 1.0),
                  track->width(), length);
}

void Pane::scroll_list_to(qreal offset) {
    // Offsets beyond either end are accepted and held to the range. When that leaves the position
    // as it was, no new frame is asked for.
    const qreal clamped = std::clamp(offset, qreal(0), list_scroll_range());
    if (clamped == scroll_) return;
    scroll_ = clamped;
    needs_frame_ = true;
}

// A new folder or search starts at the top; a newly opened message (arrow
// keys, a click on a half-shown row, a message opened from elsewhere) is
// brought fully into view with the least scrolling. Scrolling alone never
// moves the open message, and the open message never pulls the list back
// until it changes.
void Pane::follow_listing() {
    const std::tuple<FolderRole, QByteArray, QString> shown{state_->folder, state_->folder_name,
                                                            state_->search_query};
    if (scrolled_listing_ != shown) {
        scrolled_listing_ = shown;
        scroll_ = 0;
        // Forgetting the open message makes it count as newly opened, so if it is also in the new
        // listing the step below brings it into view there. The anchor goes too, as it belongs to
        // the old listing.
        kept_in_view_.reset();
        scroll_anchor_.reset();
    }
    const qreal row_h = row_metrics().row_h;
    // When the mailbox changes, the message at the top of the view stays where it was. With rows
    // of 72 and a scroll of 200 the anchor is row 2 with offset 56; three messages arriving above
    // make it row 5, and the scroll becomes 416. A list at the very top stays there, so new mail
    // shows, and if the anchor message is gone the offset is left as it is.
    if (scroll_anchor_ && scroll_anchor_->revision != state_->mailbox.revision && scroll_ > 0) {
        if (const auto at = state_->listing_position(scroll_anchor_->message))
            scroll_ = qreal(*at) * row_h + scroll_anchor_->offset;
    }
    // With rows of 72 and a view of 600, opening row 10 at scroll 0 gives 792 - 600 = 192, just
    // enough to show its lower edge. The message is remembered even if it is not in the listing,
    // so it is not looked for again on each rebuild.
    if (state_->reader_message != kept_in_view_) {
        kept_in_view_ = state_->reader_message;
        const auto at =
            kept_in_view_ ? state_->listing_position(*kept_in_view_) : std::optional<std::size_t>();
        if (at) {
            const qreal top = qreal(*at) * row_h;
            const qreal view = list_row_area().height();
            if (top < scroll_)
                scroll_ = top;
            else if (top + row_h > scroll_ + view)
                scroll_ = top + row_h - view;
        }
    }
    // The list may have shrunk or the pane grown since the last call. The anchor is taken after
    // this, so that it describes the offset really in use.
    scroll_ = std::clamp(scroll_, qreal(0), list_scroll_range());
    const auto& entries = state_->listing();
    const auto first = std::size_t(scroll_ / row_h);
    if (first < entries.size())
        scroll_anchor_ = ScrollAnchor{entries[first].representative, scroll_ - qreal(first) * row_h,
                                      state_->mailbox.revision};
    else
        scroll_anchor_.reset();
}

bool Pane::reader_compact() const {
    return state_->narrow || bounds_.width() < 480;
}

void Pane::build_reader_regions() {
    // With no regions at all, neither a click nor a tooltip can reach a reader button while
    // nothing is open or messages are being selected in bulk.
    if (!open_message() || state_->bulk_mode) return;
    const qreal y = bounds_.top() + 12 + (text_scale_ > 1.25 ? 56 : 0);
    qreal x = bounds_.left() + (state_->narrow && state_->reader_page ? 118 : 20);
    const HitTarget targets[] = {HitTarget::ReaderReply, HitTarget::ReaderArchive,
                                 HitTarget::ReaderDelete, HitTarget::ReaderStar,
                                 HitTarget::ReaderMarkUnread};
    // Wide enough for each icon and its label at 12 px: at 104 "Mark unread"
    // did not fit and the button showed a bare envelope nobody could read, and
    // at 64 a starred message's "Starred" showed a bare star. Together with
    // their gaps they fill the 460 pixels a 480-pixel reader has for them.
    const qreal widths[] = {70, 80, 74, 84, 120};
    for (int i = 0; i < 5; ++i) {
        // Compact buttons are 38 wide, so five of them with their four gaps need 222 pixels
        // instead of 460.
        const qreal w = reader_compact() ? 38 : widths[i];
        hit_regions_.push_back(region(QRectF(x, y, w, 32), targets[i]));
        x += w + 8;
    }
}

std::optional<QString> Pane::tooltip(const QPointF& point) {
    rebuild_hit_regions();
    if (kind_ == PaneKind::Reader) {
        // The chips are not among the hit regions, so they are tested on their own, and before the
        // regions.
        if (remote_chip_ && remote_chip_->contains(point))
            return QString("Load or block remote images");
        for (const AttachmentChip& chip : attachment_chips_)
            if (chip.rect.contains(point)) return QString("Save attachment");
        // A link says where it goes in the strip at the page's foot, as a
        // browser does (WebView::draw); a tooltip would say it a second time.
        if (web_view_ && engine_renders_ && open_message() && web_view_->link_at(point))
            return std::nullopt;
    }
    const HitRegion* region = hit(point);
    if (!region) return std::nullopt;
    return region_tooltip(*region);
}

// The tooltip for real controls only: rows that fill most of a list would otherwise raise one
// wherever the pointer rests. A star, toggle or settings button on such a row still gets its text,
// because it wins the lookup over the row.
std::optional<QString> Pane::control_tooltip(const QPointF& point) {
    rebuild_hit_regions();
    if (const HitRegion* region = hit(point)) {
        switch (region->target) {
            case HitTarget::MessageRow:
            case HitTarget::AccountRow:
            case HitTarget::FolderRow:
            case HitTarget::ServerFolderRow:
                return std::nullopt;
            default:
                break;
        }
    }
    return tooltip(point);
}

std::optional<QString> Pane::region_tooltip(const HitRegion& region) const {
    switch (region.target) {
        case HitTarget::ComposeButton:
            return "Compose (C)";
        case HitTarget::AccountRow:
            return "Open account";
        case HitTarget::AccountToggle:
            return "Expand or collapse account";
        case HitTarget::AccountSettings:
            return "Account settings";
        case HitTarget::AddAccount:
            return "Add account";
        case HitTarget::FolderRow:
            return "Open folder";
        case HitTarget::ServerFolderRow:
            // A folder that cannot be selected does not open, so no tooltip offers it.
            if (!region.selectable) return std::nullopt;
            return "Open folder";
        case HitTarget::MessageRow: {
            const MailMessage* message = state_->mailbox.find(region.message);
            if (message && message->folder == FolderRole::Drafts) return "Edit draft";
            return "Open message";
        }
        case HitTarget::RowStar: {
            const MailMessage* message = state_->mailbox.find(region.message);
            // A message that has left the mailbox since the region was built reads as not starred.
            return message && message->starred ? "Unstar (S)" : "Star (S)";
        }
        case HitTarget::SearchField:
            return "Search mail (/ or Ctrl+F)";
        case HitTarget::ClearSearch:
            return "Clear search";
        case HitTarget::Refresh:
            return "Refresh (F5)";
        case HitTarget::BulkToggle:
            return state_->bulk_mode ? "Done selecting messages (Esc)"
                                     : "Select messages for bulk actions (X)";
        case HitTarget::SelectAll:
            return "Select all visible messages";
        case HitTarget::BulkAction:
            switch (region.detail) {
                case 0:
                    return "Archive selected messages (E)";
                case 1:
                    return "Move selected messages to Trash (Delete)";
                case 2:
                    return "Delete selected trashed messages permanently (Shift+Delete)";
                case 3:
                    return "Mark selected messages read";
                case 4:
                    return "Mark selected messages unread";
                default:
                    return std::nullopt;
            }
        case HitTarget::ReaderReply:
            return "Reply (R)";
        case HitTarget::ReaderArchive:
            return "Archive (E)";
        case HitTarget::ReaderDelete:
            return "Delete (Delete)";
        case HitTarget::ReaderStar: {
            // As the button shows it: the conversation's newest message.
            const MailMessage* message = open_message();
            return message && reader_conversation(*state_, *message).back()->starred ? "Unstar (S)"
                                                                                     : "Star (S)";
        }
        case HitTarget::ReaderMarkUnread:
            return "Mark unread (U)";
        case HitTarget::ListScrollBar:
            return std::nullopt;
        case HitTarget::SearchServer:
            return "Search this folder on the server (Enter in the search field)";
    }
    return std::nullopt;
}

}  // namespace mail
