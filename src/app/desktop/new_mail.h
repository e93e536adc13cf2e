#pragma once

// Noticing new mail: which messages of an inbox fetch arrived since the last
// one. Nothing is new on the first inbox fetch after a start, so a fresh start
// never announces the whole inbox.

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "store/collection.h"
#include "store/doc.h"
#include "store/message.h"

namespace mail {

// What one fetch brought: how many new unread messages, and the newest of them.
struct NewMailNotice {
    int count = 0;
    MessageId newest;
    QString sender;   // the newest message's sender, name or address
    QString subject;  // the newest message's subject, as received
};

// The words a desktop notification shows for a notice.
struct NoticeTexts {
    QString summary;
    QString body;  // escaped: notification servers may read it as markup
};
NoticeTexts notice_texts(const NewMailNotice& notice);

class NewMailWatch {
  public:
    // Call before the fetch's messages are recorded in the document and the
    // collection: a message is new when neither knows it yet, it lies in the
    // inbox and it is unread. None for other folders and for the first inbox
    // fetch of each account (account_key) after a start.
    std::optional<NewMailNotice> observe(FolderRole folder, const std::vector<MailMessage>& fetched,
                                         const MessageCollection& known, const Document& doc,
                                         const QString& account = {});

  private:
    QSet<QString> inboxes_fetched_;
};

}  // namespace mail
