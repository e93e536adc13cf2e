/*
 * Holds at most one undoable change with its deadline, and works out where the toast sits. offer
 * sets both, and take, which expire calls once time is up, clears both. Whatever needs a position
 * lays the toast out afresh from the window, the text scale, the change's text and the rects to
 * keep clear of. No layout is cached, so presses, painting and the access tree agree as long as
 * those inputs stay the same. A window too small for the layout hides the toast but keeps the
 * change, which take still hands over.
 */
#include "app/overlays/undo_toast.h"

#include <algorithm>

#include "host/ui/access/access_role.h"
#include "host/ui/text.h"

namespace mail {

namespace {

// Sizes at text scale 1.
constexpr qreal kHeight = 48;
constexpr qreal kBottomGap = 24;
constexpr qreal kPad = 16;
constexpr qreal kIcon = 18;
constexpr qreal kIconGap = 12;
constexpr qreal kTextSize = 13;
constexpr qreal kButtonGap = 18;
constexpr qreal kButtonHeight = 32;
constexpr qreal kButtonPadX = 14;
constexpr qreal kMaxWidth = 560;
// Between the toast and what it keeps clear of.
constexpr qreal kKeepClearGap = 12;
constexpr const char* kButtonLabel = "Undo";

// Layout and painting must scale by the same value, so both go through here: a text scale of 4
// counts as 3, and 0.5 as 0.75.
qreal clamped(qreal text_scale) {
    return std::clamp<qreal>(text_scale, 0.75, 3);
}

host::TextRenderer renderer() {
    // Geometry is needed before the first frame (input and the access tree
    // read it), so it is measured with the window's own typography.
    static const host::Theme theme = host::Theme::dark();
    // The sizes handed to this renderer already carry the text scale, 13 becoming 26 at scale 2,
    // so the typography's own scale is held at 1.
    host::Typography type = theme.type;
    type.scale = 1;
    return host::TextRenderer(type);
}

struct Parts {
    UndoToastGeometry geometry;
    QString shown;  // the text, shortened to fit
    QRectF icon;
    QPointF text_at;
};

// Moves the panel off what it must leave in view: to its left while it still
// fits the window there, else above it.
QRectF clear_of(QRectF panel, const std::vector<QRectF>& keep_clear, const QRectF& window,
                qreal gap) {
    // The rects are taken in order, each tested against the panel where the earlier ones left it.
    for (const QRectF& kept : keep_clear) {
        // Coming nearer than the gap already counts as a collision. With a gap of 12, a panel 400
        // wide and a kept part starting at 700, the panel moves to 288 and ends at 688.
        if (!panel.intersects(kept.adjusted(-gap, -gap, gap, gap))) continue;
        const qreal left = kept.left() - gap - panel.width();
        if (left >= window.left() + gap)
            panel.moveLeft(left);
        else
            panel.moveBottom(kept.top() - gap);
    }
    return panel;
}

std::optional<Parts> lay_out(const QRectF& window, qreal text_scale, const QString& text,
                             const std::vector<QRectF>& keep_clear) {
    if (window.width() < 120 || window.height() < 80) return std::nullopt;
    const qreal s = clamped(text_scale);
    const host::TextRenderer r = renderer();
    const qreal size = kTextSize * s;
    const qreal button_w =
        r.measure(kButtonLabel, size, QFont::DemiBold).width() + 2 * kButtonPadX * s;
    // The width of everything but the text: at scale 1, 80 plus the button.
    const qreal fixed = 2 * kPad * s + kIcon * s + kIconGap * s + kButtonGap * s + button_w;
    // The 32 is not scaled, so a centred panel has at least 16 free on either side at any text
    // scale.
    const qreal max_width = std::min(window.width() - 32, kMaxWidth * s);
    Parts out;
    // Shortened and measured in the Medium weight that paint draws with, so that the width fits
    // the text. At scale 1, a text measuring 150 beside a button 60 wide gives a panel of 290.
    out.shown = r.elide_to_width_weighted(text, size, QFont::Medium, max_width - fixed);
    const qreal width =
        std::min(max_width, r.measure(out.shown, size, QFont::Medium).width() + fixed);
    const qreal height = kHeight * s;
    const QRectF panel = clear_of(QRectF(window.center().x() - width / 2,
                                         window.bottom() - kBottomGap * s - height, width, height),
                                  keep_clear, window, kKeepClearGap * s);
    const qreal button_h = kButtonHeight * s;
    // Half the padding lies right of the button, 8 at scale 1, which matches the space above and
    // below a button 32 high in a panel 48 high. The other half goes between text and button,
    // making that space 26.
    const QRectF button(panel.right() - kPad * s / 2 - button_w, panel.center().y() - button_h / 2,
                        button_w, button_h);
    out.geometry = {panel, button};
    out.icon =
        QRectF(panel.left() + kPad * s, panel.center().y() - kIcon * s / 2, kIcon * s, kIcon * s);
    out.text_at = QPointF(out.icon.right() + kIconGap * s,
                          panel.center().y() - r.line_height(size, QFont::Medium) / 2);
    return out;
}

}  // namespace

QString undo_icon(const std::vector<MovedMessage>& moved) {
    // front() needs at least one move. Where messages went to different folders, the first one
    // decides the icon.
    if (moved.empty()) return "folder";
    switch (moved.front().to) {
        case FolderRole::Archive:
            return "archive";
        case FolderRole::Trash:
            return "trash";
        case FolderRole::Junk:
            return "junk";
        case FolderRole::Inbox:
            return "inbox";
        default:
            return "folder";
    }
}

void UndoToast::offer(UndoableChange change, host::Clock::time_point now) {
    change_ = std::move(change);
    deadline_ = now + kLifetime;
    dirty_ = true;
}

std::optional<UndoableChange> UndoToast::take() {
    std::optional<UndoableChange> out = std::move(change_);
    // A moved-from optional still holds a value, so without this reset open() would stay true.
    change_.reset();
    deadline_.reset();
    dirty_ = true;
    return out;
}

bool UndoToast::expire(host::Clock::time_point now) {
    // Hovering can only lengthen the wait. With the deadline at 6 s, a call at 5 s moves it to 7
    // s, while one at 1 s leaves it at 6 s. This comes before the time check, so a late call under
    // a resting pointer extends the toast instead of closing it.
    if (deadline_ && pointer_ && panel_contains(*pointer_))
        deadline_ = std::max(*deadline_, now + kAfterHover);
    if (!deadline_ || now < *deadline_) return false;
    (void)take();
    return true;
}

void UndoToast::set_bounds(const QRectF& window, qreal text_scale) {
    // Repeating the same bounds must not mark the toast dirty, or it would report a changed look
    // when nothing had moved.
    if (window == window_ && text_scale == text_scale_) return;
    window_ = window;
    text_scale_ = text_scale;
    dirty_ = true;
}

void UndoToast::keep_clear_of(std::vector<QRectF> rects) {
    // Set just before the toast is painted, so the frame under way shows it:
    // no further frame is needed.
    keep_clear_ = std::move(rects);
}

std::optional<UndoToastGeometry> UndoToast::geometry() const {
    if (!change_) return std::nullopt;
    const auto parts = lay_out(window_, text_scale_, change_->text, keep_clear_);
    if (!parts) return std::nullopt;
    return parts->geometry;
}

bool UndoToast::button_contains(const QPointF& point) const {
    const auto g = geometry();
    return g && g->button.contains(point);
}

bool UndoToast::panel_contains(const QPointF& point) const {
    const auto g = geometry();
    return g && g->panel.contains(point);
}

void UndoToast::paint(host::Canvas& canvas, const host::Theme& theme,
                      const QPointF& pointer) const {
    if (!change_) return;
    const auto parts = lay_out(window_, text_scale_, change_->text, keep_clear_);
    if (!parts) return;
    const qreal s = clamped(text_scale_);
    const QRectF& panel = parts->geometry.panel;
    const QRectF& button = parts->geometry.button;
    const qreal radius = panel.height() / 2;
    canvas.shadow(panel, radius, QColor(0, 0, 0, 150), 16);
    canvas.fill_rounded_rect(panel, radius, theme.surface_raised);
    QColor wash = theme.accent;
    wash.setAlphaF(0.08);
    canvas.fill_rounded_rect(panel, radius, wash);
    QColor edge = theme.accent;
    edge.setAlphaF(0.30);
    canvas.stroke_rounded_rect(panel, radius, edge, 1);
    canvas.icon(parts->icon, undo_icon(change_->moved), theme.text_muted);
    const host::TextRenderer r = renderer();
    const qreal size = kTextSize * s;
    r.draw(canvas, parts->text_at, parts->shown, size, QFont::Medium, theme.text);
    // A hairline sets the button apart from what the toast says.
    const qreal gap = kButtonGap * s / 2;
    QColor rule = theme.border;
    // At scale 1 the line stands 9 left of the button and 17 after the text, and covers the middle
    // 24 of the panel's 48.
    canvas.line(QPointF(button.left() - gap, panel.top() + 12 * s),
                QPointF(button.left() - gap, panel.bottom() - 12 * s), rule, 1);
    // Hover here follows the pointer passed in, whereas expire goes by the one given to
    // pointer_at.
    const bool hovered = button.contains(pointer);
    QColor fill = theme.accent;
    fill.setAlphaF(hovered ? 0.24 : 0.14);
    canvas.fill_rounded_rect(button, button.height() / 2, fill);
    const QSizeF label = r.measure(kButtonLabel, size, QFont::DemiBold);
    r.draw(canvas,
           QPointF(button.center().x() - label.width() / 2,
                   button.center().y() - r.line_height(size, QFont::DemiBold) / 2),
           kButtonLabel, size, QFont::DemiBold, hovered ? theme.text : theme.accent);
}

std::optional<host::AccessNode> UndoToast::accessibility() const {
    const auto g = geometry();
    if (!change_ || !g) return std::nullopt;
    // The node carries the change's whole text, even when the panel shows it shortened.
    host::AccessNode node{host::access_role::kStatus, change_->text, {}, g->panel, {}};
    host::AccessNode button{
        host::access_role::kButton, kButtonLabel, kUndoTooltip, g->button, {}, kUndoTarget};
    node.children.push_back(std::move(button));
    return node;
}

}  // namespace mail
