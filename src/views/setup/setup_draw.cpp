// Painting the setup sheet: scrim, card, heading, the scrolled rows under a
// clip, then the fixed status line, hint and buttons.
#include "host/ui/widgets/button.h"
#include "host/ui/widgets/toggle.h"
#include "views/draw.h"
#include "views/setup/setup_view.h"

namespace mail {

namespace {

// In pixels, not multiplied by the text scale; fill, shadow, border and clip share it so that
// their corners coincide.
constexpr qreal kRadius = 16;
// Has to equal kInset in setup_layout.cpp, or the heading no longer lines up with the rows below
// it.
constexpr qreal kInset = 26;

// Indexed by form input, so the order here must follow the input indices; both port fields share
// one key.
const char* const kLabelKeys[kFormInputCount] = {
    "mail-setup-label-display-name", "mail-setup-label-email",     "mail-setup-label-username",
    "mail-setup-label-password",     "mail-setup-label-imap-host", "mail-setup-label-port",
    "mail-setup-label-smtp-host",    "mail-setup-label-port"};

// Anything other than Google reads as Microsoft, so a further provider needs a case of its own
// here.
QString provider_name(std::optional<OAuthProvider> provider) {
    if (!provider) return t("mail-setup-oauth-provider-fallback");
    return *provider == OAuthProvider::Google ? QString("Google") : QString("Microsoft");
}

// A failure reads as one; anything else (a hint to go on) does not.
bool reads_as_failure(const QString& status, const QString& field) {
    // A status tied to a field counts as a failure whatever its wording.
    if (!field.isEmpty()) return true;
    const QString lower = status.toLower();
    // Matched as parts of the lowercased text: "Couldn't connect" contains "couldn", which stops
    // short of the apostrophe so that either style of it matches.
    for (const char* word : {"couldn", "failed", "error", "refused", "rejected", "denied"})
        if (lower.contains(QLatin1String(word))) return true;
    return false;
}

}  // namespace

void SetupView::draw(host::Canvas& canvas, const host::Theme& window_theme) {
    if (!laid_out()) return;
    // A copy, so the sheet's text scale stays out of the window's theme. scale_ is the clamped
    // value the layout measured with, which keeps drawn text the size its rectangles were made
    // for.
    host::Theme theme = window_theme;
    theme.type.scale = scale_;
    const SetupGeometry& g = geometry_;
    canvas.fill_rect(g.root, QColor(0, 0, 0, 150));
    canvas.shadow(g.sheet, kRadius, QColor(0, 0, 0, 150), 28);
    canvas.fill_rounded_rect(g.sheet, kRadius, theme.surface_raised);
    canvas.stroke_rounded_rect(g.sheet, kRadius, theme.border, 1);
    // One pixel further in, with the radius down from 16 to 15 so that both curves stay parallel.
    canvas.stroke_rounded_rect(g.sheet.adjusted(1, 1, -1, -1), kRadius - 1,
                               with_alpha(theme.text, 0.05), 1);
    canvas.push_clip(g.sheet, kRadius);
    draw_header(canvas, theme);
    // Scrolled rows can lie above or below the content area, so they get a tighter clip, popped
    // before the footer is drawn. The sheet's clip stays on for the footer, whose buttons can pass
    // the bottom edge of a very short sheet.
    canvas.push_clip(g.content);
    draw_rows(canvas, theme);
    canvas.pop_clip();
    draw_footer(canvas, theme);
    canvas.pop_clip();
}

void SetupView::draw_header(host::Canvas& canvas, const host::Theme& theme) {
    const SetupGeometry& g = geometry_;
    const host::TextRenderer text(theme.type);
    const qreal s = scale_;
    const qreal left = g.sheet.left() + kInset;
    const qreal width = g.sheet.width() - 2 * kInset;
    const QString heading = t(editing() ? "mail-setup-heading-edit" : "mail-setup-heading-add");
    const QString subtitle = editing() ? *editing_label_ : t("mail-setup-subtitle-add");
    // The 24 and 4 gaps and the text sizes repeat those in Metrics::header(); change both
    // together, or the subtitle loses its 18 px distance from the rows.
    const qreal top = g.sheet.top() + 24 * s;
    text.draw(canvas, {left, top}, elide(text, heading, 22, QFont::DemiBold, width), 22,
              QFont::DemiBold, theme.text);
    text.draw(canvas, {left, top + text.line_height(22, QFont::DemiBold) + 4 * s},
              elide(text, subtitle, 13, QFont::Normal, width), 13, QFont::Normal, theme.text_muted);
    // With no room for rows, the footer's line falls at this same height and would be drawn over
    // this one.
    if (g.content.height() > 0)
        canvas.line(g.content.topLeft(), g.content.topRight(), with_alpha(theme.border, 0.7), 1);
}

// The rectangles already include the scroll offset, because relayout places the rows from the
// content top minus scroll_; nothing is shifted here.
void SetupView::draw_rows(host::Canvas& canvas, const host::Theme& theme) {
    const SetupGeometry& g = geometry_;
    const host::TextRenderer text(theme.type);
    auto label = [&](const QRectF& rect, const QString& words) {
        text.draw(canvas, rect.topLeft(), elide(text, words, 12, QFont::Medium, rect.width()), 12,
                  QFont::Medium, theme.text_muted);
    };
    for (std::size_t i = 0; i < kFormInputCount; ++i) {
        // An empty rectangle means the field is not shown, as with the password field under OAuth.
        if (g.inputs[i].isEmpty()) continue;
        label(g.labels[i], t(kLabelKeys[i]));
        inputs_[i]->draw(canvas, theme);
        // The field a validation report is about stays marked until the report goes.
        if (!status_field_.isEmpty() && setup_form_inputs(StoredConfig{})[i].field == status_field_)
            canvas.stroke_rounded_rect(g.inputs[i], theme.radius, theme.danger, 1.5);
    }
    label(g.sign_in_label, t("mail-setup-label-sign-in"));
    // Password is 0 and OAuth is 1, the left and right order in which collect_regions registers
    // the two halves for pressing.
    host::ToggleGroup choice({t("mail-setup-auth-password"), t("mail-setup-auth-oauth")},
                             auth_ == AuthKind::OAuth ? 1 : 0);
    choice.apply_layout(g.auth_group);
    choice.draw(canvas, theme);
    if (!g.oauth_button.isEmpty()) {
        host::ButtonLook look;
        look.label = t_args("mail-setup-oauth-sign-in", {{"provider", provider_name(provider_)}});
        look.icon = "external-link";
        look.kind = host::ButtonKind::Primary;
        look.enabled = oauth_available();
        look.hovered = look.enabled && g.oauth_button.contains(pointer_);
        look.text_size = 13;
        host::Button::paint(canvas, theme, g.oauth_button, look);
        const QString note = t(oauth_available() ? "mail-setup-oauth-note-available"
                                                 : "mail-setup-oauth-note-unavailable");
        text.draw(canvas, g.oauth_note.topLeft(),
                  elide(text, note, 12, QFont::Normal, g.oauth_note.width()), 12, QFont::Normal,
                  theme.text_faint);
    }
    // The toggle is painted 4 px (scaled) in from the left, but hover is tested on the full
    // rectangle, the same one that takes presses.
    for (const auto& [rect, on] :
         {std::pair{g.imap_tls, imap_tls_}, std::pair{g.smtp_tls, smtp_tls_}})
        host::Toggle::paint(canvas, theme, rect.adjusted(4 * scale_, 0, 0, 0), t("mail-setup-tls"),
                            on, rect.contains(pointer_));
}

void SetupView::draw_footer(host::Canvas& canvas, const host::Theme& theme) {
    const SetupGeometry& g = geometry_;
    const host::TextRenderer text(theme.type);
    const qreal s = scale_;
    canvas.line(g.footer.topLeft(), g.footer.topRight(), with_alpha(theme.border, 0.7), 1);
    if (status_ && !g.status.isEmpty()) {
        const bool failure = reads_as_failure(*status_, status_field_);
        const QColor ink = failure ? theme.danger : theme.text_muted;
        const qreal icon = 16 * s;
        canvas.icon(QRectF(g.status.left(), g.status.top() + 1 * s, icon, icon),
                    failure ? "alert" : "info", ink);
        // Starts 24 px (scaled) in, 16 for the icon and 8 for the gap; relayout subtracts the same
        // amount when measuring, so the text wraps as it was measured.
        const QRectF words = g.status.adjusted(icon + 8 * s, 0, 0, 0);
        const host::RichTextLayout layout(*status_, theme.type.font(13), words.width());
        // The text may run longer than the three lines its height is capped at; the clip cuts off
        // the rest.
        canvas.push_clip(words.adjusted(0, 0, 2, 0));
        layout.draw(canvas, words.topLeft(), failure ? theme.text : theme.text_muted);
        canvas.pop_clip();
    }
    text.draw(canvas, g.hint.topLeft(),
              elide(text, t("mail-setup-hint-verified"), 12, QFont::Normal, g.hint.width()), 12,
              QFont::Normal, theme.text_faint);

    auto button = [&](const QRectF& rect, const QString& label, host::ButtonKind kind,
                      bool enabled) {
        // relayout gives the remove button a rectangle only while editing, so it is skipped when
        // an account is being added.
        if (rect.isEmpty()) return;
        host::ButtonLook look;
        look.label = label;
        look.kind = kind;
        look.enabled = enabled;
        look.hovered = enabled && rect.contains(pointer_);
        look.text_size = 13;
        host::Button::paint(canvas, theme, rect, look);
    };
    // Verifying wins if both flags are set. Either one also disables saving below, while cancel
    // stays enabled throughout.
    const QString save = verifying_     ? t("mail-setup-verifying")
                         : discovering_ ? t("mail-setup-finding-provider")
                                        : t("mail-setup-save");
    button(g.save, save, host::ButtonKind::Primary, !verifying_ && !discovering_);
    button(g.cancel, t("mail-setup-cancel"), host::ButtonKind::Secondary, true);
    button(g.remove, t("mail-setup-remove"), host::ButtonKind::Danger, true);
}

}  // namespace mail
