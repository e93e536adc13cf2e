// Where the setup sheet and its rows are, how far the rows scroll, and which
// parts can be pressed.
#include <QFontMetricsF>
#include <algorithm>

#include "host/ui/text.h"
#include "views/setup/setup_view.h"

namespace mail {

namespace {

// The sheet keeps this far from the window's edges in all (24 px each side).
constexpr qreal kWindowMargin = 48;
constexpr qreal kMaxWidth = 660;
// The content column's inset from the sheet's sides.
constexpr qreal kInset = 26;
// Between rows.
constexpr qreal kRowGap = 12;
// The two sign-in choices stand this far apart.
constexpr qreal kChoiceGap = 8;
// A region may overhang the visible rows by this much (rounding of positions).
constexpr qreal kRegionTolerance = 0.5;
// Lines of the status text shown at most; longer texts are cut.
constexpr int kStatusLines = 3;

// Sizes at text scale 1; every one is multiplied by the scale.
constexpr qreal kHeadingSize = 22;
constexpr qreal kSubtitleSize = 13;
constexpr qreal kLabelSize = 12;
constexpr qreal kInputTextSize = 13.5;
constexpr qreal kStatusSize = 13;
constexpr qreal kChoiceHeight = 36;
constexpr qreal kButtonHeight = 38;
constexpr qreal kPortWidth = 92;
constexpr qreal kTlsWidth = 84;
constexpr qreal kSaveWidth = 150;
constexpr qreal kCancelWidth = 96;
constexpr qreal kRemoveWidth = 104;
constexpr qreal kStatusIcon = 16;

struct Metrics {
    qreal s = 1;
    qreal label = 0;
    qreal input = 0;
    qreal heading = 0;
    qreal subtitle = 0;
    qreal status_line = 0;

