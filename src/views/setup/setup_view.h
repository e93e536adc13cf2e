#pragma once

// The account setup sheet as the window shows it: the eight text inputs, the
// sign-in choice, the TLS switches, the status line and the buttons, their
// geometry and scrolling, drawing and the accessibility subtree. It holds the
// form and nothing of the flow around it: MailApp decides what a press, a key
// or a semantic action does (app/setup_*.cpp), and tells the sheet what to show
// while a verification or a provider discovery runs.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "accounts/config.h"
#include "accounts/oauth_provider.h"
#include "host/ui/canvas.h"
#include "host/ui/theme.h"
#include "host/ui/widget.h"
#include "host/ui/widgets/text_input.h"
#include "views/panes/overlay_region.h"

namespace mail {

// The inputs by index, as the semantic identifiers "mail.setup:field:{n}" count them.
enum SetupInput : std::size_t {
    kDisplayNameInput = 0,
    kEmailInput = 1,
    kUserNameInput = 2,
    kPasswordInput = 3,
    kImapHostInput = 4,
    kImapPortInput = 5,
    kSmtpHostInput = 6,
    kSmtpPortInput = 7,
};

// Where the sheet's parts are after a layout (window coordinates, scrolled).
struct SetupGeometry {
    QRectF root;
    QRectF sheet;
    QRectF header;
    QRectF content;  // the visible part of the scrolled rows
    QRectF footer;
    QRectF status;  // empty while there is no status
    QRectF hint;
    std::array<QRectF, kFormInputCount> inputs{};  // empty for an input not shown
    std::array<QRectF, kFormInputCount> labels{};  // the label above each input
    QRectF sign_in_label;
    QRectF auth_group;
    QRectF oauth_button;  // empty unless OAuth sign-in is chosen
    QRectF oauth_note;
    QRectF imap_tls;
    QRectF smtp_tls;
    QRectF save, cancel, remove;  // remove is empty unless an account is edited
    qreal content_height = 0;     // the full height of the scrolled rows
};

class SetupView {
  public:
    SetupView();
    ~SetupView();
    SetupView(const SetupView&) = delete;
    SetupView& operator=(const SetupView&) = delete;

    // Fills the form from the settings. An edited account passes its label,
    // shown under the heading; a new account passes none.
    void load(const StoredConfig& config, std::optional<QString> editing_label);
    // The form read back (texts as typed, ports parsed, no password for OAuth).
    StoredConfig settings() const;
    std::array<QString, kFormInputCount> values() const;
    bool editing() const { return editing_label_.has_value(); }

    host::TextInput& input(std::size_t index) { return *inputs_.at(index); }
    const host::TextInput& input(std::size_t index) const { return *inputs_.at(index); }
    // Replaces an input's text (not through typing).
    void set_text(std::size_t index, const QString& text);
    // True once after an input's text changed through typing.
    bool take_typed(std::size_t index) { return inputs_.at(index)->take_changed(); }

    bool imap_tls() const { return imap_tls_; }
    bool smtp_tls() const { return smtp_tls_; }
    void set_tls(bool imap, bool on);
    AuthKind auth() const { return auth_; }
    void set_auth(AuthKind auth);
    std::optional<OAuthProvider> provider() const { return provider_; }
    // The provider recognised from the address, and whether this installation
    // has an OAuth client for it.
    void set_provider(std::optional<OAuthProvider> provider, bool client_configured);
    bool oauth_available() const { return provider_ && oauth_client_; }

    // Focus: exactly one input or none. Gaining focus selects the input's text
    // and scrolls it fully into view.
    std::optional<std::size_t> focus() const { return focus_; }
    void set_focus(std::optional<std::size_t> index);
    // 0, 1, 2, 3 (not with OAuth sign-in), 4, 5, 6, 7.
    std::vector<std::size_t> focus_order() const;
    // The input Tab (or Shift+Tab) moves to, wrapping; with no input focused
    // the count starts at the first position.
    std::size_t next_focus(bool backwards) const;
    bool last_in_order(std::size_t index) const { return focus_order().back() == index; }
    // Whether the input is part of the form now (the password is not with OAuth).
    bool input_shown(std::size_t index) const;

    // The sheet's own status line; field names the input it is about, if any.
    const std::optional<QString>& status() const { return status_; }
    void set_status(std::optional<QString> status, QString field = {});
    const QString& status_field() const { return status_field_; }
    // What the save button says and whether it can be pressed.
    void set_busy(bool verifying, bool discovering);
    bool verifying() const { return verifying_; }
    bool discovering() const { return discovering_; }

    // Geometry. The sheet is centred in root (with room kept below for the longest
    // status, so a status never moves the rows); the rows scroll under a fixed
    // header and a fixed footer.
    void layout(const QRectF& root, qreal text_scale);
    const SetupGeometry& geometry() const { return geometry_; }
    bool laid_out() const { return !geometry_.sheet.isEmpty(); }
    qreal scroll() const { return scroll_; }
    qreal scroll_range() const { return scroll_range_; }
    // Moves the rows by dy (positive scrolls down), kept in range, and lays out again.
    void scroll_by(qreal dy);
    // Clickable parts; an input or switch is listed only while it lies
    // vertically inside the visible rows, so nothing scrolled away can be pressed.
    const std::vector<OverlayRegion>& regions() const { return regions_; }
    // The last region containing the point.
    std::optional<OverlayRegion> region_at(const QPointF& point) const;
    void set_pointer(const QPointF& point);

    void draw(host::Canvas& canvas, const host::Theme& theme);
    // The dialog "Mail account setup" with its controls.
    host::AccessNode accessibility() const;

    // Something shown changed since the last frame (typing, caret, hover).
    bool dirty() const;
    void clear_dirty();
    // When the focused input's caret blinks next.
    std::optional<host::Clock::time_point> next_wake() const;

  private:
    void relayout();
    void place_rows(qreal top);
    void place_footer();
    void collect_regions();
    void scroll_into_view(std::size_t index);
    void draw_header(host::Canvas& canvas, const host::Theme& theme);
    void draw_rows(host::Canvas& canvas, const host::Theme& theme);
    void draw_footer(host::Canvas& canvas, const host::Theme& theme);

    std::array<std::unique_ptr<host::TextInput>, kFormInputCount> inputs_;
    bool imap_tls_ = true;
    bool smtp_tls_ = true;
    AuthKind auth_ = AuthKind::Password;
    std::optional<OAuthProvider> provider_;
    bool oauth_client_ = false;
    std::optional<std::size_t> focus_;
    std::optional<QString> status_;
    QString status_field_;
    std::optional<QString> editing_label_;
    bool verifying_ = false;
    bool discovering_ = false;

    QRectF root_;
    qreal scale_ = 1;
    qreal scroll_ = 0;
    qreal scroll_range_ = 0;
    SetupGeometry geometry_;
    std::vector<OverlayRegion> regions_;
    QPointF pointer_{-1, -1};
    bool dirty_ = true;
};

}  // namespace mail
