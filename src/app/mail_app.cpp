#include "app/mail_app.h"

#include <QDateTime>
#include <QLocale>

#include "host/core/i18n.h"
#include "host/core/log.h"
#include "host/ui/layout.h"
#include "store/doc.h"
#include "views/draw.h"

namespace mail {

namespace {

using namespace std::chrono_literals;

constexpr auto kStatusLifetime = 3500ms;
constexpr auto kPendingPoll = 16ms;
constexpr std::uint64_t kAutoRefreshMinutes = 5;

// The kind of command each event answers; Failed and Finished carry their own.
CommandKind expected_kind(const EngineEvent& event) {
    return std::visit(
        [](const auto& e) -> CommandKind {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, EngineEvent::Connected> ||
                          std::is_same_v<E, EngineEvent::FoldersListed>)
                return CommandKind::Connect;
            else if constexpr (std::is_same_v<E, EngineEvent::FolderFetched>)
                return CommandKind::FetchFolder;
            else if constexpr (std::is_same_v<E, EngineEvent::Delivered>)
                return CommandKind::SendMessage;
            else if constexpr (std::is_same_v<E, EngineEvent::SignedIn>)
                return CommandKind::SignIn;
            else
                return e.kind;
        },
        event.payload);
}

QString folder_display_name(FolderRole role) {
    switch (role) {
        case FolderRole::Inbox:
            return "Inbox";
        case FolderRole::Starred:
            return "Starred";
        case FolderRole::Sent:
            return "Sent";
        case FolderRole::Drafts:
            return "Drafts";
        case FolderRole::Archive:
            return "Archive";
        case FolderRole::Trash:
            return "Trash";
        case FolderRole::Junk:
            return "Junk";
    }
    return "Inbox";
}

bool mentions_sign_in(const QString& text) {
    const QString lower = text.toLower();
    for (const char* word : {"auth", "login", "password", "oauth", "credential"})
        if (lower.contains(word)) return true;
    return false;
}

std::uint64_t minutes_now() {
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    return seconds > 0 ? std::uint64_t(seconds / 60) : 0;
}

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

QString sender_name(const MailAddress& address) {
    return address.name && !address.name->isEmpty() ? *address.name : address.email;
}

// Compact list date: time today, "Yesterday", weekday this week, else month and day.

void avatar(host::Canvas& canvas, const host::TextRenderer& text, const host::Theme& theme,
            const QPointF& centre, qreal radius, const QString& label, const QString& address) {
    canvas.fill_circle(centre, radius, avatar_colour(theme, address.toUtf8(), 0));
    const QString letters = avatar_initials(MailAddress::make(label, address));
    const qreal size = radius * 0.8;
    const QSizeF measured = text.measure(letters, size, QFont::DemiBold);
    text.draw(canvas, centre - QPointF(measured.width() / 2, measured.height() / 2), letters, size,
              QFont::DemiBold, theme.accent_text);
}

}  // namespace

MailApp::MailApp(std::shared_ptr<MailState> state, std::optional<EngineHandle> worker,
                 StateLocation local_state)
    : state_(std::move(state)), worker_(std::move(worker)), local_state_(std::move(local_state)) {
    if (const AccountRecord* account = state_->active()) persisted_account_id_ = account->id;
}

MailApp::~MailApp() {
    // Dropping the sender ends the worker once it has finished its command.
    if (worker_) worker_->drop_sender();
}

std::optional<RequestId> MailApp::send_engine_command(EngineCommand command) {
    if (!worker_) return std::nullopt;
    const RequestId id = command.request;
    const CommandKind kind = command.kind();
    if (!worker_->send(std::move(command))) {
        state_->status_text = "Mail worker is unavailable";
        state_->redraw = true;
        needs_layout_ = true;
        return std::nullopt;
    }
    pending_[id] = kind;
    operation_running_ = true;
    return id;
}

