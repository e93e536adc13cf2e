#pragma once

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "accounts/config.h"
#include "store/message.h"

namespace mail {

// The instant the sample mailbox's ages count back from: 2026-06-30 14:05 UTC.
inline constexpr std::int64_t kSampleNow = 29713805;

// Two password accounts with placeholder settings, for preview scenes.
std::vector<AccountRecord> sample_accounts();
// Fifteen believable messages covering every view: threads, attachments, an
// invitation, junk, and three raw texts decoded as fetched mail would be.
std::vector<MailMessage> sample_mailbox();
// A fresh "quor-mail-sample-" directory, removed with the returned object, so
// previews never touch the user's files; null when none can be created.
std::unique_ptr<QTemporaryDir> sample_state_dir();

}  // namespace mail
