// Keyboard shortcuts of the window. They run after every overlay, text input
// and the navigation shell declined the key, and never while the search field
// has focus, so typing a letter there never acts on mail.
#include "app/mail_app.h"

namespace mail {

namespace {

QString plural(std::size_t n) {
    return n == 1 ? QString() : QString("s");
}

bool command_held(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}

// The character a key typed, lower-cased; letters also by key code, so a
// shortcut held with Ctrl (whose text may be a control character) still reads.
QString typed(const host::KeyEvent& key) {
    if (key.key >= Qt::Key_A && key.key <= Qt::Key_Z)
        return QString(QChar('a' + key.key - Qt::Key_A));
    return key.text.toLower();
}

}  // namespace

bool MailApp::handle_shortcut_key(const host::KeyEvent& key) {
    if (!key.pressed || state_->search_focused || !document_) return false;
    Document& doc = *document_;
    MailState& state = *state_;
    const bool command = command_held(key.modifiers);
    const bool shift = key.modifiers & Qt::ShiftModifier;
    const bool bulk = state.bulk_mode;
    const std::optional<MessageId> selected =
        state.reader_message && state.mailbox.contains(*state.reader_message) ? state.reader_message
                                                                              : std::nullopt;
    const bool list_visible = !state.narrow || (!state.reader_page && !state.sidebar_shown);
    auto bulk_report = [&](BulkOperation operation, const char* text) {
        const auto n = state.apply_bulk(doc, operation);
        if (n && *n > 0) state.status_text = QString(text).arg(*n).arg(plural(*n));
        return true;
    };
    auto on_selected = [&](ReaderCommand code) {
        return selected && reader_command(doc, code, *selected, Origin::Window);
    };

    bool handled = false;
    switch (key.key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            handled =
                !command && !bulk && list_visible && selected && state.open_message(doc, *selected);
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            handled = browse(key.key == Qt::Key_Down ? 1 : -1);
            break;
        case Qt::Key_Escape:
            if (bulk) {
                state.bulk_mode = false;
                state.bulk_selection.clear();
                handled = true;
            }
            break;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (command) break;
            if (shift && bulk) {
                state.request(request::ConfirmBulkPurge{});
                handled = true;
            } else if (bulk) {
                handled = bulk_report(BulkOperation::Trash, "Moved %1 message%2 to Trash");
            } else {
                handled = on_selected(ReaderCommand::Delete);
            }
            break;
        case Qt::Key_F5:
            refresh_current_folder();
            handled = true;
            break;
        // The context menu from the keyboard, as desktop applications open it.
        case Qt::Key_Menu:
            handled = !bulk && selected && open_context_menu_from_keys(*selected, false);
            break;
        case Qt::Key_F10:
            handled = shift && !bulk && selected && open_context_menu_from_keys(*selected, false);
            break;
        default:
            break;
    }
    if (!handled && command) {
        const QString c = typed(key);
        if (c == "a" && list_visible) {
            state.select_all();
            handled = true;
        } else if (c == "f") {
            handled = focus_search_field();
        } else if (c == "z" && !shift) {
            handled = undo_last_change(doc);
        }
    } else if (!handled && !key.text.isEmpty()) {
        const QString c = typed(key);
        if (c == "e") {
            handled = bulk ? bulk_report(BulkOperation::Archive, "Archived %1 message%2")
                           : on_selected(ReaderCommand::Archive);
        } else if (c == "p" && !bulk && selected) {
            state.preview_message(*selected);
            state.status_text = "Previewing without changing this message’s read state";
            handled = true;
        } else if (c == "?") {
            open_shortcut_reference();
            handled = true;
        } else if (c == "c") {
            state.request(request::ComposeNew{});
            handled = true;
        } else if (c == "x") {
            state.bulk_mode = !bulk;
            if (bulk)
                state.bulk_selection.clear();
            else
                state.search_focused = state.focus_search = false;
            handled = true;
        } else if (c == "j" || c == "k") {
            // Next and previous, as in other mail clients and readers.
            handled = browse(c == "j" ? 1 : -1);
        } else if (c == "/") {
            handled = focus_search_field();
        } else if (c == "v" && !bulk) {
            // Straight to the menu's folder list, as "Move to" is in other mail clients.
            handled = selected && open_context_menu_from_keys(*selected, true);
        } else if (c == "s" && !bulk) {
            handled = on_selected(ReaderCommand::ToggleStar);
        } else if (c == "r" && !bulk) {
            handled = on_selected(ReaderCommand::Reply);
        } else if (c == "u") {
            handled = bulk ? bulk_report(BulkOperation::MarkUnread, "Marked %1 message%2 unread")
                           : selected && set_row_read(state, doc, *selected, false);
        }
    }
    if (!handled) return false;
    drain_requests(doc);
    needs_layout_ = true;
    state.redraw = true;
    return true;
}

// Cmd/Ctrl-Q quits from anywhere in the window, as in other desktop
// applications; with Shift or Alt it is some other key.
bool MailApp::handle_quit_key(const host::InputEvent& event) {
    const auto* key = std::get_if<host::KeyEvent>(&event);
    if (!key || !key->pressed || key->key != Qt::Key_Q || !command_held(key->modifiers) ||
        (key->modifiers & (Qt::ShiftModifier | Qt::AltModifier)))
        return false;
    // What the person was writing goes to Drafts first; when it cannot (Drafts
    // holds another message), Mail stays open rather than lose it.
    if (host::Status kept = keep_compose_content(document_); !kept) {
        state_->status_text = kept.error();
        state_->redraw = true;
        needs_layout_ = true;
        return true;
    }
    if (quit_) quit_();
    return true;
}

// Moves the selection to the previous or next visible message without
// touching its read state; from nothing selected, to the first.
bool MailApp::browse(int step) {
    const std::vector<VisibleEntry> visible = state_->visible_messages();
    if (visible.empty()) return false;
    std::size_t at = 0;
    bool found = false;
    for (std::size_t i = 0; i < visible.size(); ++i)
        if (state_->reader_message == visible[i].representative) {
            at = i;
            found = true;
        }
    if (found) {
        if (step < 0 && at == 0) return true;
        if (step > 0 && at + 1 == visible.size()) return true;
        at = step < 0 ? at - 1 : at + 1;
    }
    state_->reader_message = visible[at].representative;
    if (state_->preview_marker != state_->reader_message) state_->preview_marker.reset();
    return true;
}

// The search field is only there outside bulk mode (the bulk bar takes its
// place); keys must never go to a field nobody can see.
bool MailApp::focus_search_field() {
    if (state_->bulk_mode) return false;
    state_->focus_search = true;
    state_->search_focused = true;
    if (state_->narrow && (state_->reader_page || state_->sidebar_shown))
        state_->request(request::CloseDrawer{});
    if (state_->narrow && state_->reader_page) state_->request(request::ShowList{});
    return true;
}

}  // namespace mail
