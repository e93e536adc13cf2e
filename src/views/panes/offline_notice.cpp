// Offline, calmly: the list's lasting note over the mail saved on this
// computer, the empty state that says Mail is offline, and the reader's
// place-holder for a body that is not held yet.
#include <algorithm>

#include "host/ui/text.h"
#include "views/connection_state.h"
#include "views/draw.h"
#include "views/panes/pane.h"

namespace mail {

namespace {

constexpr const char* kOfflineTitle = "Offline — showing mail saved on this computer";
constexpr const char* kBodyOfflineTitle = "This message hasn't been downloaded yet";
constexpr const char* kBodyOfflineText = "It will open when Mail is back online.";
constexpr const char* kBodyFailedTitle = "Mail could not download this message";
constexpr const char* kBodyLoading = "Loading message…";

// The card's inner padding and the icon's place at its left.
constexpr qreal kNoticePad = 12;
constexpr qreal kNoticeIcon = 18;
// Space kept below the card; it is part of the height the list reserves, not of the card itself.
constexpr qreal kNoticeMargin = 10;

// Pads on the left, so 5 becomes "05"; longer numbers keep all their digits.
QString two_digits(std::int64_t n) {
    return QString::number(n).rightJustified(2, u'0');
}

}  // namespace

// Both arguments are minutes on the same clock. The wording follows the difference in day numbers,
// not elapsed hours, so a sync shortly before midnight reads as yesterday a few minutes later.
QString last_synced_text(std::int64_t now_minutes, std::int64_t synced_minutes) {
    // Minutes since the start of the sync's day, as a day has 1440: 545 gives 9 and 5, shown as
    // "09:05".
    const std::int64_t q = synced_minutes - 1440 * day_of(synced_minutes);
    const QString time = two_digits(q / 60) + ':' + two_digits(q % 60);
    const std::int64_t days = day_of(now_minutes) - day_of(synced_minutes);
    // A sync stamped later than now, as after a clock change, also lands here and shows only its
    // time.
    if (days <= 0) return "Last synced " + time;
    if (days == 1) return "Last synced yesterday " + time;
    if (days <= 6) return "Last synced " + list_date(now_minutes, synced_minutes) + ' ' + time;
    return "Last synced " + full_date(synced_minutes);
}

// Gives a null string when no account is active; the connection lookups below are then made with
// that empty key.
QString Pane::active_account_key() const {
    const AccountRecord* account = state_->active();
    return account ? account_key(account->config.email) : QString();
}

// A query of only spaces counts as no search. An empty listing gets no card, since
// offline_empty_texts supplies the words for that case.
bool Pane::offline_notice_shown() const {
    return kind_ == PaneKind::List && !state_->bulk_mode &&
           state_->search_query.trimmed().isEmpty() &&
           state_->connection.is_offline(active_account_key()) && !state_->listing().empty();
}

// The stored height comes from the last draw_offline_notice, so a change in width or text reaches
// the list only after the card has been drawn again.
qreal Pane::list_notice_height() const {
    return offline_notice_shown() ? offline_notice_h_ : 0;
}

void Pane::draw_offline_notice(host::Canvas& canvas, const host::Theme& theme) {
    const host::TextRenderer r(theme.type);
    const qreal top = bounds_.top() + row_metrics().header_h;
    // The height stays 0 here because it depends on the title's layout, which needs the card's
    // width first; shape below carries the real height.
    const QRectF card(bounds_.left() + 12, top + 2, std::max(bounds_.width() - 24, qreal(80)), 0);
    const qreal text_x = card.left() + kNoticePad + kNoticeIcon + 10;
    const qreal text_w = std::max(card.right() - kNoticePad - text_x, qreal(60));
    const host::RichTextLayout title(kOfflineTitle, r.font(12.5, QFont::DemiBold), text_w);
    const auto synced =
        state_->connection.last_synced(active_account_key(), state_->folder, state_->folder_name);
    const QString when =
        synced ? last_synced_text(std::int64_t(state_->now_minutes), *synced) : QString();
    // Without a sync time the second line and its gap take no room, so the card closes up around
    // the title.
    const qreal when_h = when.isEmpty() ? 0 : r.line_height(11.5) + 3;
    const qreal card_h = kNoticePad + title.size().height() + when_h + kNoticePad;
    // Reserves the gap of 2 above the card and the margin below it. A title 16 high and a second
    // line of 14 give a card of 12 + 16 + 17 + 12 = 57 and a reserved 69. Hit regions are rebuilt
    // only when this height changes, not on each draw.
    if (const qreal wanted = card_h + 2 + kNoticeMargin; wanted != offline_notice_h_) {
        offline_notice_h_ = wanted;
        rebuild_hit_regions();
    }
    const QRectF shape(card.left(), card.top(), card.width(), card_h);
    canvas.fill_rounded_rect(shape, 10, lift(theme, theme.surface, 0.22));
    canvas.stroke_rounded_rect(shape.adjusted(0.5, 0.5, -0.5, -0.5), 10, theme.border, 1);
    canvas.icon(
        QRectF(card.left() + kNoticePad, shape.top() + kNoticePad, kNoticeIcon, kNoticeIcon),
        "offline", theme.text_muted);
    title.draw(canvas, QPointF(text_x, shape.top() + kNoticePad), theme.text);
    if (!when.isEmpty())
        r.draw(canvas, QPointF(text_x, shape.top() + kNoticePad + title.size().height() + 3),
               elide(r, when, 11.5, QFont::Normal, text_w), 11.5, QFont::Normal, theme.text_faint);
}

// Fills the three strings only when it returns true; on false they keep what the caller put in
// them. An active search or a working connection gives false.
bool Pane::offline_empty_texts(QString& icon, QString& title, QString& text) const {
    if (!state_->search_query.trimmed().isEmpty()) return false;
    const QString account = active_account_key();
    if (!state_->connection.is_offline(account)) return false;
    icon = "offline";
    title = "Mail is offline";
    // A known sync time means the folder really was empty then; without one, nothing can be said
    // about its contents, so the text differs.
    if (const auto synced =
            state_->connection.last_synced(account, state_->folder, state_->folder_name)) {
        text = QString("This folder was empty when it was last synced. %1.")
                   .arg(last_synced_text(std::int64_t(state_->now_minutes), *synced));
    } else {
        text =
            "Nothing from this folder is saved on this computer yet. It will appear when "
            "Mail is back online.";
    }
    return true;
}

// Three states come from body_failure: null means still loading, an empty string means the body is
// missing because Mail is offline, and other text is the error to show.
void Pane::draw_body_placeholder(host::Canvas& canvas, const host::Theme& theme,
                                 const MailMessage& message, qreal top) {
    const host::TextRenderer r(theme.type);
    const qreal x = bounds_.left() + 24;
    const qreal width = std::max(bounds_.width() - 48, qreal(120));
    if (const QString* failure = state_->connection.body_failure(message.id)) {
        const bool offline = failure->isEmpty();
        // The card's inset of 18, the icon's 22 and a gap of 12; the icon below is placed with the
        // same numbers.
        const qreal text_x = x + 18 + 22 + 12;
        const qreal text_w = std::max(x + width - 18 - text_x, qreal(80));
        const host::RichTextLayout title(offline ? kBodyOfflineTitle : kBodyFailedTitle,
                                         r.font(14, QFont::DemiBold), text_w);
        const host::RichTextLayout text(offline ? QString(kBodyOfflineText) : *failure,
                                        r.font(12.5), text_w);
        // Both texts are laid out first because the background must be painted before them and
        // needs their heights.
        const qreal h = 16 + title.size().height() + 4 + text.size().height() + 16;
        const QRectF shape(x, top, width, h);
        canvas.fill_rounded_rect(shape, 10, lift(theme, theme.surface, 0.2));
        canvas.stroke_rounded_rect(shape.adjusted(0.5, 0.5, -0.5, -0.5), 10, theme.border, 1);
        canvas.icon(QRectF(x + 18, top + 16, 22, 22), offline ? "offline" : "warning",
                    offline ? theme.text_muted : theme.warning);
        title.draw(canvas, QPointF(text_x, top + 16), theme.text);
        text.draw(canvas, QPointF(text_x, top + 16 + title.size().height() + 4), theme.text_muted);
        return;
    }
    // Loading: the words, then the shape of a body still to come, in bars
    // that sit where its lines will.
    r.draw(canvas, QPointF(x, top), kBodyLoading, 13, QFont::Normal, theme.text_muted);
    qreal y = top + r.line_height(13) + 16;
    // Bar lengths as fractions of the width, with a short last line in each paragraph. The 0 only
    // fills up the shorter row and ends it.
    const qreal paragraphs[][4] = {{0.94, 0.88, 0.91, 0.55}, {0.9, 0.83, 0.4, 0}};
    const QColor bar = lift(theme, theme.surface, 0.16);
    for (const auto& lines : paragraphs) {
        for (qreal fraction : lines) {
            if (fraction <= 0) break;
            // Stops everything, not just this paragraph, once a bar would reach into the bottom 24
            // of the pane.
            if (y + 10 > bounds_.bottom() - 24) return;
            canvas.fill_rounded_rect(QRectF(x, y, width * fraction, 10), 5, bar);
            y += 10 + 12;
        }
        // Added to the usual step of 22, so paragraphs stand 26 apart where lines stand 12 apart.
        y += 14;
    }
}

}  // namespace mail