void MailApp::drain_requests(Document& doc) {
    (void)doc;
    std::vector<MailRequest> requests = std::move(state_->requests);
    state_->requests.clear();
    for (MailRequest& request : requests) {
        std::visit(
            [&](auto& r) {
                using R = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<R, request::Engine>) {
                    send_engine_command(std::move(r.command));
                } else if constexpr (std::is_same_v<R, request::Status>) {
                    state_->status_text = r.text;
                } else if constexpr (std::is_same_v<R, request::ShowDetail>) {
                    state_->reader_page = state_->narrow;
                    needs_layout_ = true;
                } else if constexpr (std::is_same_v<R, request::ShowList> ||
                                     std::is_same_v<R, request::CloseDrawer>) {
                    state_->reader_page = false;
                    needs_layout_ = true;
                } else {
                    // Compose, setup, pickers and menus arrive with their views.
                    host::log::info("request not available yet", {{"index", int(request.index())}});
                }
            },
            request);
    }
    state_->redraw = true;
}

std::optional<RequestId> MailApp::refresh_current_folder() {
    if (!worker_ || !state_->can_sync()) return std::nullopt;
    const AccountRecord& account = *state_->active();
    auto id = send_engine_command(fetch_command(account.config, state_->folder));
    if (!id) return std::nullopt;
    report(SyncOutcome::Started, account.config.email);
    last_auto_refresh_ = state_->now_minutes;
    state_->status_text = "Syncing…";
    needs_layout_ = true;
    return id;
}

void MailApp::report(SyncOutcome outcome, const QString& address, const QString& detail) {
    if (address.trimmed().isEmpty()) return;
    report_sync(address, outcome, detail);
}

void MailApp::sync(host::UpdateContext& context) {
    wake_at_.reset();
    if (worker_ && !waker_installed_ && context.waker) {
        worker_->set_waker(context.waker);
        waker_installed_ = true;
    }
    if (!context.document) return;  // no document: nothing can be recorded yet
    Document& doc = *context.document;
    document_ = &doc;

    drain_engine_events(doc);
    expire_status(context.now);
    reconcile(doc);
    initial_refresh();
    state_->reconciled = true;
    automatic_refresh();
    persist_active_account();
    if (!state_->requests.empty()) drain_requests(doc);
    if (state_->redraw) {
        needs_layout_ = true;
        state_->redraw = false;
    }
}

void MailApp::drain_engine_events(Document& doc) {
    if (!worker_) return;
    const std::vector<EngineEvent> events = worker_->drain();
    if (events.empty()) return;
    for (const EngineEvent& event : events)
        handle_engine_event(event, doc);
    state_->redraw = true;
    operation_running_ = !pending_.empty();
}

void MailApp::handle_engine_event(const EngineEvent& event, Document& doc) {
    const RequestId& id = event.request();
    auto pending = pending_.find(id);
    if (pending == pending_.end() || pending->second != expected_kind(event)) {
        host::log::warn("ignoring unmatched or wrong-kind engine event",
                        {{"request_id", id.text()}, {"event", int(event.tag())}});
        return;
    }
    const QString active_address = state_->active() ? state_->active()->config.email : QString();
    if (auto* connected = event.get<EngineEvent::Connected>()) {
        state_->status_text = "Connected " + connected->account;
        report(SyncOutcome::Started, connected->account);
    } else if (auto* listed = event.get<EngineEvent::FoldersListed>()) {
        host::log::info("server folders listed", {{"count", int(listed->folders.size())}});
    } else if (auto* fetched = event.get<EngineEvent::FolderFetched>()) {
        for (const MailMessage& message : fetched->messages) {
            (void)record_server_state(doc, message);
            state_->mailbox.insert(message);
        }
        if (fetched->folder == state_->folder && !state_->reader_message) {
            const auto listing = folder_listing(state_->mailbox, state_->folder);
            if (!listing.empty()) state_->reader_message = listing.front().representative;
        }
        const std::size_t n = fetched->messages.size();
        state_->status_text = n > 0 ? QString("Synced %1 messages").arg(n)
                                    : folder_display_name(fetched->folder) + " up to date";
        report(SyncOutcome::Succeeded, fetched->account);
    } else if (auto* delivered = event.get<EngineEvent::Delivered>()) {
        (void)delivered;  // sending arrives with the compose panel
    } else if (auto* signed_in = event.get<EngineEvent::SignedIn>()) {
        state_->status_text = "Signed in as " + signed_in->account;
        report(SyncOutcome::Succeeded, signed_in->account);
    } else if (auto* failed = event.get<EngineEvent::Failed>()) {
        const QString text = QString("%1: %2").arg(failed->operation, failed->message);
        state_->status_text = text;
        report(mentions_sign_in(text) ? SyncOutcome::NeedsAuthentication : SyncOutcome::Failed,
               active_address, failed->message);
    } else if (event.get<EngineEvent::Finished>()) {
        pending_.erase(pending);
    }
}

