/*
 * Keeps the account list in two places under one configuration root: an account store with each
 * account's settings as JSON text, and a vault with the passwords, both keyed by account id.
 * Loading joins the two into records. Saving opens both again, drops what left the list, writes
 * the rest and saves the vault before the store. The two directions are tied together: a record
 * whose password could not be read carries a mark from loading that stops saving from clearing
 * that password.
 */
#include "accounts/account_list.h"

#include "host/core/accounts/account_store.h"
#include "host/core/accounts/secret_vault.h"
#include "host/core/accounts/sync_reporter.h"
#include "host/core/log.h"
#include "host/core/paths.h"

namespace mail {

namespace acc = host::accounts;

namespace {

// A given directory wins. The result is still empty when there is no configuration root either, so
// callers must test it before use.
std::optional<QString> target_dir(const std::optional<QString>& dir) {
    return dir ? dir : host::config_root();
}

// The stored settings text of an account whose settings did not change, so that
// a save keeps it byte for byte (fields a newer version wrote included).
std::optional<QByteArray> unchanged_settings(const acc::AccountStore& store,
                                             const AccountRecord& record) {
    for (const acc::StoredAccount& stored : store.list(acc::email_type())) {
        if (stored.id.text != record.id) continue;
        auto decoded = decode_settings_text(stored.settings);
        if (!decoded) return std::nullopt;
        // The settings text holds no password, so the record's own is copied in before comparing.
        // Without this, an account with a password would look changed and its text would be
        // encoded anew.
        StoredConfig config = decoded.value().config;
        config.password = record.config.password;
        if (config == record.config && decoded.value().collapsed == record.collapsed)
            return stored.settings;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

AccountList load_accounts(const std::optional<QString>& dir) {
    AccountList out;
    const auto root = target_dir(dir);
    if (!root) return out;
    acc::AccountStore store = acc::AccountStore::load_in(*root);
    // A load problem does not end the function: whatever the store still lists is returned along
    // with it.
    out.problem = store.load_problem();
    acc::SecretVault vault = acc::SecretVault::open_in(*root);
    const auto active = store.active_id(acc::email_type());

    for (const acc::StoredAccount& stored : store.list(acc::email_type())) {
        auto decoded = decode_settings_text(stored.settings);
        if (!decoded) {
            host::log::warn("skipping account with unreadable settings",
                            {{"account", stored.id.text}, {"error", decoded.error()}});
            continue;
        }
        AccountRecord record;
        record.id = stored.id.text;
        record.config = decoded.value().config;
        record.collapsed = decoded.value().collapsed;
        record.avatar_seed = stored.avatar_seed;
        // Two levels are tested here: a failed read, and a good read that found no password. The
        // second leaves the password empty without a mark.
        if (auto secret = vault.get(record.id); secret && secret.value())
            record.config.password = secret.value()->text;
        else if (!secret) {
            record.secret_unreadable = true;
            host::log::warn("password unavailable",
                            {{"account", record.id}, {"error", secret.error()}});
        }
        // The size before the push is the index this record is about to get. Skipped accounts do
        // not count: if the first of three is unreadable and the third is active, the index is 1.
        // When no loaded account matches, it stays 0.
        if (active && active->text == record.id) out.active = out.accounts.size();
        out.accounts.push_back(std::move(record));
    }
    return out;
}

host::Status save_accounts(const std::vector<AccountRecord>& accounts, std::size_t active,
                           const std::optional<QString>& dir) {
    const auto root = target_dir(dir);
    if (!root) return host::ok_status();
    acc::AccountStore store = acc::AccountStore::load_in(*root);
    acc::SecretVault vault = acc::SecretVault::open_in(*root);

    for (const acc::StoredAccount& stored : store.list(acc::email_type())) {
        const bool kept =
            std::any_of(accounts.begin(), accounts.end(),
                        [&](const AccountRecord& a) { return a.id == stored.id.text; });
        // An entry this version could not read never reached the list, so its
        // absence says nothing about the user's wishes: keep it and its secret.
        if (kept || !decode_settings_text(stored.settings)) continue;
        store.remove(stored.id);
        vault.remove(stored.id.text);
    }
    for (const AccountRecord& record : accounts) {
        acc::StoredAccount stored;
        stored.type = acc::email_type();
        stored.id = {record.id};
        stored.label = account_label(record);
        // This must run before the upsert below, since it looks up the old text in the store.
        // Bytes that are not valid UTF-8 are replaced in the dump instead of raising an exception.
        stored.settings =
            unchanged_settings(store, record)
                .value_or(QByteArray::fromStdString(
                    encode_settings(record.config, record.collapsed)
                        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
        stored.avatar_seed = record.avatar_seed;
        store.upsert(std::move(stored));
        // An empty password clears the stored one just for a password account whose secret was
        // readable. An OAuth account's secret, or an unreadable one, is left as it is.
        if (!record.config.password.isEmpty())
            vault.put(record.id, {record.config.password, std::nullopt});
        else if (record.config.auth == AuthKind::Password && !record.secret_unreadable)
            vault.remove(record.id);
    }
    if (active < accounts.size()) store.set_active(acc::email_type(), {accounts[active].id});

    // Both saves are attempted even when the first fails. If both fail, the vault's error is the
    // one returned.
    const host::Status secrets = vault.try_save();
    const host::Status saved = store.save_in(*root);
    if (!secrets) return secrets;
    return saved;
}

// Works on the configuration root alone, with no directory to choose, and returns silently without
// one. The detail text is used for a failure and ignored for the other outcomes.
void report_sync(const QString& account_id, SyncOutcome outcome, const QString& detail) {
    const auto root = host::config_root();
    if (!root) return;
    acc::AccountSyncReporter reporter(account_id, *root);
    host::Status result = host::ok_status();
    switch (outcome) {
        case SyncOutcome::Started:
            result = reporter.started();
            break;
        case SyncOutcome::Succeeded:
            result = reporter.succeeded();
            break;
        case SyncOutcome::NeedsAuthentication:
            result = reporter.needs_authentication();
            break;
        case SyncOutcome::Failed:
            result = reporter.failed(detail);
            break;
    }
    if (!result)
        host::log::warn("could not persist sync status",
                        {{"account", account_id}, {"error", result.error()}});
}

}  // namespace mail
