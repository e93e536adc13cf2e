// The account setup sheet over the window: opening and closing it, its
// layout, drawing and accessibility, and the input it takes while open.
#include "accounts/oauth.h"
#include "app/mail_app.h"

namespace mail {

namespace {

// Releases, moves and presses of other buttons fail this test, so route_setup_event passes them on
// to the focused input instead of press_setup.
bool is_primary_press(const host::PointerEvent& pointer) {
    return pointer.kind == host::PointerEvent::Kind::Down && pointer.button == Qt::LeftButton;
}

}  // namespace

bool MailApp::setup_open() const {
    return setup_.open;
}

SetupView& MailApp::setup_view() {
    return setup_.view;
}

const SetupView& MailApp::setup_view() const {
    return setup_.view;
}

// Replaces the whole set at once. A task already running keeps its own copy of the function it was
// started with, so only later tasks use the new probes.
void MailApp::set_setup_probes(SetupProbes probes) {
    setup_.probes = std::move(probes);
}

bool MailApp::setup_busy() const {
    return setup_.busy();
}

// Can be called while a sheet is already open: running tasks and a pending removal question are
// dropped first, so neither carries over to the account loaded next.
void MailApp::open_setup(const std::optional<QString>& account_id) {
    setup_.cancel_tasks();
    setup_.removal_asked.reset();
    const AccountRecord* edited = nullptr;
    if (account_id)
        for (const AccountRecord& record : state_->accounts)
            if (record.id == *account_id) edited = &record;
    // An id that names no account opens a blank form for a new one.
    const StoredConfig config = edited ? edited->config : StoredConfig{};
    // An account's own servers are known: its address is not looked up again
    // unless it changes.
    setup_.looked_up = config.email.trimmed();
    // Starting from the loaded address keeps provider defaults from overwriting an account's
    // stored servers. On a blank form this is empty, so the first address typed counts as a
    // change.
    setup_.defaults_for = config.email.trimmed();
    setup_.auth_chosen = edited != nullptr;
    setup_.offered_username.clear();
    setup_.guessed.clear();
    // The id is copied because saving and removing replace the account list; both look the record
    // up again by this id.
    setup_.editing = edited ? std::optional(edited->id) : std::nullopt;
    setup_.view.load(config, edited ? std::optional(account_label(*edited)) : std::nullopt);
    const qsizetype at = config.email.indexOf('@');
    const auto provider =
        at < 0 ? std::nullopt : oauth_provider_for_address(config.email.mid(at + 1).trimmed());
    // The second argument is true only when a client identifier exists for the provider; the short
    // circuit keeps an empty provider from being dereferenced.
    setup_.view.set_provider(provider, provider && setup_.probes.oauth_client(*provider));
    setup_.open = true;
    admission_.context_menu.reset();
    // Must follow open = true, since layout_setup_sheet returns at once for a closed sheet.
    layout_setup_sheet();
    focus_setup_field(kEmailInput);
    needs_layout_ = true;
    state_->redraw = true;
}

// The form's contents and setup_.editing stay as they were until the next open_setup, so code that
// acts on editing later has to check open as well.
void MailApp::close_setup() {
    setup_.cancel_tasks();
    setup_.removal_asked.reset();
    setup_.open = false;
    setup_.view.set_status(std::nullopt);
    setup_.view.set_focus(std::nullopt);
    needs_layout_ = true;
    state_->redraw = true;
}

// Also empty for an open sheet that has not been laid out yet, as it has no geometry to report.
std::optional<QRectF> MailApp::setup_sheet_rect() const {
    if (!setup_.open || !setup_.view.laid_out()) return std::nullopt;
    return setup_.view.geometry().sheet;
}

std::optional<host::AccessNode> MailApp::setup_accessibility() const {
    if (!setup_.open) return std::nullopt;
    return setup_.view.accessibility();
}

void MailApp::layout_setup_sheet() {
    if (!setup_.open) return;
    // The view can't see the tasks itself, so it is told before layout and again before drawing,
    // in case one started or ended in between.
    setup_.view.set_busy(setup_.verification.has_value(), setup_.discovery.has_value());
    setup_.view.layout(bounds_, text_scale_);
}

void MailApp::draw_setup_sheet(host::Canvas& canvas, const host::Theme& theme) {
    if (!setup_.open) return;
    setup_.view.set_busy(setup_.verification.has_value(), setup_.discovery.has_value());
    setup_.view.draw(canvas, theme);
}

void MailApp::focus_setup_field(std::optional<std::size_t> index) {
    setup_.view.set_focus(index);
    needs_layout_ = true;
}

std::optional<host::Clock::time_point> MailApp::setup_next_wake() const {
    std::optional<host::Clock::time_point> wake;
    // The deadline is set only when none is pending, so asking repeatedly can't postpone it: asked
    // at 0 ms and again at 10 ms, it stays at 16 ms.
    if (setup_.busy()) {
        // The threads wake the window when they answer; this is the fallback poll.
        if (!wake_at_) wake_at_ = host::Clock::now() + std::chrono::milliseconds(16);
        wake = wake_at_;
    }
    if (!setup_.open) return wake;
    // The earlier time wins: with the poll due in 16 ms and the caret in 9 ms, the window wakes in
    // 9.
    if (auto caret = setup_.view.next_wake(); caret && (!wake || *caret < *wake)) wake = caret;
    return wake;
}

// Moves the focus by Tab or Enter; leaving the e-mail input looks its address up.
void MailApp::move_setup_focus(bool backwards) {
    // Read before the focus moves, because afterwards there is no telling which input was left.
    const auto before = setup_.view.focus();
    focus_setup_field(setup_.view.next_focus(backwards));
    if (before == kEmailInput && setup_.view.focus() != kEmailInput) apply_email(true);
}

// Returns Handled on every path, so while the sheet takes input nothing reaches the window behind
// it. Keys the sheet claims come first, then scrolling and primary presses; the rest goes to the
// focused input.
host::EventResult MailApp::route_setup_event(const host::InputEvent& event) {
    SetupView& view = setup_.view;
    needs_layout_ = true;
    state_->redraw = true;
    if (const auto* key = std::get_if<host::KeyEvent>(&event); key && key->pressed) {
        const bool shift = key->modifiers & Qt::ShiftModifier;
        switch (key->key) {
            case Qt::Key_Escape:
                close_setup();
                return host::EventResult::Handled;
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier; both move
                // backwards.
                move_setup_focus(shift || key->key == Qt::Key_Backtab);
                return host::EventResult::Handled;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Enter saves only from the last input in the order; from an earlier one, or with
                // no focus, it moves the focus on.
                if (view.focus() && view.last_in_order(*view.focus()))
                    save_setup();
                else
                    move_setup_focus(false);
                return host::EventResult::Handled;
            default:
                break;
        }
    }
    if (const auto* pointer = std::get_if<host::PointerEvent>(&event)) {
        view.set_pointer(pointer->position);
        if (pointer->kind == host::PointerEvent::Kind::Scroll) {
            view.scroll_by(-pointer->scroll.y());
            return host::EventResult::Handled;
        }
        if (is_primary_press(*pointer)) {
            press_setup(*pointer);
            return host::EventResult::Handled;
        }
    }
    // Everything else belongs to the focused input (typing, caret drags).
    const auto focus = view.focus();
    if (!focus) return host::EventResult::Handled;
    view.input(*focus).handle_event(event);
    if (*focus == kEmailInput) {
        (void)view.take_typed(kEmailInput);
        // The address may be half typed here, so false is passed; leaving the input or saving
        // passes true.
        apply_email(false);
    }
    // Runs for whatever event reaches the input, including pointer moves and key releases, so it
    // must cope with text that has not changed.
    setup_field_edited(*focus);
    return host::EventResult::Handled;
}

void MailApp::press_setup(const host::PointerEvent& pointer) {
    SetupView& view = setup_.view;
    const auto region = view.region_at(pointer.position);
    if (!region) {
        // Inside the sheet a press on nothing does nothing; outside it closes.
        if (!view.geometry().sheet.contains(pointer.position)) close_setup();
        return;
    }
    switch (region->target) {
        case OverlayTarget::SetupInput: {
            const auto before = view.focus();
            focus_setup_field(region->index);
            // The press also places the caret where it landed.
            view.input(region->index).handle_event(pointer);
            // Clicking from the e-mail input into another one looks the address up just as Tab
            // does. Save needs no such step, since save_setup applies the address itself.
            if (before == kEmailInput && region->index != kEmailInput) apply_email(true);
            break;
        }
        case OverlayTarget::ImapTls:
            // True selects the IMAP switch and false the SMTP one, as in semantic_setup.
            toggle_tls(true);
            break;
        case OverlayTarget::SmtpTls:
            toggle_tls(false);
            break;
        case OverlayTarget::SetupSave:
            save_setup();
            break;
        case OverlayTarget::SetupCancel:
            close_setup();
            break;
        case OverlayTarget::SetupRemove:
            // A press comes from the person at the window, so the account is removed without the
            // question that outside requests must wait for.
            remove_account();
            break;
        case OverlayTarget::AuthPassword:
            choose_auth(AuthKind::Password);
            break;
        case OverlayTarget::AuthOAuth:
            choose_auth(AuthKind::OAuth);
            break;
        case OverlayTarget::OAuthSignIn:
            start_oauth_sign_in();
            break;
        case OverlayTarget::MenuItem:
            break;
    }
}

}  // namespace mail
