// A cache file that cannot be used is set aside, never deleted and never a
// crash, and a fresh cache takes its place; a good one is opened as it is.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "cache/mail_cache.h"

using namespace mail::cache;

namespace {

// ASSERT_TRUE needs a void function and leaves only this helper: the failure is recorded, but the
// calling test runs on.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so callers cannot tell a missing file from an empty
// one.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An SQLite file made by someone else, with the given pragmas and a table.
void sqlite_file(const QString& path, const char* script) {
    // sqlite3_open creates the file when there is none, so the script runs on a new database.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, script, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// The folder is stored first because headers for a mailbox that was never listed are refused. The
// search then shows that the word index of the new file works too.
void a_fresh_cache_works(MailCache& cache) {
    ASSERT_TRUE(cache.store_folders({{"INBOX", "INBOX", "/", "", "inbox"}}));
    CachedHeader h;
    h.uid = 1;
    h.subject = "hello again";
    ASSERT_TRUE(cache.upsert_headers("INBOX", {h}));
    EXPECT_EQ(cache.search("hello", 10).value().size(), 1u);
}

TEST(CacheFile, AnUnusableFileIsSetAsideAndAFreshCacheMade) {
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
    } kFiles[] = {
        {"garbage bytes", [](const QString& p) { write_file(p, QByteArray(8192, '\x5a')); }},
        {"a text file", [](const QString& p) { write_file(p, "From: someone\r\n\r\nhello\r\n"); }},
        {"a damaged database header",
         [](const QString& p) {
             // The explicit length of 16 keeps the closing NUL of SQLite's file signature. With
             // the 4080 filler bytes the file is 4096 long and starts like a real database, so a
             // look at the signature alone would accept it.
             write_file(p, QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xff'));
         }},
        {"another program's database",
         [](const QString& p) {
             // This file is sound SQLite, so an integrity check passes and the cache has to notice
             // that the content is not its own.
             sqlite_file(p,
                         "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT);"
                         "INSERT INTO notes(text) VALUES ('keep me');");
         }},
        {"a cache of a newer version",
         [](const QString& p) {
             // Also sound SQLite, with a table named mailboxes but another shape: the version of
             // 99 has to be noticed before the tables are used.
             sqlite_file(p,
                         "PRAGMA application_id = 1298940769; PRAGMA user_version = 99;"
                         "CREATE TABLE mailboxes(future TEXT);");
         }},
    };
    for (const auto& file : kFiles) {
        QTemporaryDir dir;
        const QString path = dir.filePath("account.sqlite3");
        file.make(path);
        // Read before open_file, since afterwards this path holds the fresh cache.
        const QByteArray before = read_file(path);
        auto opened = MailCache::open_file(path);
        ASSERT_TRUE(opened) << file.what << ": " << opened.error().toStdString();
        const auto& aside = opened.value()->set_aside();
        ASSERT_TRUE(aside) << file.what;
        // set_aside gives the path the old file was moved to, and its bytes must equal those read
        // before.
        EXPECT_EQ(read_file(*aside), before)
            << file.what << ": the old file was not kept as it was";
        a_fresh_cache_works(*opened.value());
    }
}

TEST(CacheFile, AGoodCacheAndAnEmptyFileAreOpenedAsTheyAre) {
    QTemporaryDir dir;
    // Neither folder exists yet, so open_file has to create them.
    const QString path = dir.filePath("deeper/folder/account.sqlite3");
    {
        auto made = MailCache::open_file(path);
        ASSERT_TRUE(made) << made.error().toStdString();
        EXPECT_FALSE(made.value()->set_aside());
        a_fresh_cache_works(*made.value());
    }
    // The first cache went out of scope above, so this opens a closed file from disk and not one
    // still in use.
    auto again = MailCache::open_file(path);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value()->set_aside());
    EXPECT_EQ(again.value()->search("hello", 10).value().size(), 1u);

    // SQLite treats a file of zero bytes as an empty database, so there is nothing to set aside.
    const QString empty = dir.filePath("empty.sqlite3");
    write_file(empty, "");
    auto from_empty = MailCache::open_file(empty);
    ASSERT_TRUE(from_empty);
    EXPECT_FALSE(from_empty.value()->set_aside());
    // entryList does not descend, so this covers files directly in dir, where the empty one was
    // opened.
    EXPECT_EQ(QDir(dir.path()).entryList({"*unusable*"}, QDir::Files), QStringList{});
}

TEST(CacheFile, ALeftoverLogAndIndexBesideADamagedFileDoNotStopAFreshStart) {
    QTemporaryDir dir;
    const QString path = dir.filePath("account.sqlite3");
    // Each file gets its own filler byte, so the check at the end can tell which of them it is
    // seeing.
    write_file(path, QByteArray(4096, '\x01'));
    write_file(path + "-wal", QByteArray(4096, '\x02'));
    write_file(path + "-shm", QByteArray(4096, '\x03'));
    auto opened = MailCache::open_file(path);
    ASSERT_TRUE(opened) << opened.error().toStdString();
    ASSERT_TRUE(opened.value()->set_aside());
    a_fresh_cache_works(*opened.value());
    // The fresh cache may have a log of its own, so the test looks for a run of the old filler and
    // not for the file's absence. A missing log reads as empty and passes.
    EXPECT_FALSE(read_file(path + "-wal").contains(QByteArray(64, '\x02')))
        << "the old log is still beside the fresh file";
}

TEST(CacheFile, AFolderInThePlaceOfTheFileIsAnErrorNotACrash) {
    QTemporaryDir dir;
    const QString path = dir.filePath("account.sqlite3");
    // mkpath makes a directory at the very path where the database is expected.
    ASSERT_TRUE(QDir().mkpath(path));
    auto opened = MailCache::open_file(path);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(QFileInfo(path).isDir()) << "nothing of the user's was moved or removed";
}

}  // namespace
