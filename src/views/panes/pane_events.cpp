// Pointer and keyboard input of the panes.
#include <algorithm>
#include <cmath>

#include "engine/protocol.h"
#include "host/ui/web/web_view.h"
#include "host/ui/widgets/text_input.h"
#include "views/panes/conversation.h"
#include "views/panes/pane.h"
#include "views/reader/reader_command.h"

namespace mail {

namespace {

// A drag shorter than this is a click that wobbled, not a swipe.
constexpr qreal kSwipeStart = 6;
// How far a row must be dragged before releasing acts on it.
constexpr qreal kSwipeAct = 72;

// Zero takes the "s" as well, though press_bulk_action returns before asking for it.
QString plural(std::size_t n) {
    return n == 1 ? QString() : QString("s");
}

}  // namespace

// Offers the event to one handler after another: the shown web view, the focused search field, the
// list's keys, then the pointer code. The regions are rebuilt first because another pane may have
// changed the shared state since the last draw. Keys sent to the sidebar or the reader come back
// Ignored.
host::EventResult Pane::handle_event(const host::InputEvent& event) {
    rebuild_hit_regions();
    // Every pointer event reaches the shown HTML body first: presses and
    // releases too, or its links could never be clicked. The web view answers
    // only for points inside it.
    if (kind_ == PaneKind::Reader && web_view_ && open_message() && loaded_) {
        if (std::holds_alternative<host::PointerEvent>(event)) {
            // An event the web view does not take goes on to handle_pointer, so the toolbar and
            // the chips still work while an HTML body is shown.
            if (web_view_->handle_event(event) == host::EventResult::Handled) {
                state_->redraw = true;
                return host::EventResult::Handled;
            }
        }
    }
    // This must come before the list keys: while the field has focus, Home and End belong to the
    // text and not to the scroll position. Key releases are consumed here too.
    if (kind_ == PaneKind::List && state_->search_focused &&
        (std::holds_alternative<host::KeyEvent>(event) ||
         std::holds_alternative<host::TextEvent>(event)))
        return handle_search_input(event);
    if (const auto* key = std::get_if<host::KeyEvent>(&event); key && kind_ == PaneKind::List)
        return handle_list_key(*key);
    if (const auto* pointer = std::get_if<host::PointerEvent>(&event))
        return handle_pointer(*pointer);
    return host::EventResult::Ignored;
}

host::EventResult Pane::handle_search_input(const host::InputEvent& event) {
    const auto* key = std::get_if<host::KeyEvent>(&event);
    const bool escape = key && key->pressed && key->key == Qt::Key_Escape;
    // Enter in the search field asks the server for what the window lacks.
    if (key && key->pressed && (key->key == Qt::Key_Return || key->key == Qt::Key_Enter) &&
        state_->server_search_offered()) {
        state_->search_on_server();
        rebuild_hit_regions();
        return host::EventResult::Handled;
    }
    if (escape) {
        // Escape ends the search: the field empties and the folder comes back,
        // still showing the message that was open when it is listed there.
        search_input_->clear();
        unfocus_search();
    } else {
        search_input_->set_focused(true);
        search_input_->handle_event(event);
    }
    const QString text = search_input_->text();
    if (text != state_->search_query) {
        state_->search_query = text.trimmed().isEmpty() ? QString() : text;
        const auto& visible = state_->listing();
        const bool keep =
            escape && state_->reader_message && state_->listing_position(*state_->reader_message);
        if (!keep)
            state_->reader_message = visible.empty()
                                         ? std::nullopt
                                         : std::optional<MessageId>(visible.front().representative);
        state_->preview_marker.reset();
    }
    state_->redraw = true;
    needs_frame_ = true;
    rebuild_hit_regions();
    return host::EventResult::Handled;
}

host::EventResult Pane::handle_pointer(const host::PointerEvent& event) {
    using Kind = host::PointerEvent::Kind;
    const QPointF point = event.position;
    if (event.kind == Kind::Leave) {
        hover_.reset();
        needs_frame_ = true;
        return host::EventResult::Ignored;
    }
    state_->pointer = point;
    if (kind_ == PaneKind::List && handle_scroll_drag(event)) return host::EventResult::Handled;
    if (event.kind == Kind::Scroll && kind_ == PaneKind::Sidebar) {
        if (!sidebar_viewport().contains(point)) return host::EventResult::Ignored;
        const qreal before = sidebar_scroll_;
        sidebar_scroll_ = std::max(qreal(0), sidebar_scroll_ - event.scroll.y());
        rebuild_hit_regions();  // also keeps the offset within what there is to scroll
        if (sidebar_scroll_ == before) return host::EventResult::Ignored;
        needs_frame_ = true;
        return host::EventResult::Handled;
    }
    if (event.kind == Kind::Scroll) {
        if (kind_ != PaneKind::List || !bounds_.contains(point)) return host::EventResult::Ignored;
        // Positive scroll moves the content down, towards the first row.
        const qreal before = scroll_;
        scroll_list_to(scroll_ - event.scroll.y());
        rebuild_hit_regions();
        return scroll_ != before ? host::EventResult::Handled : host::EventResult::Ignored;
    }
    if (event.kind == Kind::Move) {
        if (!hover_ || *hover_ != point) needs_frame_ = true;
        hover_ = point;
        if (kind_ == PaneKind::List && press_) {
            const qreal dx = point.x() - press_->point.x();
            if (swipe_ || std::abs(dx) > kSwipeStart) {
                swipe_ = Swipe{press_->message, dx};
                state_->redraw = true;
                return host::EventResult::Handled;
            }
        }
        return host::EventResult::Ignored;
    }
    if (event.kind == Kind::Up && event.button == Qt::LeftButton && kind_ == PaneKind::List) {
        const std::optional<Swipe> swipe = swipe_;
        const bool had_press = press_.has_value();
        swipe_.reset();
        press_.reset();
        if (swipe && swipe->distance <= -kSwipeAct)
            archive(swipe->message);
        else if (swipe && swipe->distance >= kSwipeAct)
            remove(swipe->message);
        if (!swipe && !had_press) return host::EventResult::Ignored;
        state_->redraw = true;
        needs_frame_ = true;
        return host::EventResult::Handled;
    }
    if (event.kind != Kind::Down) return host::EventResult::Ignored;
    if (!bounds_.contains(point)) return host::EventResult::Ignored;
    if (event.button == Qt::RightButton && kind_ == PaneKind::List) {
        const HitRegion* region = hit(point);
        if (!region ||
            (region->target != HitTarget::MessageRow && region->target != HitTarget::RowStar))
            return host::EventResult::Ignored;
        state_->request(request::ContextMenu{region->message, point.x(), point.y()});
        needs_frame_ = true;
        return host::EventResult::Handled;
    }
    if (event.button != Qt::LeftButton) return host::EventResult::Ignored;
    if (kind_ == PaneKind::Reader && handle_reader_chips(point)) return host::EventResult::Handled;
    const HitRegion* region = hit(point);
    if (region) {
        const HitRegion pressed = *region;  // the press rebuilds the list
        press_target(pressed, point);
    }
    if (kind_ == PaneKind::List && !state_->bulk_mode && region) {
        if (const HitRegion* row = hit(point);
            row && (row->target == HitTarget::MessageRow || row->target == HitTarget::RowStar))
            press_ = Press{row->message, point};
    }
    if (!region) return host::EventResult::Ignored;
    state_->redraw = true;
    needs_frame_ = true;
    rebuild_hit_regions();
    return host::EventResult::Handled;
}

// Page Up and Page Down scroll the list by what it shows less one row, so a
// row stays in sight across the jump; Home and End go to either end. The
// open message stays open: the keys move the view, as the wheel does.
host::EventResult Pane::handle_list_key(const host::KeyEvent& key) {
    // The keypad's own Page and Home keys carry KeypadModifier, so it is masked out before the
    // test. Shift, Control or Alt still make the key Ignored.
    const Qt::KeyboardModifiers held = key.modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    if (!key.pressed || held != Qt::NoModifier) return host::EventResult::Ignored;
    // In the narrow layout the list may be behind the reader or the drawer.
    if (state_->narrow && (state_->reader_page || state_->sidebar_shown))
        return host::EventResult::Ignored;
    // With 600 px of rows and a row height of 70 a page is 530. In an area of 100 px the
    // difference would be 30, so the step is raised to one full row.
    const qreal page =
        std::max(list_row_area().height() - row_metrics().row_h, row_metrics().row_h);
    switch (key.key) {
        case Qt::Key_PageDown:
            scroll_list_to(scroll_ + page);
            break;
        case Qt::Key_PageUp:
            scroll_list_to(scroll_ - page);
            break;
        case Qt::Key_Home:
            scroll_list_to(0);
            break;
        case Qt::Key_End:
            scroll_list_to(list_scroll_range());
            break;
        default:
            return host::EventResult::Ignored;
    }
    // Unlike the wheel, these keys count as Handled even when the list is already at its end.
    rebuild_hit_regions();
    return host::EventResult::Handled;
}

// The scroll bar: the thumb follows the pointer from where it was taken; a
// press on the track beside it moves one page towards the press.
bool Pane::handle_scroll_drag(const host::PointerEvent& event) {
    using Kind = host::PointerEvent::Kind;
    if (thumb_grip_ && event.kind == Kind::Move) {
        const auto track = list_scroll_track();
        const auto thumb = list_scroll_thumb();
        // The list may have shrunk until every row fits while the thumb was held. The move is
        // still consumed, so it cannot turn into a hover or a swipe.
        if (!track || !thumb) return true;
        // Maps the thumb's place on the track to a scroll offset. With a track of 400 from y = 50,
        // a thumb of 100 and a grip of 20, a pointer at y = 220 gives top = 150 and travel = 300,
        // which is half the scroll range. A thumb as tall as the track leaves no travel, and the
        // test avoids dividing by zero.
        const qreal travel = track->height() - thumb->height();
        const qreal top = event.position.y() - *thumb_grip_ - track->top();
        if (travel > 0) scroll_list_to(top / travel * list_scroll_range());
        rebuild_hit_regions();
        return true;
    }
    // The release of any button ends the drag.
    if (thumb_grip_ && event.kind == Kind::Up) {
        thumb_grip_.reset();
        needs_frame_ = true;
        return true;
    }
    if (event.kind != Kind::Down || event.button != Qt::LeftButton) return false;
    const HitRegion* region = hit(event.position);
    if (!region || region->target != HitTarget::ListScrollBar) return false;
    const auto thumb = list_scroll_thumb();
    if (!thumb) return false;
    if (event.position.y() >= thumb->top() && event.position.y() < thumb->bottom()) {
        // Keeping the offset inside the thumb stops it from jumping to put its top under the
        // pointer at the first move.
        thumb_grip_ = event.position.y() - thumb->top();
    } else {
        const qreal page =
            std::max(list_row_area().height() - row_metrics().row_h, row_metrics().row_h);
        scroll_list_to(scroll_ + (event.position.y() < thumb->top() ? -page : page));
    }
    // Without this, Page Up and Page Down would still go to the search field after a press on the
    // bar.
    unfocus_search();
    needs_frame_ = true;
    rebuild_hit_regions();
    return true;
}

bool Pane::handle_reader_chips(const QPointF& point) {
    // The chip rects are left over from drawing, so they count only while a message is open and
    // bulk mode is off.
    if (state_->bulk_mode || !open_message()) return false;
    if (remote_chip_ && remote_chip_->contains(point)) {
        // The chip is a switch: a second press blocks remote images again.
        remote_allowed_ = !remote_allowed_;
        loaded_.reset();  // reload with the other flag at the next draw
        state_->redraw = true;
        needs_frame_ = true;
        return true;
    }
    for (const AttachmentChip& chip : attachment_chips_) {
        if (!chip.rect.contains(point)) continue;
        state_->request(request::SaveAttachment{chip.message, chip.index});
        needs_frame_ = true;
        return true;
    }
    return false;
}

void Pane::press_target(const HitRegion& region, const QPointF& point) {
    MailState& state = *state_;
    switch (region.target) {
        case HitTarget::ComposeButton:
            state.request(request::ComposeNew{});
            break;
        case HitTarget::AccountRow:
            state.activate_account(std::size_t(region.index));
            state.select_folder(document(), FolderRole::Inbox);
            state.request(request::CloseDrawer{});
            break;
        case HitTarget::AccountToggle:
            if (region.index < state.accounts.size())
                state.accounts[region.index].collapsed = !state.accounts[region.index].collapsed;
            break;
        case HitTarget::AccountSettings:
            state.request(request::AccountSettings{std::size_t(region.index)});
            break;
        case HitTarget::AddAccount:
            state.request(request::AccountSettings{std::nullopt});
            break;
        case HitTarget::FolderRow:
            state.activate_account(std::size_t(region.index));
            state.select_folder(document(), FolderRole(region.detail));
            state.request(request::CloseDrawer{});
            break;
        case HitTarget::ServerFolderRow:
            // A parent that cannot be opened only holds its children.
            if (state.select_server_folder(document(), std::size_t(region.index), region.mailbox))
                state.request(request::CloseDrawer{});
            break;
        case HitTarget::MessageRow: {
            unfocus_search();
            const MailMessage* message = state.mailbox.find(region.message);
            if (state.bulk_mode)
                state.toggle_bulk_selection(region.message);
            else if (message && message->folder == FolderRole::Drafts)
                state.request(request::EditDraft{region.message});
            else
                state.open_message(document(), region.message);
            break;
        }
        case HitTarget::RowStar:
            state.toggle_star(document(), region.message);
            break;
        case HitTarget::SearchField:
            state.search_focused = true;
            if (search_input_) {
                search_input_->set_focused(true);
                search_input_->handle_event(host::InputEvent(host::PointerEvent{
                    host::PointerEvent::Kind::Down, point, Qt::LeftButton, {}, {}, 1}));
            }
            break;
        case HitTarget::ClearSearch:
            state.search_query.clear();
            if (search_input_) search_input_->clear();
            unfocus_search();
            break;
        case HitTarget::Refresh:
            if (state.can_sync()) state.request(request::Engine{fetch_in_view_command(state)});
            break;
        case HitTarget::BulkToggle:
            state.bulk_mode = !state.bulk_mode;
            if (!state.bulk_mode) state.bulk_selection.clear();
            break;
        case HitTarget::SelectAll:
            state.select_all();
            break;
        case HitTarget::BulkAction:
            press_bulk_action(BulkOperation(region.detail));
            break;
        case HitTarget::ReaderReply:
            if (state.reader_message) state.request(request::Reply{*state.reader_message});
            break;
        case HitTarget::ReaderArchive:
            if (state.reader_message)
                run_reader_command(state, document(), ReaderCommand::Archive,
                                   *state.reader_message);
            break;
        case HitTarget::ReaderDelete:
            if (state.reader_message)
                run_reader_command(state, document(), ReaderCommand::Delete, *state.reader_message);
            break;
        case HitTarget::ReaderStar:
            // The button shows the newest message's star, and acts on the
            // whole conversation as the list's row does.
            if (const MailMessage* open = open_message()) {
                const auto conversation = reader_conversation(state, *open);
                set_row_starred(state, document(), open->id, !conversation.back()->starred);
            }
            break;
        case HitTarget::ReaderMarkUnread:
            if (state.reader_message) set_row_read(state, document(), *state.reader_message, false);
            break;
        case HitTarget::ListScrollBar:
            break;  // taken by the scroll bar's own handling before regions act
        case HitTarget::SearchServer:
            unfocus_search();
            state.search_on_server();
            break;
    }
    state.redraw = true;
}

void Pane::press_bulk_action(BulkOperation operation) {
    // Permanent deletion changes nothing here: it only queues a question, and apply_bulk is not
    // called.
    if (operation == BulkOperation::DeletePermanently) {
        state_->request(request::ConfirmBulkPurge{});
        return;
    }
    const auto count = state_->apply_bulk(document(), operation);
    // Neither a missing count nor a count of zero is reported, so the status appears only when
    // messages were affected.
    if (!count || *count == 0) return;
    QString label;
    switch (operation) {
        case BulkOperation::Archive:
            label = "Archive";
            break;
        case BulkOperation::Trash:
            label = "Move to Trash";
            break;
        case BulkOperation::MarkRead:
            label = "Mark read";
            break;
        case BulkOperation::MarkUnread:
            label = "Mark unread";
            break;
        case BulkOperation::DeletePermanently:
            return;
    }
    // Gives "Archive 3 messages" for three and "Mark read 1 message" for one.
    state_->request(
        request::Status{QString("%1 %2 message%3").arg(label).arg(*count).arg(plural(*count))});
}

// A swiped row leaves the list as the reader's Archive and Delete make it
// leave: the open message stays, or the next one down takes its place.
void Pane::archive(const MessageId& id) {
    run_reader_command(*state_, document(), ReaderCommand::Archive, id);
}

// Delete moves to Trash; in Trash it removes the message for good, as the
// reader's Delete does everywhere.
void Pane::remove(const MessageId& id) {
    // Read before the deletion for the same reason as in archive().
    const auto position = state_->listing_position(id);
    delete_or_trash(*state_, document(), id);
    state_->reopen_after_removal(position);
}

// The shared flag steers keys and the caret's wake-ups, while the field keeps a focus state of its
// own, so both are cleared together. Panes without a field clear just the flag.
void Pane::unfocus_search() {
    state_->search_focused = false;
    if (search_input_) search_input_->set_focused(false);
}

}  // namespace mail
