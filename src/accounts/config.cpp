/*
 * Converts account settings between three forms: the JSON text that is stored, the config the
 * application works with, and the strings of the setup form. Decoding is strict and stops at the
 * first bad field, while validation of a config gathers its problems in one list. Server settings
 * can also be filled in from the email address or from discovered values, which overwrite the
 * hosts and ports already there. The functions share no state, but the two form functions depend
 * on the same field order.
 */
#include "accounts/config.h"
#include "host/core/ascii.h"

#include <QUuid>
#include <string>
#include <vector>

#include "accounts/discovery.h"
#include "store/json_read.h"

namespace mail {

namespace {

using Json = nlohmann::ordered_json;

// An absent key and a value of the wrong type give different errors. An empty string is accepted
// here; validate_config is what asks for content.
host::Result<QString> read_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return host::Error{QString("missing field `%1`").arg(key)};
    if (!it->is_string()) return host::Error{QString("`%1` must be a string").arg(key)};
    return QString::fromStdString(it->get<std::string>());
}

// A number with a fraction part, even 993.0, is not an integer to the JSON library and is refused.
// Zero passes, and validate_config reports it later.
host::Result<std::uint16_t> read_port(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return host::Error{QString("missing field `%1`").arg(key)};
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 65535)
        return host::Error{QString("`%1` must be a number from 0 to 65535").arg(key)};
    return std::uint16_t(it->get<std::int64_t>());
}

// A value in `missing` makes the field optional and serves as its default; without one the field
// is required. The default covers absence alone: a value of another type is an error either way.
host::Result<bool> read_flag(const Json& object, const char* key, std::optional<bool> missing) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (missing) return *missing;
        return host::Error{QString("missing field `%1`").arg(key)};
    }
    if (!it->is_boolean()) return host::Error{QString("`%1` must be a boolean").arg(key)};
    return it->get<bool>();
}

}  // namespace

// An edited account must pass its id, because stored settings and passwords are found by it. A
// fresh id is "account-" followed by a lower-case UUID without braces.
AccountRecord new_account_record(const QString& existing_id, StoredConfig config) {
    AccountRecord record;
    record.id = existing_id.isEmpty()
                    ? "account-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()
                    : existing_id;
    record.config = std::move(config);
    return record;
}

QString account_label(const AccountRecord& record) {
    if (!record.config.display_name.isEmpty()) return record.config.display_name;
    if (!record.config.email.isEmpty()) return record.config.email;
    return "New account";
}

// A username of spaces counts as blank and gives the email. Any other is returned as typed,
// surrounding spaces included.
QString login_name(const StoredConfig& config) {
    return config.username.trimmed().isEmpty() ? config.email : config.username;
}

// The password is left out on purpose of this form, and save_accounts puts it in the vault. The
// ordered JSON type keeps the keys in the order written here, so equal settings give equal text.
Json encode_settings(const StoredConfig& config, bool collapsed) {
    Json value = Json::object();
    value["display_name"] = config.display_name.toStdString();
    value["email"] = config.email.toStdString();
    value["imap_host"] = config.imap_host.toStdString();
    value["imap_port"] = config.imap_port;
    value["imap_tls"] = config.imap_tls;
    value["smtp_host"] = config.smtp_host.toStdString();
    value["smtp_port"] = config.smtp_port;
    value["smtp_tls"] = config.smtp_tls;
    value["username"] = config.username.toStdString();
    value["auth"] = config.auth == AuthKind::OAuth ? "OAuth" : "Password";
    value["collapsed"] = collapsed;
    return value;
}

