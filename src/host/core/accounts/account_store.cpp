/*
 * Keeps the account list and the active account per type in memory, and reads and writes them as
 * one JSON file. Loading is all or nothing: one bad account entry discards everything read so far,
 * moves the file aside and yields an empty store with load_problem_ set. Changes made by upsert,
 * remove and set_active stay in memory until save_in writes the whole document, replacing what was
 * on disk.
 */
#include "host/core/accounts/account_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <nlohmann/json.hpp>

#include "host/core/log.h"
#include "host/core/paths.h"

namespace host::accounts {

namespace {

using json = nlohmann::ordered_json;

// Written by save_in and compared for equality in load_in, so raising it makes files with the
// former number count as unusable unless load_in learns to read them.
constexpr int kFormatVersion = 1;
// A file larger than this is not an account list; refuse it rather than parse it.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

std::string utf8(const QString& text) {
    return text.toStdString();
}
QString text(const json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// Type, id and label are required texts; settings and avatar seed may be missing. An error
// returned here makes load_in reject the whole file.
Result<StoredAccount> account_from_json(const json& entry) {
    if (!entry.is_object()) return Error{"an account entry is not an object"};
    for (const char* key : {"type", "id", "label"}) {
        if (!entry.contains(key) || !entry[key].is_string())
            return Error{QString("an account entry has no text \"%1\"").arg(key)};
    }
    StoredAccount account;
    account.type = {text(entry["type"])};
    account.id = {text(entry["id"])};
    account.label = text(entry["label"]);
    // The default is a JSON string holding the two characters {}, not an empty object, because
    // settings are stored as text inside the document. A nested object therefore fails the check
    // below.
    const json settings = entry.value("settings", json("{}"));
    if (!settings.is_string()) return Error{"an account's settings are not a text"};
    account.settings = QByteArray::fromStdString(settings.get<std::string>());
    const json seed = entry.value("avatar_seed", json(0));
    // A seed that does not fit is no reason to lose the account: 300, -1 or a text leaves the
    // default 0.
    if (seed.is_number_unsigned() && seed.get<unsigned>() <= 255)
        account.avatar_seed = quint8(seed.get<unsigned>());
    return account;
}

json account_to_json(const StoredAccount& account) {
    json entry = json::object();
    entry["type"] = utf8(account.type.text);
    entry["id"] = utf8(account.id.text);
    entry["label"] = utf8(account.label);
    entry["settings"] = account.settings.toStdString();
    entry["avatar_seed"] = account.avatar_seed;
    return entry;
}

// Keeps an unusable file beside the store so that nothing the user had is lost.
QString keep_aside(const QString& path) {
    // UTC down to the millisecond gives successive rejected files different names. QFile::rename
    // does not overwrite an existing file, so an earlier copy survives even if names collide.
    const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz");
    const QString aside = path + ".unreadable-" + stamp;
    if (QFile::rename(path, aside)) return aside;
    // An empty result means the file is still at its old path; load_in words its message
    // accordingly.
    return {};
}

}  // namespace

AccountStore AccountStore::load() {
    if (auto root = config_root()) return load_in(*root);
    return {};
}

AccountStore AccountStore::load_in(const QString& dir) {
    AccountStore store;
    const QString path = QDir(dir).filePath(file_name());
    QFile file(path);
    // No file is the normal first start: an empty store without a load problem.
    if (!file.exists()) return store;

    QString problem;
    json document;
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable (permissions, I/O): leave it where it is, saving will fail loudly.
        store.load_problem_ = QString("Could not read %1: %2").arg(path, file.errorString());
        log::warn("account store unreadable", {{"path", path}, {"error", file.errorString()}});
        return store;
    }
    // Checked before readAll, so an oversized file is never brought into memory. Exactly 16777216
    // bytes is still accepted.
    if (file.size() > kMaxFileBytes) {
        problem = "the file is too large";
    } else {
        // The last argument turns exceptions off; a syntax error comes back as a discarded value,
        // tested on the next line.
        document = json::parse(file.readAll().toStdString(), nullptr, false);
        if (document.is_discarded() || !document.is_object())
            problem = "the file is not a JSON object";
        else if (document.value("version", 0) != kFormatVersion)
            problem = "the file has an unknown format version";
    }
    // Closed before keep_aside may rename it, since some platforms refuse to rename an open file.
    file.close();

