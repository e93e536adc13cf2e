#include "app/desktop/new_mail.h"

#include <utility>

namespace mail {

namespace {

// Notification bubbles show a line or two; longer outside text is cut here.
constexpr qsizetype kMaxNoticeChars = 200;

// Outside text made safe for a notification body: one line, bounded, with the
// characters of the body's markup subset escaped.
QString notice_line(const QString& text) {
    // The cut comes first, so the limit counts raw characters. Line breaks and control characters
    // become spaces, which simplified() then collapses. Escaping happens later, in notice_texts.
    QString line;
    for (QChar c : text.left(kMaxNoticeChars))
        line.append(c.isPrint() ? c : QChar(u' '));
    return line.simplified();
}

QString sender_of(const MailMessage& message) {
    const QString name = notice_line(message.from.name.value_or(QString()));
    return name.isEmpty() ? notice_line(message.from.email) : name;
}

bool is_new_unread_inbox(const MailMessage& message, const MessageCollection& known,
                         const Document& doc) {
    if (message.read || message.folder != FolderRole::Inbox) return false;
    const QString key = message_key(message.id);
    if (is_hidden(doc, key)) return false;
    // Mail sent to oneself was held, and recorded, as the copy the send filed
    // in Sent; its arrival in the inbox is news all the same.
    const MailMessage* held = known.find(message.id);
    if (held) return held->folder == FolderRole::Sent;
    return !is_present(doc, key);
}

}  // namespace

NoticeTexts notice_texts(const NewMailNotice& notice) {
    const QString sender = notice.sender.isEmpty() ? QString("Unknown sender") : notice.sender;
    const QString subject = notice_line(notice.subject).isEmpty() ? QString("(no subject)")
                                                                  : notice_line(notice.subject);
    if (notice.count <= 1) return {sender, subject.toHtmlEscaped()};
    // The two-argument arg() fills both places in one pass, so a sender name containing "%2" is
    // not expanded itself.
    return {QString("%1 new messages").arg(notice.count),
            QString("%1: %2").arg(sender, subject).toHtmlEscaped()};
}

std::optional<NewMailNotice> NewMailWatch::observe(FolderRole folder,
                                                   const std::vector<MailMessage>& fetched,
                                                   const MessageCollection& known,
                                                   const Document& doc, const QString& account) {
    if (folder != FolderRole::Inbox) return std::nullopt;
    // Every account's first inbox after a start is what was there before,
    // not news, however many accounts are fetched at start.
    if (!inboxes_fetched_.contains(account)) {
        inboxes_fetched_.insert(account);
        return std::nullopt;
    }
    NewMailNotice notice;
    const MailMessage* newest = nullptr;
    for (const MailMessage& message : fetched) {
        if (!is_new_unread_inbox(message, known, doc)) continue;
        ++notice.count;
        if (!newest || message.date > newest->date) newest = &message;
    }
    if (!newest) return std::nullopt;
    notice.newest = newest->id;
    notice.sender = sender_of(*newest);
    notice.subject = newest->subject;
    return notice;
}

}  // namespace mail