host::Result<DecodedSettings> decode_settings(const Json& value) {
    if (!value.is_object()) return host::Error{"account settings must be an object"};
    DecodedSettings out;
    StoredConfig& c = out.config;
    // Each key is paired with a pointer into the result, so the loop fills the config directly. An
    // early return discards the half-filled result. Keys not asked for are ignored, which lets
    // text with extra fields decode.
    for (auto [key, field] : {std::pair{"display_name", &c.display_name},
                              {"email", &c.email},
                              {"imap_host", &c.imap_host},
                              {"smtp_host", &c.smtp_host},
                              {"username", &c.username}}) {
        auto text = read_text(value, key);
        if (!text) return host::Error{text.error()};
        *field = text.value();
    }
    for (auto [key, field] : {std::pair{"imap_port", &c.imap_port}, {"smtp_port", &c.smtp_port}}) {
        auto port = read_port(value, key);
        if (!port) return host::Error{port.error()};
        *field = port.value();
    }
    for (auto [key, field] : {std::pair{"imap_tls", &c.imap_tls}, {"smtp_tls", &c.smtp_tls}}) {
        auto flag = read_flag(value, key, std::nullopt);
        if (!flag) return host::Error{flag.error()};
        *field = flag.value();
    }
    // Unlike the TLS flags, this one may be absent and then means not collapsed.
    auto collapsed = read_flag(value, "collapsed", false);
    if (!collapsed) return host::Error{collapsed.error()};
    out.collapsed = collapsed.value();

    // Text without `auth` is read as a password account. The names are case-sensitive, and an
    // unknown one fails the decode instead of falling back to a password login.
    c.auth = AuthKind::Password;
    if (auto it = value.find("auth"); it != value.end()) {
        if (!it->is_string()) return host::Error{"`auth` must be a string"};
        const std::string name = it->get<std::string>();
        if (name == "OAuth")
            c.auth = AuthKind::OAuth;
        else if (name != "Password")
            return host::Error{QString("unknown variant `%1`, expected `Password` or `OAuth`")
                                   .arg(QString::fromStdString(name))};
    }
    return out;
}

host::Result<DecodedSettings> decode_settings_text(const QByteArray& text) {
    auto value = json::parse_strict(std::string_view(text.constData(), std::size_t(text.size())));
    if (!value) {
        // These two kinds of error are passed on unchanged, and others get a prefix. They are told
        // apart by their opening words, so this test depends on the parser's wording.
        const QString& error = value.error();
        if (error.startsWith("duplicate field") || error.startsWith("recursion limit"))
            return host::Error{error};
        return host::Error{"account settings are not valid JSON: " + error};
    }
    return decode_settings(value.value());
}

namespace {

// The domains the preset knows, exactly. Their servers come from the
// discovery table, so a provider's host names live in one place.
const char* const kPresetDomains[] = {
    "gmail.com", "googlemail.com", "outlook.com", "hotmail.com", "live.com",
    "yahoo.com", "icloud.com",     "me.com",      "proton.me",   "protonmail.com",
};

using host::ascii_lower;

// An unsigned 16-bit decimal: an optional "+" and digits.
std::optional<std::uint16_t> parse_port(const QString& text) {
    // " +993 " gives 993, while "++993" and "-1" give nothing, since a single plus sign is removed
    // and the rest must be digits.
    QString digits = text.trimmed();
    if (digits.startsWith('+')) digits.remove(0, 1);
    if (digits.isEmpty()) return std::nullopt;
    std::uint32_t value = 0;
    for (QChar c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint32_t(c.unicode() - '0');
        // Checking after each digit keeps the sum far from overflow however long the text is: the
        // value is at most 65535 before the next multiplication. "65536" reaches 6553, then 65536,
        // and is refused.
        if (value > 65535) return std::nullopt;
    }
    return std::uint16_t(value);
}

}  // namespace

// True means a known provider's servers were filled in. False covers two cases: no "@", with the
// config untouched, or another domain, with guessed servers. Username and display name are filled
// just when empty, but hosts, ports and TLS flags are overwritten.
bool apply_provider_preset(StoredConfig& config) {
    const qsizetype at = config.email.indexOf('@');
    if (at < 0) return false;
    if (config.username.isEmpty()) config.username = config.email;
    if (config.display_name.isEmpty()) config.display_name = config.email.left(at);
    const QString domain = ascii_lower(config.email.mid(at + 1));
    config.imap_port = 993;
    config.imap_tls = true;
    config.smtp_tls = true;
    for (const char* known : kPresetDomains) {
        if (domain != QLatin1String(known)) continue;
        // A listed domain without an entry in the discovery table falls through to the guess
        // below. The SMTP port is set here and not taken from that entry.
        if (auto servers = known_provider_settings(domain)) {
            config.imap_host = servers->imap_host;
            config.smtp_host = servers->smtp_host;
            config.smtp_port = 587;
            return true;
        }
    }
    config.imap_host = "imap." + domain;
    config.smtp_host = "smtp." + domain;
    config.smtp_port = 465;
    return false;
}

