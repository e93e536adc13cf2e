/*
 * Stores secrets through a vault opened on a temporary profile directory, then checks them through
 * fresh vaults and by looking into the keyring directly. Changes are held as pending until they
 * are saved, but the vault that holds them already answers with them. The tests that save need the
 * test keyring.
 */
#include "host/core/accounts/secret_vault.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "../support/keyring.h"

using namespace host::accounts;

TEST(SecretVault, StoresReadsAndRemovesInTheKeyring) {
    REQUIRE_TEST_KEYRING();
    QTemporaryDir dir;
    SecretVault vault = SecretVault::open_in(dir.path());
    const Secret password{"p@ss word ✓", std::nullopt};
    // A secret carries plain text, structured tokens or both; this one leaves the text empty.
    const Secret tokens{"", nlohmann::ordered_json{{"access_token", "a"}, {"expires_at", 5}}};
    vault.put("account-1", password);
    vault.put("oauth:me@example.com", tokens);
    ASSERT_TRUE(vault.try_save());

    // A fresh vault reads through to the keyring; so does another program.
    SecretVault reopened = SecretVault::open_in(dir.path());
    EXPECT_EQ(reopened.get("account-1").value(), password);
    EXPECT_EQ(reopened.get("oauth:me@example.com").value(), tokens);
    // An absent key is a successful read without a value, not an error.
    EXPECT_FALSE(reopened.get("absent").value());
    EXPECT_TRUE(keyring_lookup(vault.service(), "account-1").contains("p@ss word"));

    // The removal is made by a vault that never stored the secret itself.
    reopened.remove("account-1");
    ASSERT_TRUE(reopened.try_save());
    EXPECT_FALSE(SecretVault::open_in(dir.path()).get("account-1").value());
    EXPECT_TRUE(keyring_lookup(vault.service(), "account-1").isEmpty());
}

TEST(SecretVault, ProfilesDoNotShareSecrets) {
    REQUIRE_TEST_KEYRING();
    QTemporaryDir one, two;
    SecretVault first = SecretVault::open_in(one.path());
    first.put("account-1", {"first", std::nullopt});
    ASSERT_TRUE(first.try_save());
    // Same key, other directory: the profile is part of what identifies a secret.
    EXPECT_FALSE(SecretVault::open_in(two.path()).get("account-1").value());
}

TEST(SecretVault, PendingChangesAreVisibleBeforeSaving) {
    QTemporaryDir dir;
    SecretVault vault = SecretVault::open_in(dir.path());
    vault.put("k", {"v", std::nullopt});
    EXPECT_EQ(vault.get("k").value()->text, "v");
    // The removal has to override the pending value, which was never saved.
    vault.remove("k");
    EXPECT_FALSE(vault.get("k").value());
}
