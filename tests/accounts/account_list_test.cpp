/*
 * Checks that the account list survives saving and loading, with settings in a JSON file and
 * passwords in the keyring. The tests fill a temporary directory through save_accounts, through
 * the store and vault, or with a hand-written file, then load it or look at the stored form
 * directly. The keyring's service name is taken from that same directory. Saving passes the
 * complete list, and an account left out counts as removed unless the load could not read it.
 */
#include "accounts/account_list.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../support/keyring.h"
#include "host/core/accounts/account_store.h"
#include "host/core/accounts/secret_vault.h"

using namespace mail;

namespace {

AccountRecord record(const QString& email, const QString& password, AuthKind auth) {
    StoredConfig config;
    config.display_name = email.section('@', 0, 0);
    config.email = email;
    config.imap_host = "imap.example.com";
    config.smtp_host = "smtp.example.com";
    config.username = email;
    config.auth = auth;
    config.password = password;
    return new_account_record("", config);
}

}  // namespace

TEST(AccountList, RoundTripsThroughStoreAndKeyring) {
    REQUIRE_TEST_KEYRING();
    QTemporaryDir dir;
    std::vector<AccountRecord> accounts = {record("ann@example.com", "ann-pw", AuthKind::Password),
                                           record("bob@example.com", "", AuthKind::OAuth)};
    accounts[1].collapsed = true;
    ASSERT_TRUE(save_accounts(accounts, 1, dir.path()));

    const AccountList loaded = load_accounts(dir.path());
    EXPECT_FALSE(loaded.problem);
    ASSERT_EQ(loaded.accounts, accounts);
    EXPECT_EQ(loaded.active, 1u);

    // The password is in the keyring, never in the account file.
    QFile file(QDir(dir.path()).filePath("accounts.json"));
    // Must be an assertion: a file that did not open would read as empty, and the check for the
    // password would pass for nothing.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("ann-pw"));
    const QString service = host::accounts::SecretVault::open_in(dir.path()).service();
    EXPECT_EQ(keyring_lookup(service, accounts[0].id).contains("ann-pw"), true);
}

TEST(AccountList, RemovedAccountTakesItsSecretAlong) {
    REQUIRE_TEST_KEYRING();
    QTemporaryDir dir;
    std::vector<AccountRecord> accounts = {record("ann@example.com", "ann-pw", AuthKind::Password),
                                           record("cat@example.com", "cat-pw", AuthKind::Password)};
    ASSERT_TRUE(save_accounts(accounts, 0, dir.path()));
    const QString service = host::accounts::SecretVault::open_in(dir.path()).service();
    // Shows that the secret was there; without this the empty lookup after the removal would prove
    // nothing.
    ASSERT_FALSE(keyring_lookup(service, accounts[1].id).isEmpty());

    ASSERT_TRUE(save_accounts({accounts[0]}, 0, dir.path()));
    EXPECT_TRUE(keyring_lookup(service, accounts[1].id).isEmpty());
    const AccountList loaded = load_accounts(dir.path());
    ASSERT_EQ(loaded.accounts.size(), 1u);
    EXPECT_EQ(loaded.accounts[0].config.password, "ann-pw");

    // Clearing a password account's password removes its secret too.
    accounts[0].config.password.clear();
    // The account itself stays in the list. Its secret goes because secret_unreadable is not set,
    // so the empty password is taken as a real change.
    ASSERT_TRUE(save_accounts({accounts[0]}, 0, dir.path()));
    EXPECT_TRUE(keyring_lookup(service, accounts[0].id).isEmpty());
}

TEST(AccountList, SkipsUndecodableSettingsAndKeepsACorruptFile) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("accounts.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            R"({"version":1,"active":{"email":"b"},"accounts":[)"
            R"({"type":"email","id":"a","label":"A","settings":"{\"email\":1}"},)"
            R"({"type":"email","id":"b","label":"B","settings":"{\"display_name\":\"B\",)"
            R"(\"email\":\"b@x\",\"imap_host\":\"i\",\"imap_port\":993,\"imap_tls\":true,)"
            R"(\"smtp_host\":\"s\",\"smtp_port\":465,\"smtp_tls\":true,\"username\":\"\"}"}]})");
    }
    const AccountList loaded = load_accounts(dir.path());
    ASSERT_EQ(loaded.accounts.size(), 1u);
    EXPECT_EQ(loaded.accounts[0].id, "b");
    // active counts positions in the loaded list: b is second in the file but first once a, whose
    // email is a number, is skipped.
    EXPECT_EQ(loaded.active, 0u);

    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Stops in the middle of a value, so the file as a whole is not JSON. That yields no
        // accounts, a problem and a set-aside file, where one bad entry was only skipped.
        file.write("{\"version\":1,\"accounts\":[tru");
    }
    const AccountList corrupt = load_accounts(dir.path());
    EXPECT_TRUE(corrupt.accounts.empty());
    ASSERT_TRUE(corrupt.problem);
    EXPECT_EQ(QDir(dir.path()).entryList({"accounts.json.unreadable-*"}).size(), 1);
}

