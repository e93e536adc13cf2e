#include "accounts/config.h"

#include <QUuid>
#include <set>
#include <string>
#include <vector>

namespace mail {

namespace {

using json = nlohmann::ordered_json;

host::Result<QString> read_text(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return host::Error{QString("missing field `%1`").arg(key)};
    if (!it->is_string()) return host::Error{QString("`%1` must be a string").arg(key)};
    return QString::fromStdString(it->get<std::string>());
}

host::Result<std::uint16_t> read_port(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return host::Error{QString("missing field `%1`").arg(key)};
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 65535)
        return host::Error{QString("`%1` must be a number from 0 to 65535").arg(key)};
    return std::uint16_t(it->get<std::int64_t>());
}

host::Result<bool> read_flag(const json& object, const char* key, std::optional<bool> missing) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (missing) return *missing;
        return host::Error{QString("missing field `%1`").arg(key)};
    }
    if (!it->is_boolean()) return host::Error{QString("`%1` must be a boolean").arg(key)};
    return it->get<bool>();
}

// Finds a key that appears twice in any object of the text.
struct DuplicateFinder {
    std::vector<std::set<std::string>> seen;
    std::string duplicate;

    bool operator()(int depth, json::parse_event_t event, json& parsed) {
        (void)depth;
        switch (event) {
            case json::parse_event_t::object_start:
                seen.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!seen.empty()) seen.pop_back();
                break;
            case json::parse_event_t::key:
                if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second &&
                    duplicate.empty())
                    duplicate = parsed.get<std::string>();
                break;
            default:
                break;
        }
        return true;
    }
};

}  // namespace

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

QString login_name(const StoredConfig& config) {
    return config.username.trimmed().isEmpty() ? config.email : config.username;
}

json encode_settings(const StoredConfig& config, bool collapsed) {
    json value = json::object();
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

host::Result<DecodedSettings> decode_settings(const json& value) {
    if (!value.is_object()) return host::Error{"account settings must be an object"};
    DecodedSettings out;
    StoredConfig& c = out.config;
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
    auto collapsed = read_flag(value, "collapsed", false);
    if (!collapsed) return host::Error{collapsed.error()};
    out.collapsed = collapsed.value();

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
    DuplicateFinder finder;
    json value = json::parse(
        text.toStdString(),
        [&finder](int depth, json::parse_event_t event, json& parsed) {
            return finder(depth, event, parsed);
        },
        false);
    if (value.is_discarded()) return host::Error{"account settings are not valid JSON"};
    if (!finder.duplicate.empty())
        return host::Error{
            QString("duplicate field `%1`").arg(QString::fromStdString(finder.duplicate))};
    return decode_settings(value);
}

}  // namespace mail
