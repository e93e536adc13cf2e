#pragma once

#include <QString>

#include "host/core/result.h"

namespace host::accounts {

// Records the last sync outcome of one account in "sync-status.json" under the
// configuration root, for the desktop's account overview.
class AccountSyncReporter {
  public:
    AccountSyncReporter(QString account_id, QString root)
        : account_id_(std::move(account_id)), root_(std::move(root)) {}

    Status started() { return record("started", {}); }
    Status succeeded() { return record("succeeded", {}); }
    Status needs_authentication() { return record("needs_authentication", {}); }
    Status failed(const QString& reason) { return record("failed", reason); }

    static QString file_name() { return "sync-status.json"; }

  private:
    Status record(const char* state, const QString& detail);

    QString account_id_;
    QString root_;
};

}  // namespace host::accounts
