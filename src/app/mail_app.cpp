#include "app/mail_app.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include "host/core/i18n.h"

namespace mail {

namespace {

constexpr qreal kSidebarWidth = 260;
constexpr qreal kListWidth = 340;
constexpr qreal kRowHeight = 72;
constexpr qreal kPad = 16;

struct FolderEntry {
    FolderRole role;
    const char* label;
    const char* icon;
};
constexpr FolderEntry kFolders[] = {
    {FolderRole::Inbox, "Inbox", "inbox"},       {FolderRole::Starred, "Starred", "star"},
    {FolderRole::Sent, "Sent", "send"},          {FolderRole::Drafts, "Drafts", "draft"},
    {FolderRole::Archive, "Archive", "archive"}, {FolderRole::Trash, "Trash", "trash"},
    {FolderRole::Junk, "Junk", "junk"},
};

const char* folder_label(FolderRole role) {
    for (const auto& entry : kFolders)
        if (entry.role == role) return entry.label;
    return "Inbox";
}

bool in_folder(const MailMessage& message, FolderRole folder) {
    if (folder == FolderRole::Starred)
        return message.starred && message.folder != FolderRole::Trash;
    return message.folder == folder;
}

QString sender_name(const MailAddress& address) {
    return address.name && !address.name->isEmpty() ? *address.name : address.email;
}

QString initials(const QString& text) {
    QStringList pieces = text.split(QRegularExpression("[\\s._@]+"), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return "?";
    QString out = pieces[0].left(1).toUpper();
    if (pieces.size() > 1) out += pieces[1].left(1).toUpper();
    return out;
}

QColor avatar_colour(const host::Theme& theme, const QString& address) {
    unsigned h = 0;
    for (char c : address.toUtf8())
        h = unsigned(std::uint8_t(c)) + 31u * h;
    const unsigned slot = h % 8;
    if (slot == 0) return theme.accent;
    if (slot <= 5) return theme.palette[slot - 1];
    return slot == 6 ? QColor(217, 70, 239) : QColor(20, 184, 166);
}

// Compact list date: time today, "Yesterday", weekday this week, else month and day.
QString list_date(std::int64_t now, std::int64_t minutes) {
    auto day = [](std::int64_t m) { return m >= 0 ? m / 1440 : (m - 1439) / 1440; };
    const std::int64_t k = day(now) - day(minutes);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(minutes * 60, Qt::UTC);
    if (k == 0) return at.toString("HH:mm");
    if (k == 1) return "Yesterday";
    if (k >= 2 && k <= 6) return QLocale::c().dayName(at.date().dayOfWeek(), QLocale::ShortFormat);
    return QLocale::c().monthName(at.date().month(), QLocale::ShortFormat) + ' ' +
           QString::number(at.date().day());
}

void avatar(host::Canvas& canvas, const host::TextRenderer& text, const host::Theme& theme,
            const QPointF& centre, qreal radius, const QString& label, const QString& address) {
    canvas.fill_circle(centre, radius, avatar_colour(theme, address));
    const QString letters = initials(label);
    const qreal size = radius * 0.8;
    const QSizeF measured = text.measure(letters, size, QFont::DemiBold);
    text.draw(canvas, centre - QPointF(measured.width() / 2, measured.height() / 2), letters, size,
              QFont::DemiBold, theme.accent_text);
}

}  // namespace

MailApp::MailApp(MailViewState state) : state_(std::move(state)) {
    if (state_.now_minutes == 0) state_.now_minutes = QDateTime::currentSecsSinceEpoch() / 60;
}

MailApp::~MailApp() = default;

std::vector<const MailMessage*> MailApp::listed() const {
    std::vector<const MailMessage*> out;
    for (const MailMessage& message : state_.messages)
        if (in_folder(message, state_.folder)) out.push_back(&message);
    std::stable_sort(out.begin(), out.end(),
                     [](const MailMessage* a, const MailMessage* b) { return a->date > b->date; });
    return out;
}

void MailApp::apply_layout(const QRectF& bounds) {
    host::Widget::apply_layout(bounds);
    narrow_ = bounds.width() < kBreakpoint;
    host::LayoutTree tree;
    if (narrow_) {
        sidebar_ = {};
        const bool detail = state_.reader_message.has_value();
        list_ = detail ? QRectF() : bounds;
        reader_ = detail ? bounds : QRectF();
        return;
    }
    const auto sidebar = tree.add(host::LayoutStyle::fixed(kSidebarWidth));
    const auto list = tree.add(host::LayoutStyle::fixed(kListWidth));
    const auto reader = tree.add(host::LayoutStyle::flex(1, 200));
    const auto root = tree.add(host::LayoutStyle::flex().row(), {sidebar, list, reader});
    tree.compute(root, bounds);
    sidebar_ = tree.rect(sidebar);
    list_ = tree.rect(list);
    reader_ = tree.rect(reader);
}

void MailApp::draw(host::Canvas& canvas, const host::Theme& theme) {
    text_ = host::TextRenderer(theme.type);
    canvas.fill_rect(bounds_, theme.window);
    if (state_.accounts.empty()) {
        draw_welcome(canvas, theme);
        return;
    }
    if (!sidebar_.isEmpty()) draw_sidebar(canvas, theme, sidebar_);
    if (!list_.isEmpty()) draw_list(canvas, theme, list_);
    if (!reader_.isEmpty()) draw_reader(canvas, theme, reader_);
    draw_status(canvas, theme);
}

void MailApp::draw_sidebar(host::Canvas& canvas, const host::Theme& theme, const QRectF& area) {
    canvas.fill_rect(area, theme.sidebar);
    canvas.line(area.topRight() - QPointF(0.5, 0), area.bottomRight() - QPointF(0.5, 0),
                theme.border, 1);
    qreal y = area.top() + kPad;
    text_.draw(canvas, {area.left() + kPad, y}, "Mail", theme.type.title, QFont::Bold, theme.text);

    // The compose button leads the column, as the first thing a user reaches for.
    y += 40;
    const QRectF compose(area.left() + kPad, y, area.width() - 2 * kPad, 38);
    canvas.fill_rounded_rect(compose, theme.radius, theme.accent);
    canvas.icon(QRectF(compose.left() + 14, compose.center().y() - 9, 18, 18), "compose",
                theme.accent_text);
    text_.draw(canvas, {compose.left() + 42, compose.center().y() - 9}, "New message",
               theme.type.body, QFont::DemiBold, theme.accent_text);
    y = compose.bottom() + 20;

    for (std::size_t i = 0; i < state_.accounts.size(); ++i) {
        const AccountRecord& account = state_.accounts[i];
        const bool active = i == state_.active_account;
        avatar(canvas, text_, theme, {area.left() + kPad + 12, y + 14}, 12, account_label(account),
               account.config.email);
        const QString label = text_.elide_to_width_weighted(
            account_label(account), theme.type.body, QFont::DemiBold, area.width() - 2 * kPad - 34);
        text_.draw(canvas, {area.left() + kPad + 32, y + 5}, label, theme.type.body,
                   QFont::DemiBold, active ? theme.text : theme.text_muted);
        y += 36;
        if (!active || account.collapsed) continue;
        for (const FolderEntry& folder : kFolders) {
            const QRectF row(area.left() + 8, y, area.width() - 16, 34);
            const bool selected = folder.role == state_.folder;
            if (selected) canvas.fill_rounded_rect(row, 6, theme.selected);
            canvas.icon(QRectF(row.left() + 14, row.center().y() - 9, 18, 18), folder.icon,
                        selected ? theme.text : theme.text_muted);
            text_.draw(canvas, {row.left() + 42, row.center().y() - 9}, folder.label,
                       theme.type.body, selected ? QFont::DemiBold : QFont::Normal,
                       selected ? theme.text : theme.text_muted);
            int unread = 0;
            for (const MailMessage& m : state_.messages)
                unread += in_folder(m, folder.role) && !m.read ? 1 : 0;
            if (unread > 0 && folder.role != FolderRole::Sent) {
                const QString count = QString::number(unread);
                const qreal w = text_.measure(count, theme.type.small, QFont::DemiBold).width();
                text_.draw(canvas, {row.right() - 14 - w, row.center().y() - 8}, count,
                           theme.type.small, QFont::DemiBold, theme.text_muted);
            }
            y += 36;
        }
        y += 8;
    }
}

void MailApp::draw_list(host::Canvas& canvas, const host::Theme& theme, const QRectF& area) {
    canvas.fill_rect(area, theme.surface);
    canvas.line(area.topRight() - QPointF(0.5, 0), area.bottomRight() - QPointF(0.5, 0),
                theme.border, 1);
    qreal x = area.left() + kPad;
    if (narrow_) {
        canvas.icon(QRectF(x, area.top() + kPad + 2, 22, 22), "menu", theme.text_muted);
        x += 34;
    }
    text_.draw(canvas, {x, area.top() + kPad}, folder_label(state_.folder), theme.type.title,
               QFont::Bold, theme.text);
    canvas.icon(QRectF(area.right() - kPad - 20, area.top() + kPad + 2, 20, 20), "refresh",
                theme.text_muted);

    const QRectF search(area.left() + kPad, area.top() + 56, area.width() - 2 * kPad, 34);
    canvas.fill_rounded_rect(search, theme.radius, theme.window);
    canvas.stroke_rounded_rect(search, theme.radius, theme.border, 1);
    canvas.icon(QRectF(search.left() + 10, search.center().y() - 8, 16, 16), "search",
                theme.text_faint);
    text_.draw(canvas, {search.left() + 34, search.center().y() - 8},
               host::i18n::t("mail-search-placeholder"), theme.type.body, QFont::Normal,
               theme.text_faint);

    const auto messages = listed();
    qreal y = search.bottom() + 10;
    if (messages.empty()) {
        const QString empty = state_.operation_running ? "Loading messages…" : "No messages here";
        const qreal w = text_.measure(empty, theme.type.body).width();
        text_.draw(canvas, {area.center().x() - w / 2, area.center().y()}, empty, theme.type.body,
                   QFont::Normal, theme.text_faint);
        return;
    }
    canvas.push_clip(QRectF(area.left(), y, area.width(), area.bottom() - y));
    for (const MailMessage* message : messages) {
        if (y > area.bottom()) break;
        const QRectF row(area.left(), y, area.width(), kRowHeight);
        const bool open = state_.reader_message == message->id;
        if (open)
            canvas.fill_rect(row, theme.selected);
        else if (hover_ && row.contains(*hover_))
            canvas.fill_rect(row, theme.hover);
        if (!message->read) canvas.fill_circle({row.left() + 8, row.top() + 22}, 3.5, theme.accent);
        const qreal left = row.left() + kPad + 4;
        const QString date = list_date(state_.now_minutes, message->date);
        const qreal date_w = text_.measure(date, theme.type.small).width();
        const QFont::Weight weight = message->read ? QFont::Normal : QFont::DemiBold;
        text_.draw(canvas, {left, row.top() + 12},
                   text_.elide_to_width_weighted(sender_name(message->from), theme.type.body,
                                                 weight, row.width() - 2 * kPad - date_w - 12),
                   theme.type.body, weight, theme.text);
        text_.draw(canvas, {row.right() - kPad - date_w, row.top() + 13}, date, theme.type.small,
                   QFont::Normal, theme.text_faint);
        const qreal star_room = message->starred ? 22 : 0;
        text_.draw(canvas, {left, row.top() + 31},
                   text_.elide_to_width_weighted(message->subject, theme.type.body, weight,
                                                 row.width() - 2 * kPad - 4 - star_room),
                   theme.type.body, weight, message->read ? theme.text_muted : theme.text);
        if (message->starred)
            canvas.icon(QRectF(row.right() - kPad - 16, row.top() + 32, 16, 16), "star-filled",
                        theme.warning);
        text_.draw(canvas, {left, row.top() + 50},
                   text_.elide_to_width_weighted(message->body.simplified(), theme.type.small,
                                                 QFont::Normal, row.width() - 2 * kPad - 4),
                   theme.type.small, QFont::Normal, theme.text_faint);
        canvas.line({row.left() + kPad, row.bottom() - 0.5}, {row.right(), row.bottom() - 0.5},
                    theme.border, 1);
        y += kRowHeight;
    }
    canvas.pop_clip();
}

void MailApp::draw_reader(host::Canvas& canvas, const host::Theme& theme, const QRectF& area) {
    canvas.fill_rect(area, theme.surface);
    const MailMessage* open = nullptr;
    for (const MailMessage& m : state_.messages)
        if (state_.reader_message == m.id) open = &m;
    if (!open) {
        const QRectF icon(area.center().x() - 24, area.center().y() - 64, 48, 48);
        canvas.icon(icon, "mail", theme.text_faint);
        const QString title = "No message selected";
        const QString hint = "Choose a message from the list to read it here.";
        const qreal tw = text_.measure(title, theme.type.emphasis, QFont::DemiBold).width();
        const qreal hw = text_.measure(hint, theme.type.body).width();
        text_.draw(canvas, {area.center().x() - tw / 2, icon.bottom() + 16}, title,
                   theme.type.emphasis, QFont::DemiBold, theme.text_muted);
        text_.draw(canvas, {area.center().x() - hw / 2, icon.bottom() + 42}, hint, theme.type.body,
                   QFont::Normal, theme.text_faint);
        return;
    }
    const qreal left = area.left() + 32;
    const qreal width = area.width() - 64;
    host::RichTextLayout subject(open->subject, text_.font(theme.type.heading, QFont::Bold), width);
    subject.draw(canvas, {left, area.top() + 28}, theme.text);
    qreal y = area.top() + 28 + subject.size().height() + 18;
    avatar(canvas, text_, theme, {left + 20, y + 20}, 20, sender_name(open->from),
           open->from.email);
    text_.draw(canvas, {left + 52, y + 2}, sender_name(open->from), theme.type.emphasis,
               QFont::DemiBold, theme.text);
    text_.draw(canvas, {left + 52, y + 22}, open->from.email, theme.type.small, QFont::Normal,
               theme.text_muted);
    y += 64;
    canvas.line({left, y}, {left + width, y}, theme.border, 1);
    y += 20;
    host::RichTextLayout body(open->body, text_.font(theme.type.emphasis), width);
    canvas.push_clip(QRectF(area.left(), y, area.width(), area.bottom() - y));
    body.draw(canvas, {left, y}, theme.text);
    canvas.pop_clip();
}

void MailApp::draw_welcome(host::Canvas& canvas, const host::Theme& theme) {
    const QPointF centre = bounds_.center();
    canvas.icon(QRectF(centre.x() - 32, centre.y() - 120, 64, 64), "mail", theme.accent);
    const QString title = "Welcome to Mail";
    const QString text = "Add your email account to start reading and sending mail.";
    const qreal tw = text_.measure(title, theme.type.heading, QFont::Bold).width();
    const qreal bw = text_.measure(text, theme.type.emphasis).width();
    text_.draw(canvas, {centre.x() - tw / 2, centre.y() - 36}, title, theme.type.heading,
               QFont::Bold, theme.text);
    text_.draw(canvas, {centre.x() - bw / 2, centre.y() + 2}, text, theme.type.emphasis,
               QFont::Normal, theme.text_muted);
    const QString label = "Add account";
    const qreal lw = text_.measure(label, theme.type.body, QFont::DemiBold).width();
    const QRectF button(centre.x() - lw / 2 - 20, centre.y() + 44, lw + 40, 40);
    canvas.fill_rounded_rect(button, theme.radius, theme.accent);
    text_.draw(canvas, {button.left() + 20, button.center().y() - 9}, label, theme.type.body,
               QFont::DemiBold, theme.accent_text);
}

void MailApp::draw_status(host::Canvas& canvas, const host::Theme& theme) {
    if (!state_.status_text) return;
    const QString& status = *state_.status_text;
    const qreal w = text_.measure(status, theme.type.body).width() + 40;
    const QRectF toast(bounds_.center().x() - w / 2, bounds_.bottom() - 64, w, 40);
    canvas.fill_rounded_rect(toast, 20, theme.surface_raised);
    canvas.stroke_rounded_rect(toast, 20, theme.border, 1);
    text_.draw(canvas, {toast.left() + 20, toast.center().y() - 9}, status, theme.type.body,
               QFont::Normal, theme.text);
}

host::EventResult MailApp::handle_event(const host::InputEvent& event) {
    const auto* pointer = std::get_if<host::PointerEvent>(&event);
    if (!pointer) return host::EventResult::Ignored;
    if (pointer->kind == host::PointerEvent::Kind::Move) {
        hover_ = pointer->position;
        return host::EventResult::Handled;
    }
    if (pointer->kind == host::PointerEvent::Kind::Leave) {
        hover_.reset();
        return host::EventResult::Handled;
    }
    if (pointer->kind != host::PointerEvent::Kind::Down || !list_.contains(pointer->position))
        return host::EventResult::Ignored;
    const qreal first_row = list_.top() + 56 + 34 + 10;
    const auto messages = listed();
    const qreal index = (pointer->position.y() - first_row) / kRowHeight;
    if (index < 0 || index >= qreal(messages.size())) return host::EventResult::Ignored;
    state_.reader_message = messages[std::size_t(index)]->id;
    layout_due_ = true;
    return host::EventResult::Handled;
}

std::optional<host::AccessNode> MailApp::accessibility() {
    host::AccessNode window{"window", "Mail", {}, bounds_, {}};
    if (state_.accounts.empty()) {
        window.children.push_back({"button", "Add account", {}, {}, {}});
        return window;
    }
    host::AccessNode list{"list", folder_label(state_.folder), {}, list_, {}};
    for (const MailMessage* message : listed())
        list.children.push_back({"list item",
                                 sender_name(message->from) + ", " + message->subject,
                                 message->read ? "" : "Unread",
                                 {},
                                 {}});
    window.children.push_back(std::move(list));
    return window;
}

}  // namespace mail
