#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "host/core/accounts/secret_vault.h"

using namespace host::accounts;

// Run with no D-Bus session at all: the keyring cannot be reached.
TEST(SecretVaultWithoutKeyring, KeepsSecretsInMemoryAndSaysSo) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QTemporaryDir dir;
    SecretVault vault = SecretVault::open_in(dir.path());
    vault.put("account-1", {"hunter2", std::nullopt});
    const auto saved = vault.try_save();
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().contains("keyring")) << saved.error().toStdString();
    EXPECT_FALSE(saved.error().contains("hunter2"));

    // The secret is still there for the rest of the run, from any vault of the profile.
    EXPECT_EQ(SecretVault::open_in(dir.path()).get("account-1").value()->text, "hunter2");

    // Nothing under the profile holds it in plain text.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
        QFile file(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("hunter2"));
    }
}
