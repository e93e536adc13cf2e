#pragma once

// Two accounts that hold the same Message-IDs, as two accounts do for mail
// sent from one to the other: their addresses, a message of either, and an
// account's settings.

#include "window_fixture.h"

namespace mail::testing {

inline constexpr const char* kAnn = "ann@one.example";
inline constexpr const char* kBob = "bob@two.example";

// A message of the account, with its identity under that account.
inline MailMessage owned(const QString& email, int n, FolderRole folder = FolderRole::Inbox,
                         bool read = false) {
    MailMessage m = message(n, folder, read);
    m.account = account_key(email);
    m.id = account_message_id(m.account, m.message_id);
    m.subject = QString("%1 message %2").arg(email.section('@', 0, 0)).arg(n);
    return m;
}

inline StoredConfig config_for(const QString& email, const QString& host) {
    StoredConfig config;
    config.email = email;
    config.imap_host = host;
    config.password = "secret";
    return config;
}

}  // namespace mail::testing
