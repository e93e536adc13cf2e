#pragma once

#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "host/core/result.h"

namespace host::accounts {

// A secret is a text (a password) and, for token sets, a JSON document.
struct Secret {
    QString text;
    std::optional<nlohmann::ordered_json> document;
    bool operator==(const Secret&) const = default;
};

// Secrets in the desktop keyring (Secret Service). Changes are collected by put and
// remove and written by try_save. A secret that cannot reach the keyring stays in
// this process's memory for the rest of the run and never touches a plain file.
class SecretVault {
  public:
    static SecretVault open();  // scoped to config_root()
    static SecretVault open_in(const QString& dir);

    // The secret under key: a pending change first, then the keyring.
    Result<std::optional<Secret>> get(const QString& key);
    void put(const QString& key, Secret secret);
    void remove(const QString& key);
    // Writes the pending changes; the first failure is the result, worded for people.
    Status try_save();

    const QString& service() const { return service_; }

  private:
    explicit SecretVault(QString service) : service_(std::move(service)) {}

    QString service_;
    std::map<QString, std::optional<Secret>> pending_;  // nullopt = remove
};

}  // namespace host::accounts
