/*
 * Checks that the account list survives being saved to a folder and loaded again, and that trouble
 * with the file is reported rather than losing data. Accounts are put in with upsert(), written
 * with save_in() and read into a new store with load_in(), so the comparisons see what went
 * through the disk. A missing file counts as an empty store, while an unusable one is renamed and
 * described by load_problem(). Each test works in its own temporary folder.
 */
#include "host/core/accounts/account_store.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace host::accounts;

namespace {

// The label is derived from the id, so a test can tell from the label alone which account it got
// back.
StoredAccount account(const QString& id, const QByteArray& settings, quint8 seed = 0) {
    return {email_type(), {id}, "Label " + id, settings, seed};
}

// An unopenable file reads as empty, which the comparisons with non-empty content then catch.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

TEST(AccountStore, RoundTripsAccountsInOrderWithSettingsVerbatim) {
    QTemporaryDir dir;
    AccountStore store;
    // Settings are opaque to the store: even a key given twice survives byte for byte.
    store.upsert(account("b", R"({"email":"b@x","email":"dup"})", 7));
    store.upsert(account("a", R"({"email":"a@x"})"));
    // An account of a second type must neither appear in the email list nor disturb its order.
    store.upsert({{"calendar"}, {"c"}, "Other client", "{}", 1});
    store.set_active(email_type(), {"a"});
    ASSERT_TRUE(store.save_in(dir.path()));

    const AccountStore loaded = AccountStore::load_in(dir.path());
    EXPECT_FALSE(loaded.load_problem());
    const auto list = loaded.list(email_type());
    ASSERT_EQ(list.size(), 2u);
    // "b" was added first and stays first, so the list keeps insertion order and isn't sorted by
    // id.
    EXPECT_EQ(list[0].id.text, "b");
    EXPECT_EQ(list[0].settings, R"({"email":"b@x","email":"dup"})");
    EXPECT_EQ(list[0].avatar_seed, 7);
    EXPECT_EQ(list[1].label, "Label a");
    EXPECT_EQ(loaded.active_id(email_type())->text, "a");
    EXPECT_EQ(loaded.list({"calendar"}).size(), 1u);
}

// The id decides identity: a second upsert of "a" replaces its settings in place. Removing the
// active account must also clear the active id, or it would name an account that no longer exists.
TEST(AccountStore, UpsertReplacesAndRemoveClearsActive) {
    AccountStore store;
    store.upsert(account("a", "{}"));
    store.upsert(account("a", "{\"v\":2}"));
    store.set_active(email_type(), {"a"});
    ASSERT_EQ(store.list(email_type()).size(), 1u);
    EXPECT_EQ(store.list(email_type())[0].settings, "{\"v\":2}");
    store.remove({"a"});
    EXPECT_TRUE(store.list(email_type()).empty());
    EXPECT_FALSE(store.active_id(email_type()));
}

TEST(AccountStore, MissingFileIsAnEmptyStore) {
    QTemporaryDir dir;
    const AccountStore store = AccountStore::load_in(dir.path());
    EXPECT_TRUE(store.list(email_type()).empty());
    EXPECT_FALSE(store.load_problem());
}

TEST(AccountStore, UnusableFileIsKeptAsideAndReported) {
    // Covers broken syntax, a wrong top-level type, an unknown version, an id of the wrong type
    // and raw binary. The explicit length of 10 keeps the zero byte from cutting the last one
    // short.
    const QByteArray bad_files[] = {
        "{not json",
        "[]",
        R"({"version": 99, "accounts": []})",
        R"({"version": 1, "accounts": [{"id": 5}]})",
        QByteArray("\xff\xfe\x00garbage", 10),
    };
    for (const QByteArray& bytes : bad_files) {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(AccountStore::file_name());
        write_all(path, bytes);

        AccountStore store = AccountStore::load_in(dir.path());
        ASSERT_TRUE(store.load_problem()) << bytes.constData();
        EXPECT_TRUE(store.list(email_type()).empty());

        // The original bytes are still on disk, under a new name the message gives.
        const QStringList kept = QDir(dir.path()).entryList({"accounts.json.unreadable-*"});
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(store.load_problem()->contains(kept[0]));
        EXPECT_EQ(read_all(QDir(dir.path()).filePath(kept[0])), bytes);

        // Saving afterwards writes a fresh list without touching what was kept.
        store.upsert(account("new", "{}"));
        ASSERT_TRUE(store.save_in(dir.path()));
        EXPECT_EQ(read_all(QDir(dir.path()).filePath(kept[0])), bytes);
        EXPECT_EQ(AccountStore::load_in(dir.path()).list(email_type()).size(), 1u);
    }
}

// The parent of the target is a regular file, so the folder can't be created whatever rights the
// test runs with.
TEST(AccountStore, SaveReportsAnUnwritableFolder) {
    QTemporaryDir dir;
    const QString blocker = QDir(dir.path()).filePath("file");
    write_all(blocker, "x");
    const auto saved = AccountStore().save_in(blocker + "/inside");
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().isEmpty());
}
