// Painting the compose panel.
#include "host/ui/widgets/button.h"
#include "views/compose/compose_view.h"
#include "views/draw.h"

namespace mail {

namespace {

// The toolbar's glyphs, by target.
QString toolbar_glyph(ComposeTarget target) {
    // A target outside the toolbar gets an empty string, so a button added to the toolbar range
    // needs a case here or it is painted without a glyph.
    switch (target) {
        case ComposeTarget::BoldButton:
            return "B";
        case ComposeTarget::ItalicButton:
            return "I";
        case ComposeTarget::UnderlineButton:
            return "U";
        case ComposeTarget::Heading1Button:
            return "H1";
        case ComposeTarget::Heading2Button:
            return "H2";
        case ComposeTarget::BulletButton:
            return QString::fromUtf8("•");
        case ComposeTarget::NumberedButton:
            return "1.";
        case ComposeTarget::QuoteButton:
            return QString::fromUtf8("“");
        case ComposeTarget::LinkButton:
            return QString::fromUtf8("🔗");
        default:
            return {};
    }
}

bool is_toolbar(ComposeTarget target) {
    // This compares enumerator values, so it holds only while the toolbar's targets stay
    // contiguous in ComposeTarget, with BoldButton first and LinkButton last. A target inserted
    // between them is painted by draw_toolbar as well.
    return target >= ComposeTarget::BoldButton && target <= ComposeTarget::LinkButton;
}

// Text centred in a rectangle.
void centred(host::Canvas& canvas, const host::TextRenderer& text, const QRectF& rect,
             const QString& label, qreal size, QFont::Weight weight, const QColor& colour) {
    // Measured at the size and weight it is drawn with, or the label would sit off centre. In a
    // rectangle from 100 to 130 the centre is 115, so a label 10 wide starts at 110. One wider
    // than the rectangle overhangs both sides equally, because nothing is elided or clipped here.
    const QSizeF measured = text.measure(label, size, weight);
    text.draw(canvas,
              {rect.center().x() - measured.width() / 2, rect.center().y() - measured.height() / 2},
              label, size, weight, colour);
}

}  // namespace

// Asks the editor afresh on each call and keeps nothing, so the painted buttons and the pressed
// states in accessibility() come from the same source. The marks are indexed as press_region
// toggles them: 0 bold, 1 italic, 2 underline. The link button has no lasting state and falls to
// the default.
bool ComposeView::toolbar_active(ComposeTarget target) const {
    const RichTextEditor::Marks marks = editor_->active_marks();
    const BlockKind kind = editor_->current_kind();
    switch (target) {
        case ComposeTarget::BoldButton:
            return marks[0];
        case ComposeTarget::ItalicButton:
            return marks[1];
        case ComposeTarget::UnderlineButton:
            return marks[2];
        case ComposeTarget::Heading1Button:
            return kind == BlockKind::heading(1);
        case ComposeTarget::Heading2Button:
            return kind == BlockKind::heading(2);
        case ComposeTarget::BulletButton:
            return kind.type == BlockType::Bullet;
        case ComposeTarget::NumberedButton:
            return kind.type == BlockType::Numbered;
        case ComposeTarget::QuoteButton:
            return kind.type == BlockType::Quote;
        default:
            return false;
    }
}

void ComposeView::draw(host::Canvas& canvas, const host::Theme& window_theme) {
    // A closed panel paints nothing, not even the backdrop.
    if (!open_) return;
    // Every size of the panel follows the user's text scale.
    host::Theme theme = window_theme;
    // The scale is set on a copy, so the window's own theme keeps its scale, and before the
    // renderer is built from theme.type, so that measuring and painting use the same text sizes.
    theme.type.scale = text_scale_;
    const host::TextRenderer text(theme.type);
    measure(text, theme);
    // Only the centred placement dims the window, with black at 110 of 255 (about 43 percent). It
    // has to come before the frame, or it would darken the panel too.
    if (!corner_) canvas.fill_rect(area_, QColor(0, 0, 0, 110));  // the backdrop
    // From here the order is back to front: the frame fills the whole of the panel's bounds, so
    // anything painted before it would be lost.
    draw_frame(canvas, theme, text);
    draw_from(canvas, theme, text);
    draw_fields(canvas, theme, text);
    draw_toolbar(canvas, theme, text);
    draw_body(canvas, theme, text);
    draw_prompt(canvas, theme, text);
    draw_buttons(canvas, theme);
}

void ComposeView::draw_frame(host::Canvas& canvas, const host::Theme& theme,
                             const host::TextRenderer& text) {
    constexpr qreal kRadius = 14;
    // The shadow goes down first, so that the panel's opaque shape covers the part of it that
    // falls inside.
    canvas.shadow(bounds_, kRadius, QColor(0, 0, 0, 170), 28);
    canvas.fill_rounded_rect(bounds_, kRadius, theme.surface_raised);
    const QRectF bar(bounds_.topLeft(), QSizeF(bounds_.width(), metrics_.header_h));
    // Rounded at the top only: a rounded fill with its lower half squared off.
    canvas.push_clip(bounds_, kRadius);
    // The clip is the whole panel's rounded shape and the bar is only header_h tall, so the top
    // corners cut it while its lower edge stays straight.
    canvas.fill_rect(bar, lift(theme, theme.sidebar, 0.12));
    canvas.pop_clip();
    canvas.line(bar.bottomLeft(), bar.bottomRight(), theme.border, 1);
    // Stroked after the bar, whose fill would otherwise cover the outline along the top.
    canvas.stroke_rounded_rect(bounds_, kRadius, theme.border, 1);

    // An empty title falls back to a fixed one, so the bar is never blank.
    const QString title = title_.isEmpty() ? QString("New message") : title_;
    // The title starts 14 in from the left and may take the panel's width less 100. In a panel 520
    // wide it is elided to 420 and ends by 434, which leaves 86 free before the right edge for the
    // buttons.
    const qreal title_h = text.line_height(14, QFont::DemiBold);
    text.draw(canvas, {bounds_.left() + 14, bar.center().y() - title_h / 2},
              elide(text, title, 14, QFont::DemiBold, bounds_.width() - 100), 14, QFont::DemiBold,
              theme.text);
    for (ComposeTarget target : {ComposeTarget::PlacementButton, ComposeTarget::CloseButton}) {
        // The layout decides what is there: a target without a region is skipped, here and in the
        // other draw methods.
        const auto rect = region(target);
        if (!rect) continue;
        if (rect->contains(pointer_)) canvas.fill_rounded_rect(*rect, 7, theme.hover);
        // The close button has one glyph; the placement button's depends on corner_, so it changes
        // once a press has flipped the placement.
        const QString glyph = target == ComposeTarget::CloseButton ? QString::fromUtf8("✕")
                              : corner_                            ? QString::fromUtf8("❐")
                                                                   : QString::fromUtf8("↗");
        centred(canvas, text, *rect, glyph, 13, QFont::Normal, theme.text_muted);
    }
}

// The sending account as a chip that turns to the next account when pressed.
void ComposeView::draw_from(host::Canvas& canvas, const host::Theme& theme,
                            const host::TextRenderer& text) {
    const auto rect = region(ComposeTarget::FromChoice);
    if (!rect) return;
    const qreal label_h = text.line_height(12);
    text.draw(canvas, {bounds_.left() + 14, rect->center().y() - label_h / 2},
              t("mail-compose-label-from"), 12, QFont::Normal, theme.text_muted);
    // An account that matches none of the choices leaves the label empty, and the chip shows the
    // arrow alone.
    QString label;
    for (const FromChoice& choice : from_choices_)
        if (choice.account == from_account_) label = choice.label;
    // The label is put in by a single arg() call, so a percent sign with a digit inside an
    // account's label is not taken for another placeholder.
    const QString shown = QString::fromUtf8("%1  ▾").arg(label);
    // The 20 is a padding of 10 on each side. A text 90 wide gives a chip of 110; if the region is
    // only 80 wide the chip stops at 80 and the text is elided to 60.
    const qreal w = std::min(text.measure(shown, 13).width() + 20, rect->width());
    const QRectF pill(rect->left(), rect->top() + 3, w, rect->height() - 6);
    // Hover is tested against the region and not the narrower chip, because the region is what a
    // press is matched against.
    canvas.fill_rounded_rect(
        pill, 7, rect->contains(pointer_) ? theme.hover : lift(theme, theme.hover, 0.4));
    text.draw(canvas, {pill.left() + 10, pill.center().y() - text.line_height(13) / 2},
              elide(text, shown, 13, QFont::Normal, pill.width() - 20), 13, QFont::Normal,
              theme.text);
}

void ComposeView::draw_fields(host::Canvas& canvas, const host::Theme& theme,
                              const host::TextRenderer& text) {
    // Each row ties a region to the field whose input is drawn in it. A mismatched pair would put
    // the focus line under the wrong input.
    const struct {
        ComposeTarget target;
        ComposeField field;
        const char* label;
    } rows[] = {{ComposeTarget::ToField, ComposeField::To, "mail-compose-label-to"},
                {ComposeTarget::CcField, ComposeField::Cc, "mail-compose-label-cc"},
                {ComposeTarget::BccField, ComposeField::Bcc, "mail-compose-label-bcc"},
                {ComposeTarget::SubjectField, ComposeField::Subject, "mail-compose-label-subject"}};
    const qreal label_h = text.line_height(12);
    for (const auto& row : rows) {
        const auto rect = region(row.target);
        // Without a region the label, the line and the input are left out together, so a hidden
        // row leaves nothing behind.
        if (!rect) continue;
        text.draw(canvas, {bounds_.left() + 14, rect->center().y() - label_h / 2}, t(row.label), 12,
                  QFont::Normal, theme.text_muted);
        // Focus shows only in the colour of the line under the field; its width stays 1, so
        // nothing shifts when the focus moves.
        const bool focused = focus_ == row.field;
        canvas.line(rect->bottomLeft(), rect->bottomRight(),
                    focused ? theme.accent : with_alpha(theme.border, 0.9), 1);
        input(row.field).draw(canvas, theme);
    }
    // The Cc/Bcc chip stays lit while its rows are shown. Attaching is a single action with no
    // state to show, so its chip is never active.
    const struct {
        ComposeTarget target;
        const char* label;
        bool active;
    } chips[] = {{ComposeTarget::CcBccToggle, "mail-compose-cc-bcc", show_cc_bcc_},
                 {ComposeTarget::AttachButton, "mail-compose-attach", false}};
    for (const auto& chip : chips) {
        const auto rect = region(chip.target);
        if (!rect) continue;
        // The chip is drawn 3 smaller at the top and bottom than its region, which stays the area
        // for hovering and pressing.
        const QRectF pill = rect->adjusted(0, 3, 0, -3);
        // An active chip keeps its accent tint under the pointer; only an inactive one brightens
        // on hover.
        if (chip.active)
            canvas.fill_rounded_rect(pill, 7, with_alpha(theme.accent, 0.22));
        else
            canvas.fill_rounded_rect(
                pill, 7, lift(theme, theme.surface_raised, rect->contains(pointer_) ? 0.6 : 0.35));
        centred(canvas, text, pill, t(chip.label), 11.5, QFont::Normal, theme.text);
    }
}

void ComposeView::draw_toolbar(host::Canvas& canvas, const host::Theme& theme,
                               const host::TextRenderer& text) {
    // Walks the regions themselves instead of a fixed list, so a button is painted exactly when
    // the layout gave it a place.
    for (const ComposeRegion& r : regions_) {
        if (!is_toolbar(r.target)) continue;
        // The active tint wins over the hover colour, so a mark that is on stays recognisable
        // while the pointer rests on its button.
        if (toolbar_active(r.target))
            canvas.fill_rounded_rect(r.rect, 6, with_alpha(theme.accent, 0.28));
        else
            canvas.fill_rounded_rect(
                r.rect, 6,
                r.rect.contains(pointer_) ? theme.hover : lift(theme, theme.surface_raised, 0.35));
        // The B alone is set in bold, as a sample of what it does; the other glyphs share one
        // weight.
        const QFont::Weight weight =
            r.target == ComposeTarget::BoldButton ? QFont::Bold : QFont::DemiBold;
        centred(canvas, text, r.rect, toolbar_glyph(r.target), 13, weight, theme.text);
    }
    if (const auto rect = region(ComposeTarget::FormatToggle)) {
        canvas.fill_rounded_rect(
            *rect, 6, lift(theme, theme.surface_raised, rect->contains(pointer_) ? 0.6 : 0.35));
        // The filled or hollow circle tells the format apart without relying on the colour, which
        // is muted for plain text as well.
        const QString label = format_ == ComposeFormat::Html ? QString::fromUtf8("● HTML")
                                                             : QString::fromUtf8("○ Text");
        centred(canvas, text, *rect, label, 11.5, QFont::Normal,
                format_ == ComposeFormat::Html ? theme.text : theme.text_muted);
    }
}

void ComposeView::draw_body(host::Canvas& canvas, const host::Theme& theme,
                            const host::TextRenderer& text) {
    canvas.fill_rounded_rect(body_rect_, 8, lift(theme, theme.surface, 0.1));
    canvas.stroke_rounded_rect(
        body_rect_, 8, focus_ == ComposeField::Body ? with_alpha(theme.accent, 0.7) : theme.border,
        1);
    // The clip starts after the outline is stroked, so scrolled text is cut at the rounded corners
    // while the outline stays whole. Only the body of the current format is drawn; the other one
    // keeps its place unseen.
    canvas.push_clip(body_rect_, 8);
    if (format_ == ComposeFormat::Html)
        editor_->draw(canvas, theme);
    else
        body_input_->draw(canvas, theme);
    canvas.pop_clip();

    // With no strip laid out there is nothing left to paint. The body's clip is already popped
    // here, so returning leaves the canvas balanced.
    if (strip_rect_.isEmpty()) return;
    canvas.push_clip(strip_rect_);
    qreal x = strip_rect_.left();
    const qreal h = strip_rect_.height() - 4;
    QStringList names;
    // The calendar invitation is held apart from the attachments, so it gets a chip of its own
    // under a fixed name, ahead of the others.
    if (calendar_ics_) names.append("invitation.ics");
    for (const DraftAttachment& a : attachments_)
        names.append(a.filename);
    for (const QString& filename : names) {
        // A name is cut to 180, which keeps one long file name from filling the strip: no chip is
        // wider than 34 + 180 + 12 = 226.
        const QString name = elide(text, filename, 11.5, QFont::Normal, 180);
        // The name starts 32 in, after the paper clip. One 60 wide makes a chip of 106 and ends at
        // 92, leaving 14 on the right.
        const qreal w = 34 + text.measure(name, 11.5).width() + 12;
        const QRectF chip(x, strip_rect_.top() + 2, w, h);
        canvas.fill_rounded_rect(chip, 7, lift(theme, theme.surface_raised, 0.72));
        const qreal icon_h = text.line_height(12);
        text.draw(canvas, {chip.left() + 10, chip.center().y() - icon_h / 2},
                  QString::fromUtf8("📎"), 12, QFont::Normal, theme.text);
        text.draw(canvas, {chip.left() + 32, chip.center().y() - text.line_height(11.5) / 2}, name,
                  11.5, QFont::Normal, theme.text);
        x = chip.right() + 8;
        // A chip that starts inside the strip and runs past its end is still painted and cut by
        // the clip; those after it are not. This leaves the loop and not the method, because the
        // clip below must be popped.
        if (x > strip_rect_.right()) break;
    }
    canvas.pop_clip();
}

void ComposeView::draw_prompt(host::Canvas& canvas, const host::Theme& theme,
                              const host::TextRenderer& text) {
    // The prompt's input exists only while the prompt is open, so the pointer doubles as the open
    // flag.
    if (!link_prompt_) return;
    const auto input_rect = region(ComposeTarget::PromptInput);
    if (!input_rect) return;
    // The row takes its width from the prompt's rectangle but its height from the input, with 4
    // added above and below.
    const QRectF row(prompt_rect_.left(), input_rect->top() - 4, prompt_rect_.width(),
                     input_rect->height() + 8);
    canvas.fill_rounded_rect(row, 9, lift(theme, theme.surface_raised, 0.3));
    text.draw(canvas, {row.left() + 14, row.center().y() - text.line_height(12) / 2},
              t("mail-compose-prompt-link"), 12, QFont::Normal, theme.text_muted);
    canvas.line(input_rect->bottomLeft(), input_rect->bottomRight(), theme.accent, 1);
    link_prompt_->draw(canvas, theme);
    // The two buttons are looked up separately, so either is painted even if the other has no
    // region.
    const auto add = region(ComposeTarget::PromptAdd);
    const auto cancel = region(ComposeTarget::PromptCancel);
    if (add)
        host::Button::paint(canvas, theme, add->adjusted(0, 2, 0, -2),
                            {t("mail-compose-prompt-add"),
                             {},
                             host::ButtonKind::Primary,
                             add->contains(pointer_),
                             false,
                             true,
                             false,
                             12.5,
                             7});
    if (cancel)
        host::Button::paint(canvas, theme, cancel->adjusted(0, 2, 0, -2),
                            {t("mail-compose-prompt-cancel"),
                             {},
                             host::ButtonKind::Secondary,
                             cancel->contains(pointer_),
                             false,
                             true,
                             false,
                             12,
                             7});
}

// No text renderer is passed in: the buttons paint their labels from the theme, which is the copy
// that carries the panel's text scale.
void ComposeView::draw_buttons(host::Canvas& canvas, const host::Theme& theme) {
    const struct {
        ComposeTarget target;
        const char* label;
        host::ButtonKind kind;
    } buttons[] = {
        {ComposeTarget::SendButton, "mail-compose-send", host::ButtonKind::Primary},
        {ComposeTarget::SaveDraftButton, "mail-compose-save-draft", host::ButtonKind::Secondary},
        {ComposeTarget::DiscardButton, "mail-compose-discard", host::ButtonKind::Ghost}};
    for (const auto& b : buttons) {
        const auto rect = region(b.target);
        if (!rect) continue;
        // The braces fill the button's description by position, so a change to the order of its
        // members must be followed here and in draw_prompt.
        host::Button::paint(
            canvas, theme, *rect,
            {t(b.label), {}, b.kind, rect->contains(pointer_), false, true, false, 13, 9});
    }
}

}  // namespace mail
