// Pointer and keyboard input of the panes.
#include <cmath>

#include "engine/protocol.h"
#include "host/ui/web/web_view.h"
#include "host/ui/widgets/text_input.h"
#include "views/panes/pane.h"
#include "views/reader/reader_command.h"

namespace mail {

namespace {

// A drag shorter than this is a click that wobbled, not a swipe.
constexpr qreal kSwipeStart = 6;
// How far a row must be dragged before releasing acts on it.
constexpr qreal kSwipeAct = 72;

QString plural(std::size_t n) {
    return n == 1 ? QString() : QString("s");
}

}  // namespace

host::EventResult Pane::handle_event(const host::InputEvent& event) {
    rebuild_hit_regions();
    // Every pointer event reaches the shown HTML body first: presses and
    // releases too, or its links could never be clicked. The web view answers
    // only for points inside it.
    if (kind_ == PaneKind::Reader && web_view_ && open_message() && loaded_) {
        if (std::holds_alternative<host::PointerEvent>(event)) {
            if (web_view_->handle_event(event) == host::EventResult::Handled) {
                state_->redraw = true;
                return host::EventResult::Handled;
            }
        }
    }
    if (kind_ == PaneKind::List && state_->search_focused &&
        (std::holds_alternative<host::KeyEvent>(event) ||
         std::holds_alternative<host::TextEvent>(event)))
        return handle_search_input(event);
    if (const auto* pointer = std::get_if<host::PointerEvent>(&event))
        return handle_pointer(*pointer);
    return host::EventResult::Ignored;
}

host::EventResult Pane::handle_search_input(const host::InputEvent& event) {
    const auto* key = std::get_if<host::KeyEvent>(&event);
    if (key && key->pressed && key->key == Qt::Key_Escape) {
        // Escape leaves the field; the query stays so the results stay.
        unfocus_search();
    } else {
        search_input_->set_focused(true);
        search_input_->handle_event(event);
    }
    const QString text = search_input_->text();
    if (text != state_->search_query) {
        state_->search_query = text.trimmed().isEmpty() ? QString() : text;
        const auto visible = state_->visible_messages();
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

bool Pane::handle_reader_chips(const QPointF& point) {
    if (state_->bulk_mode || !open_message()) return false;
    if (remote_chip_ && remote_chip_->contains(point)) {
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
            state.active_account = std::size_t(region.index);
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
            state.active_account = std::size_t(region.index);
            state.select_folder(document(), FolderRole(region.detail));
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
            if (state.can_sync())
                state.request(request::Engine{fetch_command(state.active()->config, state.folder)});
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
            if (state.reader_message) state.toggle_star(document(), *state.reader_message);
            break;
        case HitTarget::ReaderMarkUnread:
            if (state.reader_message) state.set_read(document(), *state.reader_message, false);
            break;
    }
    state.redraw = true;
}

void Pane::press_bulk_action(BulkOperation operation) {
    if (operation == BulkOperation::DeletePermanently) {
        state_->request(request::ConfirmBulkPurge{});
        return;
    }
    const auto count = state_->apply_bulk(document(), operation);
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
    state_->request(
        request::Status{QString("%1 %2 message%3").arg(label).arg(*count).arg(plural(*count))});
}

void Pane::archive(const MessageId& id) {
    state_->move_message(document(), id, FolderRole::Archive);
}

// Delete moves to Trash; in Trash it removes the message for good, as the
// reader's Delete does everywhere.
void Pane::remove(const MessageId& id) {
    delete_or_trash(*state_, document(), id);
}

void Pane::unfocus_search() {
    state_->search_focused = false;
    if (search_input_) search_input_->set_focused(false);
}

}  // namespace mail