    explicit Metrics(qreal scale) : s(scale) {
        host::Typography type;
        type.scale = scale;
        const host::TextRenderer text(type);
        label = text.line_height(kLabelSize);
        heading = text.line_height(kHeadingSize, QFont::DemiBold);
        subtitle = text.line_height(kSubtitleSize);
        status_line = text.line_height(kStatusSize);
        // As tall as a host text input wants to be.
        input = std::max(32 * s, text.line_height(kInputTextSize) + 14 * s);
    }
    qreal field_row() const { return label + 6 * s + input; }
    qreal header() const { return 24 * s + heading + 4 * s + subtitle + 18 * s; }
};

// The height of the status text wrapped to the width, at most kStatusLines lines.
qreal status_height(const QString& status, qreal width, qreal scale, qreal line) {
    host::Typography type;
    type.scale = scale;
    const host::RichTextLayout layout(status, type.font(kStatusSize), std::max<qreal>(width, 1));
    return std::min<qreal>(layout.size().height(), line * kStatusLines);
}

}  // namespace

void SetupView::layout(const QRectF& root, qreal text_scale) {
    root_ = root;
    scale_ = std::clamp<qreal>(text_scale, 0.5, 4);
    for (auto& input : inputs_)
        input->set_text_scale(scale_);
    relayout();
}

void SetupView::scroll_by(qreal dy) {
    const qreal before = scroll_;
    scroll_ = std::clamp<qreal>(scroll_ + dy, 0, scroll_range_);
    if (scroll_ != before) relayout();
}

void SetupView::relayout() {
    dirty_ = true;
    if (root_.isEmpty()) return;
    const Metrics m(scale_);
    SetupGeometry& g = geometry_;
    g = SetupGeometry{};
    g.root = root_;
    const qreal width = std::max<qreal>(std::min(root_.width() - kWindowMargin, kMaxWidth), 0);
    const qreal column = std::max<qreal>(width - 2 * kInset, 0);

    // The rows' full height: measured by placing them at 0 first.
    place_rows(0);
    const qreal content_height = g.content_height;
    const qreal header = m.header();
    qreal footer = 14 * m.s + m.label + 10 * m.s + kButtonHeight * m.s + 20 * m.s;
    const qreal available = root_.height() - kWindowMargin;
    // The sheet is placed as if the longest status were showing, so a status
    // that comes, grows, narrows or goes only moves the sheet's bottom edge:
    // the rows stay under the pointer and the caret.
    const qreal tallest = std::max<qreal>(
        std::min(header + content_height + footer + m.status_line * kStatusLines + 10 * m.s,
                 available),
        0);
    qreal status = 0;
    if (status_) {
        status = status_height(*status_, column - (kStatusIcon + 8) * m.s, m.s, m.status_line);
        footer += status + 10 * m.s;
    }
    const qreal height = std::max<qreal>(std::min(header + content_height + footer, available), 0);
    g.sheet =
        QRectF(root_.center().x() - width / 2, root_.center().y() - tallest / 2, width, height);
    g.header = QRectF(g.sheet.left(), g.sheet.top(), width, std::min(header, height));
    const qreal visible = std::max<qreal>(height - header - footer, 0);
    g.content = QRectF(g.sheet.left(), g.header.bottom(), width, visible);
    g.footer = QRectF(g.sheet.left(), g.content.bottom(), width,
                      std::max<qreal>(g.sheet.bottom() - g.content.bottom(), 0));
    scroll_range_ = std::max<qreal>(content_height - visible, 0);
    scroll_ = std::clamp<qreal>(scroll_, 0, scroll_range_);
    place_rows(g.content.top() - scroll_);

    const qreal left = g.sheet.left() + kInset;
    qreal y = g.footer.top() + 14 * m.s;
    if (status_) {
        g.status = QRectF(left, y, column, status);
        y += status + 10 * m.s;
    }
    g.hint = QRectF(left, y, column, m.label);
    y += m.label + 10 * m.s;
    const qreal button = kButtonHeight * m.s;
    const qreal right = g.sheet.right() - kInset;
    g.save = QRectF(right - kSaveWidth * m.s, y, kSaveWidth * m.s, button);
    g.cancel = QRectF(g.save.left() - 10 * m.s - kCancelWidth * m.s, y, kCancelWidth * m.s, button);
    if (editing()) g.remove = QRectF(left, y, kRemoveWidth * m.s, button);

    for (std::size_t i = 0; i < kFormInputCount; ++i)
        inputs_[i]->apply_layout(g.inputs[i].isEmpty() ? QRectF() : g.inputs[i]);
    collect_regions();
}

// Lays the scrolled rows out from `top` and records their full height.
void SetupView::place_rows(qreal top) {
    const Metrics m(scale_);
    SetupGeometry& g = geometry_;
    const qreal width = std::max<qreal>(std::min(root_.width() - kWindowMargin, kMaxWidth), 0);
    const qreal left = root_.center().x() - width / 2 + kInset;
    const qreal column = std::max<qreal>(width - 2 * kInset, 0);
    qreal y = top + 12 * m.s;
    auto field = [&](std::size_t index, qreal x, qreal w) {
        g.labels[index] = QRectF(x, y, w, m.label);
        g.inputs[index] = QRectF(x, y + m.label + 6 * m.s, w, m.input);
    };
    for (std::size_t index : {kDisplayNameInput, kEmailInput, kUserNameInput}) {
        field(index, left, column);
        y += m.field_row() + kRowGap;
    }
    g.sign_in_label = QRectF(left, y, column, m.label);
    g.auth_group = QRectF(left, y + m.label + 6 * m.s, column, kChoiceHeight * m.s);
    y += m.label + 6 * m.s + kChoiceHeight * m.s + kRowGap;
    g.inputs[kPasswordInput] = g.labels[kPasswordInput] = QRectF();
    if (auth_ == AuthKind::OAuth) {
        g.oauth_button = QRectF(left, y, column, kButtonHeight * m.s);
        g.oauth_note = QRectF(left, g.oauth_button.bottom() + 6 * m.s, column, m.label);
        y = g.oauth_note.bottom() + kRowGap;
    } else {
        field(kPasswordInput, left, column);
        y += m.field_row() + kRowGap;
    }
    const qreal port = kPortWidth * m.s;
    const qreal tls = kTlsWidth * m.s;
    const qreal host = std::max<qreal>(column - port - tls - 2 * kRowGap, 0);
    const struct {
        std::size_t host, port;
        QRectF* tls;
    } servers[] = {{kImapHostInput, kImapPortInput, &g.imap_tls},
                   {kSmtpHostInput, kSmtpPortInput, &g.smtp_tls}};
    for (const auto& server : servers) {
        field(server.host, left, host);
        field(server.port, left + host + kRowGap, port);
        *server.tls =
            QRectF(left + host + port + 2 * kRowGap, g.inputs[server.port].top(), tls, m.input);
        y += m.field_row() + kRowGap;
    }
    // The last row's gap becomes the bottom padding.
    g.content_height = y + 16 * m.s - kRowGap - top;
}

void SetupView::collect_regions() {
    const SetupGeometry& g = geometry_;
    regions_.clear();
    auto add_scrolled = [&](const QRectF& rect, OverlayTarget target, std::size_t index = 0) {
        if (rect.isEmpty()) return;
        if (rect.top() < g.content.top() - kRegionTolerance ||
            rect.bottom() > g.content.bottom() + kRegionTolerance)
            return;
        regions_.push_back({rect, target, index});
    };
    for (std::size_t i = 0; i < kFormInputCount; ++i)
        add_scrolled(g.inputs[i], OverlayTarget::SetupInput, i);
    const qreal half = (g.auth_group.width() - kChoiceGap) / 2;
    add_scrolled(QRectF(g.auth_group.topLeft(), QSizeF(half, g.auth_group.height())),
                 OverlayTarget::AuthPassword);
    add_scrolled(
        QRectF(g.auth_group.right() - half, g.auth_group.top(), half, g.auth_group.height()),
        OverlayTarget::AuthOAuth);
    add_scrolled(g.oauth_button, OverlayTarget::OAuthSignIn);
    add_scrolled(g.imap_tls, OverlayTarget::ImapTls);
    add_scrolled(g.smtp_tls, OverlayTarget::SmtpTls);
    regions_.push_back({g.save, OverlayTarget::SetupSave, 0});
    regions_.push_back({g.cancel, OverlayTarget::SetupCancel, 0});
    if (!g.remove.isEmpty()) regions_.push_back({g.remove, OverlayTarget::SetupRemove, 0});
}

void SetupView::scroll_into_view(std::size_t index) {
    const SetupGeometry& g = geometry_;
    if (g.content.height() <= 0 || g.inputs[index].isEmpty()) return;
    // The label belongs to the input: bring both into view.
    const QRectF wanted = g.inputs[index].united(g.labels[index]);
    qreal target = scroll_;
    if (wanted.top() < g.content.top())
        target -= g.content.top() - wanted.top();
    else if (wanted.bottom() > g.content.bottom())
        // Never past the label: in a very short sheet the top of the row wins.
        target += std::min(wanted.bottom() - g.content.bottom(), wanted.top() - g.content.top());
    target = std::clamp<qreal>(target, 0, scroll_range_);
    if (target != scroll_) {
        scroll_ = target;
        relayout();
    }
}

}  // namespace mail