// Switching the active account rewrites the store. What this version could not
// read at load (an entry with settings it does not understand, a secret behind
// a locked keyring) must come out of that save exactly as it went in.
TEST(AccountList, SavingKeepsWhatItCouldNotRead) {
    REQUIRE_TEST_KEYRING();
    QTemporaryDir dir;
    const QByteArray future_settings = R"({"email":1,"from_a_newer_version":true})";
    // Writing these settings again from parsed fields would be unlikely to keep the space after
    // the first comma, so the comparison below shows that the text was left as it was.
    const QByteArray b_settings =
        R"({"display_name":"B", "email":"b@x","imap_host":"i","imap_port":993,"imap_tls":true,)"
        R"("smtp_host":"s","smtp_port":465,"smtp_tls":true,"username":"","signature":"-- B"})";
    {
        // Written with the store and vault directly, since save_accounts takes decoded records and
        // could not produce settings like those of a.
        host::accounts::AccountStore store;
        store.upsert({host::accounts::email_type(), {"a"}, "A", future_settings, 7});
        store.upsert({host::accounts::email_type(), {"b"}, "B", b_settings, 3});
        ASSERT_TRUE(store.save_in(dir.path()));
        auto vault = host::accounts::SecretVault::open_in(dir.path());
        vault.put("a", {"a-pw", std::nullopt});
        vault.put("b", {"b-pw", std::nullopt});
        ASSERT_TRUE(vault.try_save());
    }
    AccountList loaded = load_accounts(dir.path());
    ASSERT_EQ(loaded.accounts.size(), 1u);
    ASSERT_EQ(loaded.accounts[0].id, "b");
    EXPECT_FALSE(loaded.accounts[0].secret_unreadable);
    // As load_accounts leaves a password account whose keyring was locked.
    loaded.accounts[0].config.password.clear();
    // The flag is what separates this empty password from one that was cleared: with it the save
    // leaves the stored secret alone.
    loaded.accounts[0].secret_unreadable = true;

    std::vector<AccountRecord> accounts = loaded.accounts;
    accounts.push_back(record("cat@example.com", "cat-pw", AuthKind::Password));
    // The index 1 counts within the list passed in, so it means cat, which the store holds third
    // because a is kept in front.
    ASSERT_TRUE(save_accounts(accounts, 1, dir.path()));

    const auto stored = host::accounts::AccountStore::load_in(dir.path());
    const auto list = stored.list(host::accounts::email_type());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id.text, "a");
    EXPECT_EQ(list[0].settings, future_settings);
    EXPECT_EQ(list[0].label, "A");
    EXPECT_EQ(list[0].avatar_seed, 7);
    EXPECT_EQ(list[1].settings, b_settings);  // unchanged, so not rewritten
    EXPECT_EQ(stored.active_id(host::accounts::email_type())->text, accounts[1].id);

    const QString service = host::accounts::SecretVault::open_in(dir.path()).service();
    EXPECT_TRUE(keyring_lookup(service, "a").contains("a-pw"));
    EXPECT_TRUE(keyring_lookup(service, "b").contains("b-pw"));
    EXPECT_TRUE(keyring_lookup(service, accounts[1].id).contains("cat-pw"));

    // A changed account is written anew; removing a readable account still works.
    accounts[0].collapsed = true;
    // Passing b alone drops cat, which was readable, but not a, which never reached the caller;
    // two entries remain.
    ASSERT_TRUE(save_accounts({accounts[0]}, 0, dir.path()));
    const auto after = host::accounts::AccountStore::load_in(dir.path());
    ASSERT_EQ(after.list(host::accounts::email_type()).size(), 2u);
    // b is at index 1 behind a. Its settings are written anew with the flag, while its secret,
    // still marked unreadable, stays.
    EXPECT_NE(after.list(host::accounts::email_type())[1].settings, b_settings);
    EXPECT_TRUE(keyring_lookup(service, accounts[1].id).isEmpty());
    EXPECT_TRUE(keyring_lookup(service, "b").contains("b-pw"));
}
