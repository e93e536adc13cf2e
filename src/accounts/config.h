#pragma once

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "host/core/result.h"

namespace mail {

enum class AuthKind : std::uint8_t { Password = 0, OAuth = 1 };

// One account's settings as the setup form edits them. Text is kept exactly as typed.
struct StoredConfig {
    QString display_name;
    QString email;
    QString imap_host;
    std::uint16_t imap_port = 993;
    bool imap_tls = true;
    QString smtp_host;
    std::uint16_t smtp_port = 465;
    bool smtp_tls = true;
    QString username;
    AuthKind auth = AuthKind::Password;
    QString password;  // memory only: never part of the settings value

    bool operator==(const StoredConfig&) const = default;
};

// The application's entry for one account, in the order the sidebar shows them.
struct AccountRecord {
    QString id;
    StoredConfig config;
    bool collapsed = false;
    std::uint8_t avatar_seed = 0;

    bool operator==(const AccountRecord&) const = default;
};

// Keeps existing_id when it is non-empty, otherwise "account-" + a fresh UUID.
AccountRecord new_account_record(const QString& existing_id, StoredConfig config);
// display_name, else email, else "New account".
QString account_label(const AccountRecord& record);
// username when it is not blank, else email.
QString login_name(const StoredConfig& config);

// The settings value kept by the account store: the configuration without the
// password, plus "collapsed", with keys in a fixed order.
nlohmann::ordered_json encode_settings(const StoredConfig& config, bool collapsed);
struct DecodedSettings {
    StoredConfig config;
    bool collapsed = false;
};
host::Result<DecodedSettings> decode_settings(const nlohmann::ordered_json& value);
// Decodes settings text; unlike a parsed value, text can show a key given twice.
host::Result<DecodedSettings> decode_settings_text(const QByteArray& text);

}  // namespace mail