void MailApp::expire_status(host::Clock::time_point now) {
    if (state_->status_text != status_seen_) {
        status_seen_ = state_->status_text;
        status_deadline_ =
            state_->status_text ? std::optional(now + kStatusLifetime) : std::nullopt;
    }
    if (status_deadline_ && now >= *status_deadline_) {
        state_->status_text.reset();
        status_seen_.reset();
        status_deadline_.reset();
        state_->redraw = true;
    }
}

void MailApp::reconcile(Document& doc) {
    if (!state_->reconciled) (void)record_server_states(doc, state_->mailbox.messages);
    const std::uint64_t before = state_->mailbox.revision;
    overlay(doc, state_->mailbox);
    if (state_->mailbox.revision != before) state_->redraw = true;
}

void MailApp::initial_refresh() {
    if (state_->reconciled || state_->accounts.empty() || !worker_ || initial_sync_sent_) return;
    const StoredConfig& config = state_->active()->config;
    send_engine_command(connect_command(config));
    send_engine_command(fetch_command(config, FolderRole::Inbox));
    state_->status_text = "Syncing…";
    initial_sync_sent_ = true;
}

void MailApp::automatic_refresh() {
    if (!worker_) return;
    state_->now_minutes = minutes_now();
    if (!pending_.empty() || state_->accounts.empty()) return;
    if (last_auto_refresh_ == 0) {
        last_auto_refresh_ = state_->now_minutes;
    } else if (state_->now_minutes - last_auto_refresh_ >= kAutoRefreshMinutes) {
        refresh_current_folder();
    }
}

void MailApp::persist_active_account() {
    const AccountRecord* account = state_->active();
    if (!account || account->id == persisted_account_id_) return;
    persisted_account_id_ = account->id;  // one try per change
    const auto dir = state_directory(local_state_);
    if (!dir) return;
    const host::Status saved = save_accounts(state_->accounts, state_->active_account, *dir);
    if (!saved)
        state_->status_text =
            "Selected account, but could not save that preference: " + saved.error();
}

bool MailApp::needs_idle_sync() const {
    return operation_running_ || status_deadline_.has_value();
}

std::optional<host::Clock::time_point> MailApp::next_wake() const {
    std::optional<host::Clock::time_point> wake;
    if (!pending_.empty()) {
        if (!wake_at_) wake_at_ = host::Clock::now() + kPendingPoll;
        wake = wake_at_;
    }
    if (status_deadline_ && (!wake || *status_deadline_ < *wake)) wake = status_deadline_;
    return wake;
}

std::vector<const MailMessage*> MailApp::listed() const {
    std::vector<const MailMessage*> out;
    for (const VisibleEntry& entry : state_->visible_messages())
        if (const MailMessage* message = state_->mailbox.find(entry.representative))
            out.push_back(message);
    return out;
}

