#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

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
    // The keyring could not be read for this account at load (locked, say): its
    // empty password means "unknown", so saving must leave the secret alone.
    bool secret_unreadable = false;

    bool operator==(const AccountRecord&) const = default;
};

// Keeps existing_id when it is non-empty, otherwise "account-" + a fresh UUID.
AccountRecord new_account_record(const QString& existing_id, StoredConfig config);
// display_name, else email, else "New account".
QString account_label(const AccountRecord& record);
// username when it is not blank, else email.
QString login_name(const StoredConfig& config);

// Fills the server settings from the e-mail address: the built-in provider's
// servers (SMTP on 587) when the domain is one of them, otherwise "imap." and
// "smtp." + the domain (SMTP on 465). An empty user name becomes the address,
// an empty display name the part before the at sign. True for a built-in
// provider; without an at sign nothing changes and the result is false.
bool apply_provider_preset(StoredConfig& config);

// Server settings found by provider discovery.
struct DiscoveredSettings {
    QString imap_host;
    QString smtp_host;
    std::optional<QString> provider_name;
    std::uint16_t imap_port = 0;
    std::uint16_t smtp_port = 0;
    bool imap_tls = false;
    bool smtp_tls = false;
    bool oauth_supported = false;
    // The document offered a server without encryption. TLS stays on regardless;
    // the setup sheet tells the user.
    bool unencrypted_offered = false;
    bool operator==(const DiscoveredSettings&) const = default;
};
// Takes the discovered servers whatever the form held; OAuth when supported;
// the provider's name for a blank display name. Address, user name and
// password are left alone.
void apply_discovered_settings(StoredConfig& config, const DiscoveredSettings& discovered);

// One problem of the setup form: the StoredConfig key of the field and the message.
struct FieldProblem {
    QString field;
    QString message;
    bool operator==(const FieldProblem&) const = default;
};
// Every failing check, in a fixed order; empty when the form may be verified or saved.
std::vector<FieldProblem> validate_config(const StoredConfig& config);

// The eight text inputs of the setup form, as plain data for the UI layer.
enum class InputKind { Name, Email, UserName, Password, Host, Number };
struct FormInput {
    QString field;  // the StoredConfig key the input edits
    QString initial;
    std::optional<QString> placeholder;
    InputKind kind = InputKind::Name;
    bool masked = false;
    bool operator==(const FormInput&) const = default;
};
inline constexpr std::size_t kFormInputCount = 8;
// display name, e-mail, user name, password, IMAP host, IMAP port, SMTP host, SMTP port.
std::array<FormInput, kFormInputCount> setup_form_inputs(const StoredConfig& config);

// Reads the form back: texts as typed, ports trimmed and parsed (993 and 465
// when they do not parse), the password ignored for OAuth; TLS and sign-in
// method from the form's toggles.
StoredConfig read_setup_form(const std::array<QString, kFormInputCount>& values, bool imap_tls,
                             bool smtp_tls, AuthKind auth);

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
