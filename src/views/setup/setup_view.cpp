// The setup sheet's form: inputs, switches, sign-in choice, focus and the
// accessibility subtree.
#include <algorithm>

#include "views/setup/setup_view.h"

#include "host/ui/access/access_role.h"

namespace mail {

namespace {

// A port is at most five digits; anything longer cannot parse anyway.
constexpr int kPortLength = 5;
// Longer than any address or host name a server accepts, short enough that a
// paste of a whole document cannot stall the form.
constexpr int kFieldLength = 1024;

// What assistive technology calls each input.
constexpr const char* kAccessLabels[kFormInputCount] = {
    "Display name", "Email address", "Username",    "Password",
    "IMAP server",  "IMAP port",     "SMTP server", "SMTP port"};

}  // namespace

// Takes only the fixed facts of each field from a default config: test id, masking and length
// limit. Text and placeholder change with every load(). Position i in setup_form_inputs() is the
// same i as in SetupInput, which all indexed access here relies on.
SetupView::SetupView() {
    const auto fields = setup_form_inputs(StoredConfig{});
    for (std::size_t i = 0; i < kFormInputCount; ++i) {
        inputs_[i] = host::TextInput::local(fields[i].placeholder.value_or(QString()));
        inputs_[i]->with_test_id(QString("mail_setup_%1").arg(fields[i].field));
        inputs_[i]->set_obscured(fields[i].masked);
        inputs_[i]->set_max_length(fields[i].kind == InputKind::Number ? kPortLength
                                                                       : kFieldLength);
    }
}

SetupView::~SetupView() = default;

void SetupView::load(const StoredConfig& config, std::optional<QString> editing_label) {
    const auto fields = setup_form_inputs(config);
    // The change mark is dropped after the new text is in, so take_typed() does not report an edit
    // made before the load as typing in the new form.
    for (std::size_t i = 0; i < kFormInputCount; ++i) {
        inputs_[i]->set_text(fields[i].initial);
        inputs_[i]->set_placeholder(fields[i].placeholder.value_or(QString()));
        (void)inputs_[i]->take_changed();
    }
    imap_tls_ = config.imap_tls;
    smtp_tls_ = config.smtp_tls;
    auth_ = config.auth;
    editing_label_ = std::move(editing_label);
    status_.reset();
    status_field_.clear();
    verifying_ = discovering_ = false;
    scroll_ = 0;
    // Clearing the focus here also skips scroll_into_view(), so the scroll reset above stands.
    set_focus(std::nullopt);
    dirty_ = true;
}

// Gives all eight texts in SetupInput order, including the password's while OAuth sign-in hides
// that input. Leaving it out is up to read_setup_form().
std::array<QString, kFormInputCount> SetupView::values() const {
    std::array<QString, kFormInputCount> out;
    for (std::size_t i = 0; i < kFormInputCount; ++i)
        out[i] = inputs_[i]->text();
    return out;
}

StoredConfig SetupView::settings() const {
    return read_setup_form(values(), imap_tls_, smtp_tls_, auth_);
}

// An index of eight or more throws std::out_of_range from at(), unlike set_focus(), which treats
// it as no focus.
void SetupView::set_text(std::size_t index, const QString& text) {
    inputs_.at(index)->set_text(text);
    dirty_ = true;
}

void SetupView::set_tls(bool imap, bool on) {
    (imap ? imap_tls_ : smtp_tls_) = on;
    dirty_ = true;
}

void SetupView::set_auth(AuthKind auth) {
    if (auth_ == auth) return;
    auth_ = auth;
    // The password input leaves the form with OAuth; it cannot keep the focus.
    if (auth_ == AuthKind::OAuth && focus_ == kPasswordInput) set_focus(std::nullopt);
    // The choice adds or removes whole parts, the password row and the provider button, so
    // positions and clickable regions must be worked out again. Marking the sheet dirty would
    // repaint the old places.
    relayout();
}

void SetupView::set_provider(std::optional<OAuthProvider> provider, bool client_configured) {
    provider_ = provider;
    // A configured client counts only together with a provider, so the flag falls back to false
    // when the provider is cleared.
    oauth_client_ = provider && client_configured;
    dirty_ = true;
}

bool SetupView::input_shown(std::size_t index) const {
    if (index >= kFormInputCount) return false;
    return index != kPasswordInput || auth_ != AuthKind::OAuth;
}

std::vector<std::size_t> SetupView::focus_order() const {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < kFormInputCount; ++i)
        if (input_shown(i)) order.push_back(i);
    return order;
}

// Works on positions in focus_order(), not on input indexes, so a hidden password is stepped over.
// With OAuth the order is 0, 1, 2, 4, 5, 6, 7: input 4 is at position 3, and going backwards gives
// (3 + 7 - 1) % 7 = 2, input 2. Only the password can be hidden, so the order is never empty and
// the remainder is defined.
std::size_t SetupView::next_focus(bool backwards) const {
    const auto order = focus_order();
    const auto at = focus_ ? std::find(order.begin(), order.end(), *focus_) : order.end();
    // With nothing focused the count starts at the first position.
    const std::size_t position = at == order.end() ? 0 : std::size_t(at - order.begin());
    const std::size_t n = order.size();
    // n is added before the subtraction because the type is unsigned: position 0 minus 1 would
    // wrap to a huge number rather than reach the last input.
    return order[backwards ? (position + n - 1) % n : (position + 1) % n];
}

