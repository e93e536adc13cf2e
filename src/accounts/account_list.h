#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "accounts/config.h"
#include "host/core/result.h"

namespace mail {

// The accounts as the application holds them, and which one is active.
struct AccountList {
    std::vector<AccountRecord> accounts;
    std::size_t active = 0;
    // Set when the stored list could not be read; the caller shows it.
    std::optional<QString> problem;
};

// Loads from the configuration root, or from dir when given. Accounts whose
// settings do not decode are skipped; passwords come from the keyring.
AccountList load_accounts(const std::optional<QString>& dir = std::nullopt);

// Saves the list: accounts gone from it are removed with their secrets, each
// password is stored or (for password accounts) cleared, the active account is
// marked. Stored entries whose settings could not be read at load are kept as
// they are, unchanged settings keep their stored bytes, and a secret that could
// not be read at load is never cleared. With no dir and no configuration root
// nothing is written. The first error is the result.
host::Status save_accounts(const std::vector<AccountRecord>& accounts, std::size_t active,
                           const std::optional<QString>& dir = std::nullopt);

enum class SyncOutcome { Started, Succeeded, NeedsAuthentication, Failed };
// Records one account's sync outcome; failures are logged, never raised.
void report_sync(const QString& account_id, SyncOutcome outcome, const QString& detail = {});

}  // namespace mail
