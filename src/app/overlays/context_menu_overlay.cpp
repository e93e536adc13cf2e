// The message context menu over the window: its regions, drawing and input.
// It is modal while open: keys choose and run its items, a press on an item
// runs it and a press anywhere else closes it. "Move to…" turns the card into
// the list of the message's folders (move_menu.h) until one is chosen or the
// person goes back.
#include "app/mail_app.h"
#include "app/overlays/context_menu.h"
#include "app/overlays/move_menu.h"

namespace mail {

namespace {

// Opens the folder card when the item is "Move to…"; false for any other item.
bool open_folder_card(ContextMenuState& menu, const MailState& state, std::size_t index) {
    // False also covers a card that is already open, an index past the end and a message the
    // mailbox no longer holds. Callers then carry on to the ordinary run path, which reports a
    // missing message.
    if (menu.folders || index >= menu.items.size() || menu.items[index] != ContextAction::MoveTo)
        return false;
    const MailMessage* message = state.mailbox.find(menu.message);
    if (!message) return false;
    // The destinations are gathered once, when the card opens, and later positions refer to this
    // list. The other values start empty or at zero and follow the field order of FolderChoice.
    menu.folders = FolderChoice{move_destinations(state, *message), {}, 0, 0, std::nullopt, {}};
    return true;
}

}  // namespace

// Opens the menu without a pointer position, anchored under the middle of the message's row, or
// near the top centre of the window when the list has no region for that row. With `folders` set
// it goes straight to the folder card, and the result tells whether the requested card is open.
bool MailApp::open_context_menu_from_keys(const MessageId& id, bool folders) {
    QPointF anchor(bounds_.center().x(), bounds_.top() + 120);
    if (list_)
        for (const HitRegion& r : list_->hit_regions())
            if (r.target == HitTarget::MessageRow && r.message == id)
                anchor = QPointF(r.rect.left() + r.rect.width() / 2, r.rect.bottom());
    open_context_menu(id, anchor);
    auto& menu = admission_.context_menu;
    // Opening can leave no menu behind, so the state is checked before it is used.
    if (!menu) return false;
    if (!folders) return true;
    const auto at = std::find(menu->items.begin(), menu->items.end(), ContextAction::MoveTo);
    if (at == menu->items.end() ||
        !open_folder_card(*menu, *state_, std::size_t(at - menu->items.begin()))) {
        // The caller asked for folders, so the plain action list is not left open in their place.
        menu.reset();
        return false;
    }
    return true;
}

// Layout, drawing and input all take their rectangles from here. It is worked out afresh on each
// call from the anchor, text scale and bounds, so a change to one of these needs a new layout
// before presses match the drawing.
std::optional<ContextMenuGeometry> MailApp::context_menu_geometry() const {
    const auto& menu = admission_.context_menu;
    if (!menu) return std::nullopt;
    if (menu->folders)
        return move_menu_geometry(menu->anchor, *menu->folders, text_scale_, bounds_);
    return mail::context_menu_geometry(menu->anchor, menu->items.size(), text_scale_, bounds_);
}

void MailApp::layout_context_menu() {
    const auto geometry = context_menu_geometry();
    if (!geometry) return;
    // The geometry decides how many rows are shown, and the folder choice is then fitted to that
    // number before its regions are used.
    if (admission_.context_menu->folders)
        fit_move_menu(*admission_.context_menu->folders, geometry->items.size());
    // For the folder card the index is the row on screen, not the position in the scrolled list;
    // the pointer code adds the first shown row. Appending puts these regions above those already
    // added, since the search runs from the back.
    for (std::size_t i = 0; i < geometry->items.size(); ++i)
        overlay_regions_.push_back({geometry->items[i], OverlayTarget::MenuItem, i});
}

void MailApp::draw_context_menu(host::Canvas& canvas, const host::Theme& theme) {
    const auto geometry = context_menu_geometry();
    if (!geometry) return;
    const ContextMenuState& menu = *admission_.context_menu;
    if (menu.folders) {
        paint_move_menu(canvas, theme, *geometry, *menu.folders);
        return;
    }
    // The message can vanish while its menu is open; the menu is still drawn, with both flags
    // taken as false.
    const MailMessage* message = state_->mailbox.find(menu.message);
    paint_context_menu(canvas, theme, *geometry, menu, message && message->read,
                       message && message->starred);
}

// Runs an action or picks a folder. True means that the folder card opened, the move succeeded or
// the command was handed on; the outcome of a handed-on command is not reported. An index that
// matches nothing returns false and leaves the menu open.
bool MailApp::run_context_menu_item(Document& doc, std::size_t index, Origin origin) {
    auto& menu = admission_.context_menu;
    if (!menu) return false;
    // Copied, because the menu that holds it is reset before the id is last used.
    const MessageId id = menu->message;
    const MailMessage* message = state_->mailbox.find(id);
    needs_layout_ = true;
    if (menu->folders) {
        // `index` is a position of the folders shown (the filter's).
        const auto folder = move_menu_folder(*menu->folders, index);
        if (!folder) return false;
        // Also a copy: the reset on the next line destroys the folder list it comes from.
        const MoveDestination destination = menu->folders->all[*folder];
        menu.reset();
        if (!message) {
            state_->status_text = "That message is no longer available.";
            return false;
        }
        const bool done = move_row_to(*state_, doc, id, destination);
        drain_requests(doc);
        return done;
    }
    if (index >= menu->items.size()) return false;
    const ReaderCommand command = menu->items[index];
    // Tried before the reset, as the folder card lives inside the open menu. The message is looked
    // at only afterwards, so "Move to…" on a missing message ends in the same status text as the
    // other actions.
    if (open_folder_card(*menu, *state_, index)) {
        state_->redraw = true;
        return true;
    }
    menu.reset();
    if (!message) {
        state_->status_text = "That message is no longer available.";
        return false;
    }
    reader_command(doc, command, id, origin);
    return true;
}

// Needs an open menu on entry. It answers Handled on every path, even for events it ignores, which
// keeps input from the panes behind while the menu is up.
host::EventResult MailApp::handle_context_menu_event(const host::InputEvent& event) {
    auto& menu = admission_.context_menu;
    // The folder card needs no document; every change does.
    auto run = [&](std::size_t index) {
        if (open_folder_card(*menu, *state_, index)) return;
        if (document_)
            run_context_menu_item(*document_, index, Origin::Window);
        else
            menu.reset();
    };
    // The number of folder rows on screen, taken before the event changes anything; key handling
    // and scrolling both need it. The action list does not use it.
    const std::size_t rows = menu->folders ? context_menu_geometry()->items.size() : 0;
    if (const auto* key = std::get_if<host::KeyEvent>(&event)) {
        if (menu->folders) {
            switch (move_menu_key(*menu->folders, *key, rows).kind) {
                case MoveMenuKeyAnswer::Kind::Run:
                    // With the folder card open this index is a position among the folders shown,
                    // so the run goes past the card opening and on to the move.
                    run(menu->folders->highlighted);
                    break;
                case MoveMenuKeyAnswer::Kind::Back:
                    // Drops only the folder choice; the action list and its highlight are still in
                    // the menu and show again.
                    menu->folders.reset();
                    break;
                case MoveMenuKeyAnswer::Kind::Close:
                    menu.reset();
                    break;
                case MoveMenuKeyAnswer::Kind::Changed:
                case MoveMenuKeyAnswer::Kind::Nothing:
                    break;
            }
            // The card may have changed its rows or closed, so the press regions are rebuilt along
            // with the picture.
            needs_layout_ = true;
            state_->redraw = true;
            return host::EventResult::Handled;
        }
        // Right Arrow has no meaning in this answer, so replacing it below loses nothing.
        ContextMenuKeyAnswer answer = context_menu_key(*menu, *key);
        // Right Arrow opens the folder list from "Move to…", as a submenu does.
        if (key->pressed && key->key == Qt::Key_Right && menu->highlighted < menu->items.size() &&
            menu->items[menu->highlighted] == ContextAction::MoveTo)
            answer = {ContextMenuKeyAnswer::Kind::Run, menu->highlighted};
        switch (answer.kind) {
            case ContextMenuKeyAnswer::Kind::Highlight:
                menu->highlighted = answer.index;
                break;
            case ContextMenuKeyAnswer::Kind::Run:
                run(answer.index);
                break;
            case ContextMenuKeyAnswer::Kind::Close:
                menu.reset();
                break;
            case ContextMenuKeyAnswer::Kind::Nothing:
                break;
        }
        needs_layout_ = true;
        state_->redraw = true;
        return host::EventResult::Handled;
    }
    const auto* pointer = std::get_if<host::PointerEvent>(&event);
    if (!pointer) return host::EventResult::Handled;
    // The last region wins, as everywhere else in the window.
    std::optional<std::size_t> item;
    for (auto it = overlay_regions_.rbegin(); it != overlay_regions_.rend() && !item; ++it)
        if (it->target == OverlayTarget::MenuItem && it->rect.contains(pointer->position))
            item = it->index;
    using Kind = host::PointerEvent::Kind;
    if (pointer->kind == Kind::Scroll && menu->folders) {
        // The list scrolls a row per notch, whatever the pointer covers.
        const qreal notch = pointer->scroll.y();
        // One row per event whatever the size of the delta, towards the start for a positive one.
        // A purely sideways scroll has a zero here and moves nothing.
        if (notch != 0) scroll_move_menu(*menu->folders, notch > 0 ? -1 : 1, rows);
        state_->redraw = true;
    } else if (pointer->kind == Kind::Move && item) {
        // A reference, so that the code below updates whichever list is showing. With the folder
        // list scrolled to first = 3, hovering over screen row 2 highlights position 5.
        std::size_t& highlighted = menu->folders ? menu->folders->highlighted : menu->highlighted;
        const std::size_t at = menu->folders ? menu->folders->first + *item : *item;
        // Redraws only when the pointer reaches another row; leaving the rows keeps the last
        // highlight for the keyboard.
        if (at != highlighted) {
            highlighted = at;
            state_->redraw = true;
        }
    } else if (pointer->kind == Kind::Down) {
        // Only a left press on a row runs it. Another button, or a press on the title or outside
        // the card, closes the whole menu, even from the folder card, where the Back key answer
        // would return to the actions.
        if (pointer->button == Qt::LeftButton && item)
            run(menu->folders ? menu->folders->first + *item : *item);
        else
            menu.reset();
        needs_layout_ = true;
        state_->redraw = true;
    }
    return host::EventResult::Handled;
}

}  // namespace mail
