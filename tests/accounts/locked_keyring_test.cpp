// Run with no reachable keyring, as a locked or absent one looks at start-up.
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "accounts/account_list.h"
#include "host/core/accounts/account_store.h"
#include "host/core/accounts/secret_vault.h"

using namespace mail;

// The password could not be read, so the account loads without one; saving
// that list (switching the active account does) must not clear the secret.
TEST(AccountListWithoutKeyring, SavingNeverClearsASecretItCouldNotRead) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QTemporaryDir dir;
    host::accounts::AccountStore store;
    store.upsert({host::accounts::email_type(),
                  {"a"},
                  "A",
                  R"({"display_name":"A","email":"a@x","imap_host":"i","imap_port":993,)"
                  R"("imap_tls":true,"smtp_host":"s","smtp_port":465,"smtp_tls":true,)"
                  R"("username":""})",
                  0});
    ASSERT_TRUE(store.save_in(dir.path()));

    const AccountList loaded = load_accounts(dir.path());
    ASSERT_EQ(loaded.accounts.size(), 1u);
    EXPECT_TRUE(loaded.accounts[0].config.password.isEmpty());
    EXPECT_TRUE(loaded.accounts[0].secret_unreadable);

    // Nothing is queued for the keyring, so nothing fails and nothing is
    // recorded as removed for the rest of the run.
    EXPECT_TRUE(save_accounts(loaded.accounts, 0, dir.path()));
    EXPECT_FALSE(host::accounts::SecretVault::open_in(dir.path()).get("a"));
}