void apply_discovered_settings(StoredConfig& config, const DiscoveredSettings& discovered) {
    config.imap_host = discovered.imap_host;
    config.imap_port = discovered.imap_port;
    config.imap_tls = discovered.imap_tls;
    config.smtp_host = discovered.smtp_host;
    config.smtp_port = discovered.smtp_port;
    config.smtp_tls = discovered.smtp_tls;
    // Discovery can switch an account to OAuth but never back to a password: without the offer,
    // the current choice stays.
    if (discovered.oauth_supported) config.auth = AuthKind::OAuth;
    if (config.display_name.trimmed().isEmpty() && discovered.provider_name)
        config.display_name = *discovered.provider_name;
}

// An empty list means the config passed. Hosts and username are checked for presence only, and a
// 16-bit port can only be wrong by being 0. The field names equal the keys in setup_form_inputs,
// so a problem can be matched to its input.
std::vector<FieldProblem> validate_config(const StoredConfig& config) {
    std::vector<FieldProblem> problems;
    if (!config.email.contains('@')) problems.push_back({"email", "Enter a valid email address"});
    if (config.imap_host.trimmed().isEmpty())
        problems.push_back({"imap_host", "IMAP host is required"});
    if (config.smtp_host.trimmed().isEmpty())
        problems.push_back({"smtp_host", "SMTP host is required"});
    if (config.username.trimmed().isEmpty())
        problems.push_back({"username", "Username is required"});
    if (config.imap_port == 0) problems.push_back({"imap_port", "Port must be 1-65535"});
    if (config.smtp_port == 0) problems.push_back({"smtp_port", "Port must be 1-65535"});
    return problems;
}

// The order is a contract with read_setup_form, which picks values by index. Moving an entry here
// without changing the indexes there would put values in the wrong fields.
std::array<FormInput, kFormInputCount> setup_form_inputs(const StoredConfig& config) {
    return {{
        {"display_name", config.display_name, "Your name", InputKind::Name, false},
        {"email", config.email, "you@example.com", InputKind::Email, false},
        {"username", config.username, "Usually your email", InputKind::UserName, false},
        {"password", config.password, "Account password", InputKind::Password, true},
        {"imap_host", config.imap_host, "imap.example.com", InputKind::Host, false},
        {"imap_port", QString::number(config.imap_port), std::nullopt, InputKind::Number, false},
        {"smtp_host", config.smtp_host, "smtp.example.com", InputKind::Host, false},
        {"smtp_port", QString::number(config.smtp_port), std::nullopt, InputKind::Number, false},
    }};
}

StoredConfig read_setup_form(const std::array<QString, kFormInputCount>& values, bool imap_tls,
                             bool smtp_tls, AuthKind auth) {
    StoredConfig config;
    config.display_name = values[0];
    config.email = values[1];
    config.username = values[2];
    // A password typed before switching to OAuth is dropped here and does not reach the config.
    config.password = auth == AuthKind::OAuth ? QString() : values[3];
    config.imap_host = values[4];
    // Text that is no port, such as "" or "70000", silently becomes the default. "0" does parse,
    // so it is kept for validate_config to report.
    config.imap_port = parse_port(values[5]).value_or(993);
    config.smtp_host = values[6];
    config.smtp_port = parse_port(values[7]).value_or(465);
    config.imap_tls = imap_tls;
    config.smtp_tls = smtp_tls;
    config.auth = auth;
    return config;
}

}  // namespace mail
