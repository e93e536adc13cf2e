// The reader: toolbar, conversation header, messages, body, chips.
#include <algorithm>
#include <set>

#include "host/core/format.h"
#include "host/ui/text.h"
#include "host/ui/web/test_engine.h"
#include "host/ui/web/web_view.h"
#include "views/draw.h"
#include "views/panes/conversation.h"
#include "views/panes/pane.h"
#include "views/reader/reader_html.h"

namespace mail {

namespace {

// The suffix for "message%2": 1 gives "message", while 0 and 2 give "messages".
QString plural(std::size_t n) {
    return n == 1 ? QString() : QString("s");
}

QString sender_name(const MailAddress& address) {
    return sender_display_name(address);
}

// Lower-casing first makes the match ignore case. The tests run in order and the first match wins:
// "image/png" gives "image", "application/pdf" gives "document", "application/x-tar" gives
// "archive". An empty or unlisted type falls through to "file".
QString attachment_icon(const QString& media_type) {
    const QString mime = media_type.toLower();
    if (mime.startsWith("image/")) return "image";
    if (mime.contains("pdf") || mime.startsWith("text/")) return "document";
    if (mime.contains("zip") || mime.contains("compressed") || mime.contains("tar") ||
        mime.contains("gzip"))
        return "archive";
    if (mime.contains("calendar")) return "calendar";
    return "file";
}

// Said above the body of a message whose decoder left parts out, so that a
// cut message never passes for a whole one.
qreal draw_parts_left_out_note(host::Canvas& canvas, const host::Theme& theme, QPointF at,
                               qreal width) {
    const host::TextRenderer r(theme.type);
    canvas.icon(QRectF(at.x(), at.y() + 1, 14, 14), "warning", theme.warning);
    // The text starts 20 to the right of the icon, so it wraps in what is left of the width, but
    // never in less than 60.
    const host::RichTextLayout layout(kPartsLeftOutNote, r.font(12), std::max(width - 20, 60.0));
    layout.draw(canvas, QPointF(at.x() + 20, at.y()), theme.warning);
    // Gives back the y where the body may start. A single 15-high line still counts as 16, so that
    // it clears the icon, and with the 12 gap the body moves down by 28.
    return at.y() + std::max(layout.size().height(), qreal(16)) + 12;
}

std::vector<const MailMessage*> conversation(const MailState& state, const MailMessage& open) {
    return reader_conversation(state, open);
}

// To and Cc recipients share one list, To first. With no recipients the result is empty rather
// than a bare "to", and the caller tests for that when it joins the date and the names.
QString recipients_text(const MailMessage& message) {
    QStringList names;
    for (const MailAddress& to : message.to)
        names << sender_name(to);
    for (const MailAddress& cc : message.cc)
        names << sender_name(cc);
    return names.isEmpty() ? QString() : "to " + names.join(", ");
}

}  // namespace

// Picks one of three screens: the bulk selection notice, which wins even when a message is open,
// then the empty prompt, then the conversation. In the last one a running y is passed from toolbar
// to header to messages to body, so a change in one height moves everything below it.
void Pane::draw_reader(host::Canvas& canvas, const host::Theme& theme) {
    const host::TextRenderer r(theme.type);
    canvas.fill_rect(bounds_, theme.surface);
    if (state_->bulk_mode) {
        // No chips are drawn on this screen, so the rectangles kept from an earlier draw are
        // dropped; otherwise they would still describe chips that are gone.
        remote_chip_.reset();
        attachment_chips_.clear();
        const std::size_t n = state_->bulk_selection.size();
        const qreal x = bounds_.left() + title_inset() + 4;
        const qreal width = std::max(bounds_.right() - 24 - x, qreal(120));
        const qreal top = bounds_.top() + 64;
        r.draw(canvas, QPointF(x, top), QString("%1 message%2 selected").arg(n).arg(plural(n)), 20,
               QFont::Black, theme.text);
        const host::RichTextLayout hint(
            "Choose a batch action in the message list. Individual message actions are paused "
            "while selecting.",
            r.font(13), width);
        hint.draw(canvas, QPointF(x, top + r.line_height(20, QFont::Black) + 8), theme.text_muted);
        return;
    }
    const MailMessage* open = open_message();
    if (!open) {
        remote_chip_.reset();
        attachment_chips_.clear();
        const QString text = "Select a conversation to read";
        const QSizeF size = r.measure(text, 13);
        canvas.icon(QRectF(bounds_.center().x() - 14, bounds_.center().y() - size.height() / 2 - 40,
                           28, 28),
                    "mail", theme.text_faint);
        r.draw(canvas, bounds_.center() - QPointF(size.width() / 2, size.height() / 2), text, 13,
               QFont::Normal, theme.text_muted);
        return;
    }
    const auto messages = conversation(*state_, *open);
    // back() needs a non-empty vector, so this relies on the conversation holding at least the
    // open message. The toolbar and the full body follow this newest message, while the subject,
    // folder and preview note follow the open one.
    const MailMessage& newest = *messages.back();
    const qreal toolbar_bottom = draw_reader_toolbar(canvas, theme, newest);

    // Header: subject, count and folder, and the preview note.
    const qreal x = bounds_.left() + 24;
    const qreal width = std::max(bounds_.width() - 48, qreal(120));
    qreal y = toolbar_bottom + 18;
    // A subject of spaces alone counts as missing too, but one with text is shown untrimmed.
    const QString subject =
        open->subject.trimmed().isEmpty() ? QString("(no subject)") : open->subject;
    const host::RichTextLayout title(subject, r.font(20, QFont::Black), width);
    title.draw(canvas, QPointF(x, y), theme.text);
    y += title.size().height() + 4;
    // A message in the current view takes the view's own title. Otherwise the folder is named from
    // the message: by its server name when the role is Other, by the role's display name for the
    // rest.
    const QString folder =
        state_->in_view(*open) ? state_->folder_title()
        : open->folder == FolderRole::Other
            ? server_folder_title(*state_, state_->active_key(), open->folder_name)
            : folder_display_name(open->folder);
    r.draw(
        canvas, QPointF(x, y),
        QString("%1 message%2 · %3").arg(messages.size()).arg(plural(messages.size())).arg(folder),
        12, QFont::Normal, theme.text_faint);
    y += r.line_height(12) + 10;
    // The marker must be set as well as equal, because two unset values would also compare equal.
    if (state_->preview_marker && state_->preview_marker == state_->reader_message) {
        const QString note =
            open->read ? "Preview · read state unchanged" : "Preview · remains unread";
        // The 34 is 26 before the text, which holds the icon, and 8 after it.
        const QRectF pill(x, y, r.measure(note, 11, QFont::Medium).width() + 34, 22);
        canvas.fill_rounded_rect(pill, 7, with_alpha(theme.accent, 0.14));
        canvas.icon(QRectF(pill.left() + 9, pill.center().y() - 6, 12, 12), "info",
                    theme.accent.lighter(130));
        r.draw(canvas,
               QPointF(pill.left() + 26, pill.center().y() - r.line_height(11, QFont::Medium) / 2),
               note, 11, QFont::Medium, theme.accent.lighter(140));
        y += 22 + 10;
    }
    y += 4;
    // The half-pixel offset centres a line of width 1 on a pixel row, so it is not smeared over
    // two.
    canvas.line(QPointF(bounds_.left(), y + 0.5), QPointF(bounds_.right(), y + 0.5), theme.border,
                1);
    y += 16;

    // The conversation, oldest first; every message but the newest as one line.
    for (const MailMessage* message : messages) {
        if (y > bounds_.bottom() - 40) return;
        const qreal avatar_r = 16;
        draw_avatar(canvas, theme, state_->images, message->from, x + avatar_r, y + avatar_r,
                    avatar_r, 0);
        const qreal text_x = x + 2 * avatar_r + 12;
        const QString date = full_date(message->date);
        const qreal date_w = r.measure(date, 11.5).width();
        const qreal right = bounds_.right() - 24;
        // The date stays on the name's line only if more than 80 remains for the name: a date 120
        // wide needs over 200. The name then gets the span less 132. When it does not fit, the
        // date moves to the second line, ahead of the recipients.
        const bool date_fits = right - text_x > date_w + 80;
        if (date_fits)
            r.draw(canvas, QPointF(right - date_w, y + 1), date, 11.5, QFont::Normal,
                   theme.text_faint);
        const qreal name_room = right - text_x - (date_fits ? date_w + 12 : 0);
        r.draw(canvas, QPointF(text_x, y),
               elide(r, sender_name(message->from), 13.5, QFont::DemiBold, name_room), 13.5,
               QFont::DemiBold, theme.text);
        const QString to = recipients_text(*message);
        const QString detail = date_fits ? to : (to.isEmpty() ? date : date + " · " + to);
        r.draw(canvas, QPointF(text_x, y + r.line_height(13.5, QFont::DemiBold) + 1),
               elide(r, detail, 11.5, QFont::Normal, right - text_x), 11.5, QFont::Normal,
               theme.text_faint);
        // Large text makes the two header lines taller than the avatar.
        const qreal header_h =
            std::max(2 * avatar_r, r.line_height(13.5, QFont::DemiBold) + 1 + r.line_height(11.5));
        y += header_h + 8;
        // Compares addresses, not contents: newest refers to the very object the last pointer
        // names, so only that entry skips the one-line preview.
        if (message != &newest) {
            // simplified() turns line breaks and runs of spaces into single spaces, so the body
            // can be elided as one line.
            r.draw(canvas, QPointF(text_x, y - 2),
                   elide(r, message->body.simplified(), 12, QFont::Normal, right - text_x), 12,
                   QFont::Normal, theme.text_muted);
            y += r.line_height(12) + 18;
        }
    }
    draw_reader_body(canvas, theme, newest, y + 6);
}

// Paints buttons over rectangles already laid out in hit_regions_, and returns the y below which
// the header starts.
qreal Pane::draw_reader_toolbar(host::Canvas& canvas, const host::Theme& theme,
                                const MailMessage& newest) {
    const host::TextRenderer r(theme.type);
    const bool compact = reader_compact();
    // Used only when hit_regions_ holds no reader button. Otherwise the loop replaces it with the
    // bottom of the last button drawn, so the order of the regions decides where the header goes.
    qreal bottom = bounds_.top() + 12 + (text_scale_ > 1.25 ? 56 : 0) + 32;
    for (const HitRegion& region : hit_regions_) {
        QString label, icon;
        QColor ink = theme.text;
        switch (region.target) {
            case HitTarget::ReaderReply:
                label = "Reply";
                icon = "reply";
                break;
            case HitTarget::ReaderArchive:
                label = "Archive";
                icon = "archive";
                break;
            case HitTarget::ReaderDelete:
                label = "Delete";
                icon = "trash";
                ink = theme.danger;
                break;
            case HitTarget::ReaderStar:
                label = newest.starred ? "Starred" : "Star";
                icon = newest.starred ? "star-filled" : "star";
                if (newest.starred) ink = theme.warning;
                break;
            case HitTarget::ReaderMarkUnread:
                label = "Mark unread";
                icon = "mail";
                break;
            default:
                // Regions that belong to other parts of the pane are skipped before they can
                // change bottom.
                continue;
        }
        const QRectF& rect = region.rect;
        bottom = rect.bottom();
        canvas.fill_rounded_rect(rect, 8, lift(theme, theme.surface, hovered(rect) ? 0.72 : 0.35));
        const qreal icon_size = 15;
        if (compact) {
            canvas.icon(QRectF(rect.center().x() - icon_size / 2, rect.center().y() - icon_size / 2,
                               icon_size, icon_size),
                        icon, ink);
            continue;
        }
        // A label that does not fit whole is left out: a clipped word reads worse
        // than the icon alone.
        const qreal room = rect.width() - 12 - icon_size - 6;
        if (r.measure(label, 12, QFont::Medium).width() > room) {
            canvas.icon(QRectF(rect.center().x() - icon_size / 2, rect.center().y() - icon_size / 2,
                               icon_size, icon_size),
                        icon, ink);
            continue;
        }
        const QString text = label;
        const qreal w = icon_size + 6 + r.measure(text, 12, QFont::Medium).width();
        const qreal left = rect.center().x() - w / 2;
        canvas.icon(QRectF(left, rect.center().y() - icon_size / 2, icon_size, icon_size), icon,
                    ink);
        r.draw(
            canvas,
            QPointF(left + icon_size + 6, rect.center().y() - r.line_height(12, QFont::Medium) / 2),
            text, 12, QFont::Medium,
            ink == theme.danger || ink == theme.warning ? ink : theme.text);
    }
    return bottom;
}

// Chooses between the placeholder, the HTML body and the plain text, and puts attachment chips
// under the last two.
void Pane::draw_reader_body(host::Canvas& canvas, const host::Theme& theme,
                            const MailMessage& newest, qreal top) {
    const host::TextRenderer r(theme.type);
    // Both chip records are cleared before any branch, since the placeholder draws no chips and
    // the helpers below only set or append.
    attachment_chips_.clear();
    remote_chip_.reset();
    const qreal x = bounds_.left() + 24;
    const qreal width = std::max(bounds_.width() - 48, qreal(120));
    if (!newest.body_loaded) {
        // Forgetting both makes the next HTML draw load its document anew and start with remote
        // content blocked, even for the same message.
        loaded_.reset();
        remote_message_.reset();
        draw_body_placeholder(canvas, theme, newest, top);
        return;
    }
    // The note pushes top down, so every kind of body below starts under it.
    if (newest.parts_left_out) top = draw_parts_left_out_note(canvas, theme, {x, top}, width);
    if (newest.html_body && !newest.html_body->isEmpty()) {
        // Room under the body for the status chip and a row of attachments.
        const qreal chips = newest.attachments.empty() ? 0 : 36 + 8;
        // Works upward from the pane's bottom. With the bottom at 800 and attachments present, the
        // body ends at 704, the status chip fills 712 to 740 and the first attachment row 748 to
        // 778. In a short pane the body still gets 60.
        const qreal bottom = std::max(bounds_.bottom() - 16 - 36 - chips, top + 60);
        const QRectF body(x, top, width, bottom - top);
        const qreal after = draw_html_body(canvas, theme, newest, body);
        draw_attachment_chips(canvas, theme, newest, after + 8);
        return;
    }
    // A plain body leaves no document in use, so a later HTML body loads afresh and blocked.
    loaded_.reset();
    remote_message_.reset();
    qreal y = top;
    for (const QString& line : newest.body.split('\n')) {
        if (y > bounds_.bottom() - 24) break;
        // Blank lines become a small gap of 8 instead of a full line.
        if (line.trimmed().isEmpty()) {
            y += 8;
            continue;
        }
        // Only a '>' in the very first column marks a quote; an indented one is drawn as normal
        // text.
        const bool quote = line.startsWith('>');
        const host::RichTextLayout layout(line, r.font(13), width);
        layout.draw(canvas, QPointF(x, y), quote ? theme.text_faint : theme.text);
        y += std::max(layout.size().height(), qreal(18)) + 2;
    }
    draw_attachment_chips(canvas, theme, newest, y + 12);
}

// Sends the document to the web view when needed, then draws either the view or a plain text card
// in rect. Returns the bottom edge of the status chip, which sits 8 below the body and is 28 high.
qreal Pane::draw_html_body(host::Canvas& canvas, const host::Theme& theme,
                           const MailMessage& newest, const QRectF& rect) {
    const host::TextRenderer r(theme.type);
    // The permission belongs to the message the user opened, not to the
    // conversation's newest one whose body is shown: opening another message of
    // the same conversation blocks remote content again.
    const MessageId opened = state_->reader_message.value_or(newest.id);
    // An unset remote_message_ differs from every id, so a first draw also starts blocked. This
    // has to come before remote_allowed_ is read for block below.
    if (remote_message_ != opened) {
        remote_message_ = opened;
        remote_allowed_ = false;
    }
    const bool block = !remote_allowed_;
    host::WebView& view = ensure_web_view();
    const LoadedDocument wanted{opened, block};
    // Drawing happens again and again, so a load is sent only when the opened message or the
    // blocking changed; otherwise each repaint would restart the page.
    if (loaded_ != wanted) {
        // The rules go ahead of the address so that they are in place when the load begins.
        view.send(host::SetContentRules{std::make_shared<const QString>(content_rules(block))});
        view.send(host::LoadUrl{reader_document_url(*newest.html_body, block)});
        loaded_ = wanted;
    }
    if (engine_renders_) {
        view.set_viewport(rect, 1.0);
        view.draw(canvas, theme);
        draw_status_chip(canvas, theme, rect, true);
        return rect.bottom() + 8 + 28;
    }
    // The safe text version: the plain body in a card, as tall as it needs.
    const qreal text_w = std::max(rect.width() - 36, qreal(80));
    // The lines are laid out before anything is painted, because the card lies beneath them and
    // its height is known only afterwards. Each offset counts from the card's top.
    std::vector<std::pair<qreal, std::unique_ptr<host::RichTextLayout>>> lines;
    qreal height = 18;
    for (const QString& line : newest.body.split('\n')) {
        auto layout = std::make_unique<host::RichTextLayout>(line, r.font(13.5), text_w);
        const qreal advance = std::max(layout->size().height(), qreal(19)) + 5;
        // Keeps 24 free at the bottom and drops the first line that does not fit with all after
        // it. With a rect 300 high and lines of 24, ten fit: height reaches 258 and the card is
        // 282 high.
        if (height + advance > rect.height() - 24) break;
        lines.emplace_back(height, std::move(layout));
        height += advance;
    }
    const QRectF card(rect.left(), rect.top(), rect.width(), std::min(rect.height(), height + 24));
    canvas.fill_rounded_rect(card, 6, lift(theme, theme.surface, 0.2));
    canvas.stroke_rounded_rect(card.adjusted(0.5, 0.5, -0.5, -0.5), 6, theme.border, 1);
    for (const auto& [offset, layout] : lines) {
        const bool quote = layout->layout().text().startsWith('>');
        layout->draw(canvas, QPointF(card.left() + 18, card.top() + offset),
                     quote ? theme.text_faint : theme.text);
    }
    draw_status_chip(canvas, theme, card, false);
    return card.bottom() + 8 + 28;
}

void Pane::draw_status_chip(host::Canvas& canvas, const host::Theme& theme, const QRectF& body,
                            bool rendered) {
    const host::TextRenderer r(theme.type);
    const QString text = !rendered         ? QString("Safe text version · Rich HTML unavailable")
                         : remote_allowed_ ? QString("Remote images loaded")
                                           : QString("Remote content blocked · Load images");
    // The 44 is 30 before the text, for the icon, and 14 after it. The 8 and 28 must match the sum
    // draw_html_body returns, or the attachments would overlap the chip.
    const QRectF chip(body.left(), body.bottom() + 8, r.measure(text, 11.5).width() + 44, 28);
    // Beside the text version the chip is only a label, so it shows no hover and, below, is not
    // recorded.
    const bool hover = rendered && hovered(chip);
    canvas.fill_rounded_rect(chip, 8, hover ? theme.hover : lift(theme, theme.surface_raised, 0.3));
    canvas.icon(QRectF(chip.left() + 8, chip.top() + 6, 16, 16),
                rendered && remote_allowed_ ? "image" : "shield", theme.text_muted);
    r.draw(canvas, QPointF(chip.left() + 30, chip.top() + 7), text, 11.5, QFont::Normal,
           theme.text_muted);
    if (rendered) remote_chip_ = chip;
}

// Flows chips left to right and wraps them into rows. It appends to attachment_chips_ without
// clearing it, so the caller must have done that.
void Pane::draw_attachment_chips(host::Canvas& canvas, const host::Theme& theme,
                                 const MailMessage& message, qreal top) {
    const host::TextRenderer r(theme.type);
    const qreal left = bounds_.left() + 24;
    const qreal right = bounds_.right() - 24;
    qreal x = left, y = top;
    for (std::size_t i = 0; i < message.attachments.size(); ++i) {
        const MessageAttachment& attachment = message.attachments[i];
        const QString label = attachment.filename + "  " + host::format::bytes(attachment.size);
        // No chip is wider than a full row; a longer label is elided when drawn.
        const qreal w = std::min(r.measure(label, 11.5).width() + 64, right - left);
        // In a row 400 wide, chips of 180 start at 0 and 188; a third would run from 376 to 556,
        // so it wraps. The x > left test keeps a full-width chip from leaving an empty row above
        // it.
        if (x > left && x + w > right) {
            x = left;
            y += 36;
        }
        // Later chips never move back up, so once a row does not fit the rest cannot either. Chips
        // left out get no record.
        if (y + 30 > bounds_.bottom()) break;
        const QRectF chip(x, y, w, 30);
        canvas.fill_rounded_rect(chip, 8,
                                 lift(theme, theme.surface_raised, hovered(chip) ? 0.35 : 0));
        canvas.stroke_rounded_rect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 8, theme.border, 1);
        canvas.icon(QRectF(chip.left() + 7, chip.top() + 7, 16, 16),
                    attachment_icon(attachment.mime), theme.accent.lighter(130));
        r.draw(canvas, QPointF(chip.left() + 30, chip.center().y() - r.line_height(11.5) / 2),
               elide(r, label, 11.5, QFont::Normal, w - 40), 11.5, QFont::Normal, theme.text);
        // The record ties the drawn rectangle to a message id and an index into its attachments,
        // holding no pointer into the message.
        AttachmentChip record;
        record.rect = chip;
        record.message = message.id;
        record.index = i;
        attachment_chips_.push_back(record);
        x += w + 8;
    }
}

}  // namespace mail