    if (problem.isEmpty()) {
        // A missing "accounts" or "active" counts as empty; only a value of the wrong kind is a
        // problem.
        const json accounts = document.value("accounts", json::array());
        const json active = document.value("active", json::object());
        if (!accounts.is_array() || !active.is_object()) problem = "the file has the wrong shape";
        // The loop conditions test problem first, so nothing is read from a document already found
        // to be misshapen.
        for (std::size_t i = 0; problem.isEmpty() && i < accounts.size(); ++i) {
            auto account = account_from_json(accounts[i]);
            if (!account) {
                problem = account.error();
                break;
            }
            store.accounts_.push_back(std::move(account).value());
        }
        // Keys are account types and values account ids. An entry whose value is not a text is
        // passed over without rejecting the file.
        for (auto it = active.begin(); problem.isEmpty() && it != active.end(); ++it) {
            if (it.value().is_string())
                store.active_.push_back({{QString::fromStdString(it.key())}, {text(it.value())}});
        }
    }
    if (problem.isEmpty()) return store;

    // A fresh store, because the first one may already hold the accounts that preceded the bad
    // entry.
    AccountStore empty;
    const QString aside = keep_aside(path);
    empty.load_problem_ =
        aside.isEmpty() ? QString("The account list %1 could not be read (%2).").arg(path, problem)
                        : QString("The account list could not be read (%1); it was kept as %2.")
                              .arg(problem, aside);
    log::warn("account store kept aside", {{"path", path}, {"reason", problem}, {"kept", aside}});
    return empty;
}

std::vector<StoredAccount> AccountStore::list(const AccountTypeId& type) const {
    std::vector<StoredAccount> out;
    for (const auto& account : accounts_)
        if (account.type == type) out.push_back(account);
    return out;
}

// The id is returned as recorded, without checking that such an account is in the list.
std::optional<AccountId> AccountStore::active_id(const AccountTypeId& type) const {
    for (const auto& [kind, id] : active_)
        if (kind == type) return id;
    return std::nullopt;
}

// Matches on id alone, whatever the type. A replaced account keeps its place in the list, a new
// one goes to the end.
void AccountStore::upsert(StoredAccount account) {
    for (auto& existing : accounts_) {
        if (existing.id == account.id) {
            existing = std::move(account);
            return;
        }
    }
    accounts_.push_back(std::move(account));
}

void AccountStore::remove(const AccountId& id) {
    std::erase_if(accounts_, [&](const StoredAccount& a) { return a.id == id; });
    // Also clears the active mark, so active_id does not go on naming a removed account. No other
    // account is made active instead.
    std::erase_if(active_, [&](const auto& entry) { return entry.second == id; });
}

void AccountStore::set_active(const AccountTypeId& type, const AccountId& id) {
    // Dropping the former entry first keeps one active account per type, as the JSON object
    // written by save_in has one value per key.
    std::erase_if(active_, [&](const auto& entry) { return entry.first == type; });
    active_.push_back({type, id});
}

Status AccountStore::save_in(const QString& dir) const {
    if (!QDir().mkpath(dir)) return Error{QString("Could not create the folder %1.").arg(dir)};
    json document = json::object();
    document["version"] = kFormatVersion;
    json accounts = json::array();
    for (const auto& account : accounts_)
        accounts.push_back(account_to_json(account));
    document["accounts"] = std::move(accounts);
    json active = json::object();
    for (const auto& [type, id] : active_)
        active[utf8(type.text)] = utf8(id.text);
    document["active"] = std::move(active);

    const QString path = QDir(dir).filePath(file_name());
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed save leaves
    // the previous list intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{QString("Could not save the account list: %1.").arg(file.errorString())};
    // Set before the content is written, so that the account settings are readable by the owner
    // only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // With the replace handler, invalid UTF-8 in a text is substituted in the output; the default
    // handler would throw.
    const std::string bytes = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    file.write(bytes.data(), qint64(bytes.size()));
    // A failed write is remembered by QSaveFile and makes commit return false, so this one check
    // covers the write above too.
    if (!file.commit())
        return Error{QString("Could not save the account list: %1.").arg(file.errorString())};
    return ok_status();
}

}  // namespace host::accounts
