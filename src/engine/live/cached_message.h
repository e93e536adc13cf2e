#pragma once

#include <QByteArray>
#include <QString>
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

// A message as the window holds it, from its cached header: people, subject,
// dates, flags, threading and the snippet standing in for the body
// (body_loaded false); with raw, the decoded whole message (body_loaded true).
// Its id is the same either way.
MailMessage cached_message(const cache::CachedHeader& header, const CachedPlace& place,
                           const std::optional<QByteArray>& raw = std::nullopt);

// "Name <a@b>, c@d" as the cache keeps ENVELOPE addresses. A name may itself
// hold a comma ("Doe, Jane <jane@x>"): a piece without "@" belongs to the
// name that follows.
std::vector<MailAddress> cached_addresses(const QString& text);

// The flags text after adding or removing one flag (compared without case).
QString with_flag(const QString& flags, const QString& flag, bool set);

}  // namespace mail