void MailApp::apply_layout(const QRectF& bounds) {
    host::Widget::apply_layout(bounds);
    state_->narrow = bounds.width() < kBreakpoint;
    if (state_->narrow) {
        sidebar_ = {};
        const bool detail = state_->reader_message.has_value() && state_->reader_page;
        list_ = detail ? QRectF() : bounds;
        reader_ = detail ? bounds : QRectF();
        return;
    }
    host::LayoutTree tree;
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
    if (state_->accounts.empty()) {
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

    for (std::size_t i = 0; i < state_->accounts.size(); ++i) {
        const AccountRecord& account = state_->accounts[i];
        const bool active = i == state_->active_account;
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
            const bool selected = folder.role == state_->folder;
            if (selected) canvas.fill_rounded_rect(row, 6, theme.selected);
            canvas.icon(QRectF(row.left() + 14, row.center().y() - 9, 18, 18), folder.icon,
                        selected ? theme.text : theme.text_muted);
            text_.draw(canvas, {row.left() + 42, row.center().y() - 9}, folder.label,
                       theme.type.body, selected ? QFont::DemiBold : QFont::Normal,
                       selected ? theme.text : theme.text_muted);
            const auto unread = state_->mailbox.unread_count(folder.role);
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
    if (state_->narrow) {
        canvas.icon(QRectF(x, area.top() + kPad + 2, 22, 22), "menu", theme.text_muted);
        x += 34;
    }
    text_.draw(canvas, {x, area.top() + kPad}, folder_label(state_->folder), theme.type.title,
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
        const QString empty = operation_running_ ? "Loading messages…" : "No messages here";
        const qreal w = text_.measure(empty, theme.type.body).width();
        text_.draw(canvas, {area.center().x() - w / 2, area.center().y()}, empty, theme.type.body,
                   QFont::Normal, theme.text_faint);
        return;
    }
    canvas.push_clip(QRectF(area.left(), y, area.width(), area.bottom() - y));
    for (const MailMessage* message : messages) {
        if (y > area.bottom()) break;
        const QRectF row(area.left(), y, area.width(), kRowHeight);
        const bool open = state_->reader_message == message->id;
        if (open)
            canvas.fill_rect(row, theme.selected);
        else if (hover_ && row.contains(*hover_))
            canvas.fill_rect(row, theme.hover);
        if (!message->read) canvas.fill_circle({row.left() + 8, row.top() + 22}, 3.5, theme.accent);
        const qreal left = row.left() + kPad + 4;
        const QString date = list_date(std::int64_t(state_->now_minutes), message->date);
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
    if (state_->reader_message) open = state_->mailbox.find(*state_->reader_message);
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
    if (!state_->status_text) return;
    const QString& status = *state_->status_text;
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
        needs_layout_ = true;
        return host::EventResult::Handled;
    }
    if (pointer->kind == host::PointerEvent::Kind::Leave) {
        hover_.reset();
        return host::EventResult::Handled;
    }
    if (pointer->kind != host::PointerEvent::Kind::Down || !list_.contains(pointer->position) ||
        !document_)
        return host::EventResult::Ignored;
    const qreal first_row = list_.top() + 56 + 34 + 10;
    const auto messages = listed();
    const qreal index = (pointer->position.y() - first_row) / kRowHeight;
    if (index < 0 || index >= qreal(messages.size())) return host::EventResult::Ignored;
    state_->open_message(*document_, messages[std::size_t(index)]->id);
    drain_requests(*document_);
    needs_layout_ = true;
    return host::EventResult::Handled;
}

std::optional<host::AccessNode> MailApp::accessibility() {
    host::AccessNode window{"window", "Mail", {}, bounds_, {}};
    if (state_->accounts.empty()) {
        window.children.push_back({"button", "Add account", {}, {}, {}});
        return window;
    }
    host::AccessNode list{"list", folder_label(state_->folder), {}, list_, {}};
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
