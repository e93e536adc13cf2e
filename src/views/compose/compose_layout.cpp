// Where the compose panel sits, how big its parts are, and its regions.
#include <algorithm>
#include <cmath>
#include <limits>

#include "views/compose/compose_view.h"
#include "views/draw.h"

namespace mail {

namespace {

// The host theme's three paddings used by the panel's measured sizes.
constexpr qreal kPad1 = 6;
constexpr qreal kPad2 = 10;
constexpr qreal kPad3 = 16;
// How far a placed panel keeps from the area's edges.
constexpr qreal kEdgeGap = 16;
// A panel can be dragged right only until this much of it is still in view.
constexpr qreal kKeepVisible = 80;

// min and max where a NaN operand yields the other one.
qreal safe_min(qreal a, qreal b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}
qreal safe_max(qreal a, qreal b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

}  // namespace

// Raises anything below 1 to 1 and passes the result to the editor at once. The panel's own sizes
// stay as they are until measure() reads text_scale_ and finds that the metrics changed.
void ComposeView::set_text_scale(qreal scale) {
    text_scale_ = std::max<qreal>(scale, 1);
    editor_->set_text_scale(text_scale_);
}

// Finds a target in the regions of the last layout(). The answer is empty for a part that layout
// left out, such as the From row with a single account or the bold button in plain text.
std::optional<QRectF> ComposeView::region(ComposeTarget target) const {
    for (const ComposeRegion& r : regions_)
        if (r.target == target) return r.rect;
    return std::nullopt;
}

// Picks a default size and position only while placed_ is false, which reset() and
// flip_placement() arrange. Otherwise the present bounds are kept and merely fitted into the new
// area.
void ComposeView::place(const QRectF& area) {
    area_ = area;
    if (!placed_) {
        const qreal s = metrics_.scale;
        const qreal aw = area.width();
        const qreal ah = area.height();
        // At scale 1 an area 1000 wide gives min(560, 968) = 560. An area 400 wide gives 368,
        // which is raised to kMinWidth, 380.
        const qreal w = safe_max(safe_min(560 * s, aw - 32), kMinWidth);
        const qreal h = safe_max(safe_min(460 * s, ah - 32), kMinHeight);
        if (corner_) {
            const qreal x1 = area.right() - kEdgeGap;
            const qreal y0 = area.top() + kEdgeGap;
            // The bottom stops short of the area's edge even if that makes the panel lower than
            // kMinHeight; clamp() then restores the height. In an area 360 high, h is 340 but y1 -
            // y0 is only 328, and clamp() brings it back to 340.
            const qreal y1 = safe_min(y0 + h, area.bottom() - kEdgeGap);
            bounds_ = QRectF(QPointF(x1 - w, y0), QPointF(x1, y1));
        } else {
            const qreal x0 = area.center().x() - w / 2;
            const qreal y0 = safe_max(area.top() + (ah - h) / 2, area.top() + 8);
            bounds_ = QRectF(x0, y0, w, h);
        }
        placed_ = true;
    }
    clamp();
    layout();
}

// Settles the size first, because the range allowed for the top-left corner depends on it.
void ComposeView::clamp() {
    const qreal aw = area_.width();
    const qreal ah = area_.height();
    // The minimum gives way when the area itself is smaller: with aw = 300 both operands are at
    // most 300, so the panel becomes 300 wide instead of 380.
    const qreal w = safe_max(safe_min(bounds_.width(), aw), safe_min(aw, kMinWidth));
    const qreal h = safe_max(safe_min(bounds_.height(), ah), safe_min(ah, kMinHeight));
    // std::clamp needs a lower bound that is not above the upper one, so the upper bound is raised
    // to the left edge if the subtraction falls below it.
    qreal x0 = std::clamp(bounds_.left(), area_.left(), safe_max(area_.right() - w, area_.left()));
    x0 = safe_min(x0, area_.right() - kKeepVisible);
    qreal y0 = std::clamp(bounds_.top(), area_.top(), safe_max(area_.bottom() - h, area_.top()));
    y0 = safe_max(y0, area_.top());
    bounds_ = QRectF(x0, y0, w, h);
}

// Derives the sizes from the text as rendered, each with a floor, and places the panel again only
// if one of them changed.
void ComposeView::measure(const host::TextRenderer& renderer, const host::Theme& theme) {
    (void)theme;
    const qreal scale = std::max<qreal>(text_scale_, 1);
    auto width = [&](const QString& text, qreal size, QFont::Weight weight = QFont::Normal) {
        return renderer.measure(text, size, weight).width();
    };
    ComposeMetrics m;
    m.scale = scale;
    // The floor holds for small text: a line height of 20 gives 32 and so 38, while a line height
    // of 30 gives 42.
    m.header_h = std::max(renderer.line_height(14, QFont::DemiBold) + 2 * kPad1, 38.0);
    m.small_line_h = renderer.line_height(12);
    m.field_h = std::max(renderer.line_height(14) + 2 * kPad1, 32.0);
    m.toolbar_h = std::max(renderer.line_height(13) + 2 * kPad1 + 6, 36.0);
    m.button_h = std::max(renderer.line_height(13, QFont::DemiBold) + 2 * kPad1, 36.0);
    m.cc_bcc_w = std::max(width(t("mail-compose-cc-bcc"), 11.5) + 2 * kPad2, 64.0);
    m.attach_w = std::max(width(t("mail-compose-attach"), 11.5) + 2 * kPad2, 84.0);
    m.format_w = std::max(width(QString::fromUtf8("● HTML"), 11.5) + 2 * kPad3, 96.0);
    m.send_w = std::max(width(t("mail-compose-send"), 13, QFont::DemiBold) + 2 * kPad3, 96.0);
    m.save_w = std::max(width(t("mail-compose-save-draft"), 13) + 2 * kPad3, 110.0);
    m.discard_w = std::max(width(t("mail-compose-discard"), 13) + 2 * kPad3, 96.0);
    m.add_w =
        std::max(width(t("mail-compose-prompt-add"), 12.5, QFont::DemiBold) + 2 * kPad2, 66.0);
    m.cancel_w = std::max(width(t("mail-compose-prompt-cancel"), 12) + 2 * kPad2, 72.0);
    // The scale is one of the compared members, so a new text scale gets past this return even if
    // all other sizes are equal.
    if (m == metrics_) return;
    // A panel not yet placed is skipped, since place() below computes its size from the new scale
    // anyway. For a placed one, going from 1 to 1.5 turns a width of 560 into 840.
    if (m.scale != metrics_.scale && placed_) {
        // A new text scale keeps the top-left corner and scales the size.
        const qreal factor = m.scale / std::max(metrics_.scale, 2.2e-16);
        bounds_.setWidth(std::max(bounds_.width() * factor, kMinWidth));
        bounds_.setHeight(std::max(bounds_.height() * factor, kMinHeight));
    }
    // Must come after the factor is computed from the old scale and before place(), which reads
    // the new metrics along with layout().
    metrics_ = m;
    place(area_);
}

// Rebuilds all regions from bounds_ and metrics_: rows are stacked down from the header, the
// buttons and prompt up from the bottom edge, and the body gets what remains. The order of the
// add() calls matters, because tooltip() searches from the last region back. Run it after any
// change to which rows are shown.
void ComposeView::layout() {
    regions_.clear();
    const ComposeMetrics& m = metrics_;
    const qreal s = m.scale;
    const qreal x0 = bounds_.left(), y0 = bounds_.top(), x1 = bounds_.right(),
                y1 = bounds_.bottom();
    const qreal L = x0 + 14, R = x1 - 14;
    // Left edge of the field column. With x0 = 100 and scale 1.5, L is 114 and F is 195.
    const qreal F = L + 54 * s;
    auto add = [this](QRectF rect, ComposeTarget target) { regions_.push_back({rect, target}); };
    // A right edge left of the start is pulled back to it, so a narrow panel yields zero width,
    // not a negative one.
    auto span = [](qreal left, qreal top, qreal right, qreal height) {
        return QRectF(QPointF(left, top), QPointF(std::max(left, right), top + height));
    };

    add(QRectF(QPointF(x0, y0), QPointF(x1, y0 + m.header_h)), ComposeTarget::TitleBar);
    // The title bar region was added first and lies under both buttons, so a search from the end
    // finds the buttons. With header_h = 38, b is 28: close spans x1 - 36 to x1 - 8 and placement
    // x1 - 68 to x1 - 40.
    const qreal b = std::max(m.header_h - 10, 28.0);
    const qreal by = y0 + (m.header_h - b) / 2;
    add(QRectF(x1 - 8 - b, by, b, b), ComposeTarget::CloseButton);
    add(QRectF(x1 - 12 - 2 * b, by, b, b), ComposeTarget::PlacementButton);

    qreal top = y0 + m.header_h + 10;
    if (from_choices_.size() > 1) {
        add(span(F, top, R, m.field_h), ComposeTarget::FromChoice);
        top += m.field_h + 8;
    }
    const QRectF to = span(F, top, R - m.cc_bcc_w - 8, m.field_h);
    to_input_->apply_layout(to);
    add(to, ComposeTarget::ToField);
    add(span(R - m.cc_bcc_w, top, R, m.field_h), ComposeTarget::CcBccToggle);
    // Tracks the lowest row so far. With the starting metrics and no From row, To ends at y0 + 80;
    // Subject then starts at y0 + 88, or at y0 + 168 when Cc and Bcc are shown.
    qreal bottom = top + m.field_h;
    if (show_cc_bcc_) {
        for (auto [input, target] : {std::pair{cc_input_.get(), ComposeTarget::CcField},
                                     std::pair{bcc_input_.get(), ComposeTarget::BccField}}) {
            const QRectF row = span(F, bottom + 8, R, m.field_h);
            input->apply_layout(row);
            add(row, target);
            bottom = row.bottom();
        }
    }
    const QRectF subject = span(F, bottom + 8, R - m.attach_w - 8, m.field_h);
    subject_input_->apply_layout(subject);
    add(subject, ComposeTarget::SubjectField);
    add(span(R - m.attach_w, bottom + 8, R, m.field_h), ComposeTarget::AttachButton);

    const qreal tb = subject.bottom() + 10;
    const qreal q = m.toolbar_h - 6;
    // Plain text has no formatting buttons, but the format toggle is added in both modes. With q =
    // 30 the buttons step by 34, and the extra 8 after underline puts the first heading button at
    // L + 110.
    if (format_ == ComposeFormat::Html) {
        qreal x = L;
        for (ComposeTarget target : {ComposeTarget::BoldButton, ComposeTarget::ItalicButton,
                                     ComposeTarget::UnderlineButton, ComposeTarget::Heading1Button,
                                     ComposeTarget::Heading2Button, ComposeTarget::BulletButton,
                                     ComposeTarget::NumberedButton, ComposeTarget::QuoteButton,
                                     ComposeTarget::LinkButton}) {
            add(QRectF(x, tb, q, q), target);
            x += q + 4 + (target == ComposeTarget::UnderlineButton ? 8 : 0);
        }
    }
    add(span(R - m.format_w, tb, R, q), ComposeTarget::FormatToggle);

    const qreal bt = y1 - 8 - m.button_h;
    // P is the top of the prompt, or without one the lower limit for the strip and body. With the
    // starting metrics it is y1 - 52, and an open prompt moves it up 48 to y1 - 100.
    const qreal P = bt - 8 - (link_prompt_ ? 16 + m.field_h : 0);
    prompt_rect_ = link_prompt_ ? QRectF(QPointF(L, P), QPointF(R, bt - 8)) : QRectF();
    // A calendar invitation needs the strip even when there are no attachments.
    strip_rect_ = (attachments_.empty() && !calendar_ics_)
                      ? QRectF()
                      : QRectF(QPointF(L, P - 30 * s), QPointF(R, P));
    const qreal strip_top = (attachments_.empty() && !calendar_ics_) ? P : P - 30 * s;
    // The bottom never goes above the top. At height 340 with the starting metrics, Cc and Bcc
    // shown and the prompt open, the top is y0 + 246 but the space ends at y0 + 226, so the body
    // has zero height.
    body_rect_ = QRectF(QPointF(L, tb + m.toolbar_h),
                        QPointF(R, std::max(tb + m.toolbar_h, strip_top - 14)));
    editor_->set_bounds(body_rect_);
    body_input_->apply_layout(body_rect_.adjusted(4, 4, -4, -4));
    add(body_rect_, ComposeTarget::BodyArea);

    add(span(L, bt, L + m.send_w, m.button_h), ComposeTarget::SendButton);
    add(span(L + m.send_w + 8, bt, L + m.send_w + 8 + m.save_w, m.button_h),
        ComposeTarget::SaveDraftButton);
    add(span(R - m.discard_w, bt, R, m.button_h), ComposeTarget::DiscardButton);

    if (link_prompt_) {
        // The prompt is 16 higher than a field, which leaves 8 above and 8 below this row.
        const qreal row = P + 8;
        const QRectF input = span(L + 92 * s, row, R - m.cancel_w - 8 - m.add_w - 12, m.field_h);
        link_prompt_->apply_layout(input);
        add(input, ComposeTarget::PromptInput);
        add(span(R - m.cancel_w - 8 - m.add_w, row, R - m.cancel_w - 8, m.field_h),
            ComposeTarget::PromptAdd);
        add(span(R - m.cancel_w, row, R, m.field_h), ComposeTarget::PromptCancel);
    }
}

}  // namespace mail
