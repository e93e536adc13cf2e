#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "cache/cache_types.h"
#include "store/message.h"

namespace mail {

// Where a cached message lives, and whose it is.
struct CachedPlace {
    QString account;  // account_key
    QByteArray mailbox;
    quint32 uid_validity = 0;
    FolderRole folder = FolderRole::Inbox;
};

// Texts that many messages of one answer repeat, held once: the account's own
// address and the people it writes with, a thread's references. QString is
// implicitly shared, so each message keeps the pool's copy and a folder of
// 100,000 messages does not hold the same recipient 100,000 times. One pool
// serves one answer; the texts stay shared after it is gone.
class TextPool {
  public:
    QString text(const QString& text);
    QStringList list(const QString& key, QStringList list);

  private:
    QSet<QString> texts_;
    QHash<QString, QStringList> lists_;
};

// A message as the window holds it, from its cached header: people, subject,
// dates, flags, threading and the snippet standing in for the body
// (body_loaded false); with raw, the decoded whole message (body_loaded true).
// Its id is the same either way.
// With a pool, its people and references share the texts other messages of
// the same answer have.
MailMessage cached_message(const cache::CachedHeader& header, const CachedPlace& place,
                           const std::optional<QByteArray>& raw = std::nullopt,
                           TextPool* pool = nullptr);

// "Name <a@b>, c@d" as the cache keeps ENVELOPE addresses. A name may itself
// hold a comma ("Doe, Jane <jane@x>"): a piece without "@" belongs to the
// name that follows.
std::vector<MailAddress> cached_addresses(const QString& text);

// The flags text after adding or removing one flag (compared without case).
QString with_flag(const QString& flags, const QString& flag, bool set);

}  // namespace mail
