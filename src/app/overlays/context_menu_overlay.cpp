// The message context menu over the window: its regions, drawing and input.
// It is modal while open: keys choose and run its items, a press on an item
// runs it and a press anywhere else closes it.
#include "app/mail_app.h"
#include "app/overlays/context_menu.h"

namespace mail {

// The geometry is worked out afresh on each call from the anchor, item count, text scale and
// window bounds, so layout and drawing agree without a stored copy to keep current.
std::optional<ContextMenuGeometry> MailApp::context_menu_geometry() const {
    const auto& menu = admission_.context_menu;
    if (!menu) return std::nullopt;
    // The mail:: is needed: inside this method the bare name would find the member itself and not
    // the free function.
    return mail::context_menu_geometry(menu->anchor, menu->items.size(), text_scale_, bounds_);
}

// apply_layout clears overlay_regions_ and calls this after layout_setup_sheet, so the menu's
// regions come later in the list and win the backwards search in handle_context_menu_event.
void MailApp::layout_context_menu() {
    const auto geometry = context_menu_geometry();
    if (!geometry) return;
    for (std::size_t i = 0; i < geometry->items.size(); ++i)
        overlay_regions_.push_back({geometry->items[i], OverlayTarget::MenuItem, i});
}

void MailApp::draw_context_menu(host::Canvas& canvas, const host::Theme& theme) {
    const auto geometry = context_menu_geometry();
    if (!geometry) return;
    // A geometry exists only while the menu does, so this needs no check of its own.
    const ContextMenuState& menu = *admission_.context_menu;
    // The message may have left the mailbox while the menu was open; the menu is then painted as
    // for an unread, unstarred message.
    const MailMessage* message = state_->mailbox.find(menu.message);
    paint_context_menu(canvas, theme, *geometry, menu, message && message->read,
                       message && message->starred);
}

// A missing menu or an index past the end returns false and changes nothing; a vanished message
// also returns false, but closes the menu and sets the status text.
bool MailApp::run_context_menu_item(Document& doc, std::size_t index, Origin origin) {
    auto& menu = admission_.context_menu;
    if (!menu || index >= menu->items.size()) return false;
    // Command and id are copied out because the reset below destroys the menu that holds them.
    const ReaderCommand command = menu->items[index];
    const MessageId id = menu->message;
    menu.reset();
    needs_layout_ = true;
    if (!state_->mailbox.contains(id)) {
        state_->status_text = "That message is no longer available.";
        return false;
    }
    reader_command(doc, command, id, origin);
    return true;
}

// Needs an open menu, since it is dereferenced unchecked; route_event tests for that before
// calling.
host::EventResult MailApp::handle_context_menu_event(const host::InputEvent& event) {
    auto& menu = admission_.context_menu;
    if (const auto* key = std::get_if<host::KeyEvent>(&event)) {
        const ContextMenuKeyAnswer answer = context_menu_key(*menu, *key);
        switch (answer.kind) {
            case ContextMenuKeyAnswer::Kind::Highlight:
                menu->highlighted = answer.index;
                break;
            case ContextMenuKeyAnswer::Kind::Run:
                if (document_)
                    run_context_menu_item(*document_, answer.index, Origin::Window);
                else
                    menu.reset();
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
    // Events that are neither keys nor pointer events, such as text, are swallowed so they do not
    // reach the panes behind.
    if (!pointer) return host::EventResult::Handled;
    // The last region wins, as everywhere else in the window.
    std::optional<std::size_t> item;
    for (auto it = overlay_regions_.rbegin(); it != overlay_regions_.rend() && !item; ++it)
        if (it->target == OverlayTarget::MenuItem && it->rect.contains(pointer->position))
            item = it->index;
    using Kind = host::PointerEvent::Kind;
    // A move off the items keeps the last highlight, and a move within the highlighted item asks
    // for no redraw.
    if (pointer->kind == Kind::Move && item && *item != menu->highlighted) {
        menu->highlighted = *item;
        state_->redraw = true;
    } else if (pointer->kind == Kind::Down) {
        // A press with another button closes the menu even when it lands on an item.
        if (pointer->button == Qt::LeftButton && item && document_)
            run_context_menu_item(*document_, *item, Origin::Window);
        else
            menu.reset();
        needs_layout_ = true;
        state_->redraw = true;
    }
    return host::EventResult::Handled;
}

}  // namespace mail