void SetupView::set_focus(std::optional<std::size_t> index) {
    // A hidden or out-of-range input becomes no focus, so focus_ holds a valid index whenever it
    // is set; next_wake() indexes with it unchecked.
    if (index && !input_shown(*index)) index.reset();
    for (std::size_t i = 0; i < kFormInputCount; ++i) {
        // An empty optional equals no i, so clearing the focus takes the other branch for every
        // input.
        const bool gains = index == i;
        // An input that already has the focus is left alone; selecting its text again would
        // destroy the caret position or selection the user has made.
        if (gains && !inputs_[i]->is_focused()) {
            inputs_[i]->set_focused(true);
            inputs_[i]->select_all();
        } else if (!gains) {
            inputs_[i]->set_focused(false);
        }
    }
    focus_ = index;
    if (index) scroll_into_view(*index);
    dirty_ = true;
}

void SetupView::set_status(std::optional<QString> status, QString field) {
    status_ = std::move(status);
    // Reads status_ after the move above, so it tests the new status. Without a status the field
    // name is dropped, so it cannot outlive the message it belongs to.
    status_field_ = status_ ? std::move(field) : QString();
    relayout();
}

void SetupView::set_busy(bool verifying, bool discovering) {
    if (verifying_ == verifying && discovering_ == discovering) return;
    verifying_ = verifying;
    discovering_ = discovering;
    dirty_ = true;
}

std::optional<OverlayRegion> SetupView::region_at(const QPointF& point) const {
    // Searches from the end, so where regions overlap, or share an edge that QRectF::contains()
    // counts for both, the one added later wins.
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it)
        if (it->rect.contains(point)) return *it;
    return std::nullopt;
}

void SetupView::set_pointer(const QPointF& point) {
    if (point == pointer_) return;
    pointer_ = point;
    dirty_ = true;
}

bool SetupView::dirty() const {
    // The sheet's own flag and the inputs' needs are separate sources. clear_dirty() has to settle
    // both, or this would stay true and ask for a frame again and again.
    if (dirty_) return true;
    return std::any_of(inputs_.begin(), inputs_.end(),
                       [](const auto& input) { return input->needs_refresh(); });
}

void SetupView::clear_dirty() {
    dirty_ = false;
    for (auto& input : inputs_)
        input->refresh_done();
}

std::optional<host::Clock::time_point> SetupView::next_wake() const {
    if (!focus_) return std::nullopt;
    return inputs_[*focus_]->next_wake();
}

host::AccessNode SetupView::accessibility() const {
    namespace role = host::access_role;
    const SetupGeometry& g = geometry_;
    host::AccessNode dialog{role::kDialog, "Mail account setup", {}, g.sheet, {}};
    // The reference returned points into dialog.children and is good only until the next
    // push_back, so finish with one node before adding another.
    auto add = [&](const QString& role, const QString& name, const QRectF& bounds,
                   const QString& verb) -> host::AccessNode& {
        dialog.children.push_back({role, name, {}, bounds, {}, "mail.setup:" + verb});
        return dialog.children.back();
    };
    for (std::size_t i = 0; i < kFormInputCount; ++i) {
        if (!input_shown(i)) continue;
        auto& node =
            add(role::kTextInput, kAccessLabels[i], g.inputs[i], QString("field:%1").arg(i));
        node.states.focused = focus_ == i;
        // A password never leaves the form, not even to assistive technology.
        if (i != kPasswordInput) node.value = inputs_[i]->text();
    }
    const QRectF group = g.auth_group;
    // Both choices share one group rectangle, cut in the middle: a group from x 40 with width 200
    // gives 40 to 140 for password and 140 to 240 for OAuth.
    const QRectF half_left(group.topLeft(), QSizeF(group.width() / 2, group.height()));
    const QRectF half_right(half_left.topRight(), half_left.size());
    add(role::kRadioButton, "Password sign-in", half_left, "auth-password").states.checked =
        auth_ == AuthKind::Password;
    add(role::kRadioButton, "OAuth sign-in", half_right, "auth-oauth").states.checked =
        auth_ == AuthKind::OAuth;
    if (auth_ == AuthKind::OAuth)
        add(role::kButton, "Sign in with provider", g.oauth_button, "oauth-sign-in");
    add(role::kSwitch, "IMAP TLS", g.imap_tls, "imap-tls").states.checked = imap_tls_;
    add(role::kSwitch, "SMTP TLS", g.smtp_tls, "smtp-tls").states.checked = smtp_tls_;
    auto& save = add(role::kButton, "Save and verify", g.save, "save");
    save.states.busy = verifying_;
    // Verification makes the button busy and unavailable; discovery makes it unavailable only.
    save.states.unavailable = verifying_ || discovering_;
    add(role::kButton, "Cancel", g.cancel, "cancel");
    if (editing()) add(role::kButton, "Remove account", g.remove, "remove");
    // Added without the helper because a status line carries no verb: there is nothing to press.
    if (status_) dialog.children.push_back({role::kStatus, *status_, {}, g.status, {}});
    return dialog;
}

}  // namespace mail
