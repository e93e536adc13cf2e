#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "host/core/result.h"

namespace host::accounts {

// Which client an account belongs to; Mail's accounts all carry "email".
struct AccountTypeId {
    QString text;
    bool operator==(const AccountTypeId&) const = default;
};
inline AccountTypeId email_type() {
    return {"email"};
}

struct AccountId {
    QString text;
    bool operator==(const AccountId&) const = default;
};

struct StoredAccount {
    AccountTypeId type;
    AccountId id;
    QString label;
    // The client's own settings, a JSON text kept verbatim (byte for byte, so the
    // client's reader sees exactly what it wrote, duplicate keys and all).
    QByteArray settings;
    quint8 avatar_seed = 0;
};

// The account list of every client of the desktop, kept as one JSON file.
// Loading never destroys data: a file that cannot be read is moved aside and
// the problem is reported through load_problem().
class AccountStore {
  public:
    static AccountStore load();  // from config_root(); empty when there is none
    static AccountStore load_in(const QString& dir);

    std::vector<StoredAccount> list(const AccountTypeId& type) const;
    std::optional<AccountId> active_id(const AccountTypeId& type) const;
    void upsert(StoredAccount account);
    void remove(const AccountId& id);
    void set_active(const AccountTypeId& type, const AccountId& id);
    Status save_in(const QString& dir) const;

    // Why the stored file could not be used, and where it was kept; none when it loaded.
    const std::optional<QString>& load_problem() const { return load_problem_; }

    static QString file_name() { return "accounts.json"; }

  private:
    std::vector<StoredAccount> accounts_;
    std::vector<std::pair<AccountTypeId, AccountId>> active_;
    std::optional<QString> load_problem_;
};

}  // namespace host::accounts
