/*
 * Checks that a document stored in an SQLite file comes back from host::persist::open as its
 * commits left it, and that a file open cannot accept gives an error and keeps its bytes. The
 * usual path is to open a store, edit its document in a transaction, commit, close the store, open
 * the same path again and compare dump() texts. Raw sqlite3 calls and byte writes prepare the bad
 * files while no store has them open. The crash test instead runs the writer as a separate
 * process, so that killing it leaves the file as a real crash would.
 */
#include "host/core/document/persist.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>

using namespace host::crdt;

namespace {

// A file that cannot be opened reads as an empty array, the same as a file with no bytes.
QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Returns void because the ASSERT macros leave the function with a plain return. A failure here
// ends the helper, not the test that called it.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

}  // namespace

TEST(Persist, CommittedTransactionsSurviveReopening) {
    QTemporaryDir dir;
    // The two folders do not exist yet, so open has to create them.
    const QString path = dir.filePath("nested/folder/doc.sqlite3");
    std::string before;
    std::uint64_t actor = 0;
    {
        auto store = host::persist::open(path);
        ASSERT_TRUE(store) << store.error().toStdString();
        Document& doc = store.value()->document();
        actor = doc.actor();
        auto tx = doc.transaction();
        const ObjId flags = tx.ensure_map(kRoot, "flags");
        const ObjId m = tx.ensure_map(flags, "m1");
        tx.put(m, "read", true);
        tx.put(m, "folder", std::string("trash"));
        tx.put(m, "count", std::int64_t(-42));
        // The length is explicit because a plain literal would end at the zero byte. 3 + 1 + 6 =
        // 10 bytes must come back.
        tx.put(m, "bytes", std::string("nul\0inside", 10));
        const ObjId labels = tx.ensure_list(m, "labels");
        tx.push(labels, std::string("a"));
        // push gives the id of the new item, which is what remove_item takes. Removing b from a,
        // b, c leaves the ["a","c"] looked for after reopening.
        const OpId b = tx.push(labels, std::string("b"));
        tx.push(labels, std::string("c"));
        tx.remove_item(labels, b);
        const ObjId fresh = tx.put_map(kRoot, "fresh");
        tx.put(fresh, "x", false);
        ASSERT_TRUE(tx.commit());
        auto tx2 = doc.transaction();
        // Removes a value committed earlier, so loading must honour a deletion as well as the put
        // before it.
        tx2.remove(m, "count");
        ASSERT_TRUE(tx2.commit());
        before = doc.dump();
        // An abandoned transaction is never written.
        auto tx3 = doc.transaction();
        tx3.put(m, "read", false);
    }
    auto store = host::persist::open(path);
    ASSERT_TRUE(store) << store.error().toStdString();
    EXPECT_EQ(store.value()->document().dump(), before);
    EXPECT_EQ(store.value()->document().actor(), actor);
    // Equal dumps could both be wrong in the same way, so this checks the expected list itself.
    EXPECT_NE(before.find(R"("labels":["a","c"])"), std::string::npos);
    // New writes after reopening are newer than everything loaded.
    Document& doc = store.value()->document();
    const ObjId m = *doc.get_map(*doc.get_map(kRoot, "flags"), "m1");
    auto tx = doc.transaction();
    tx.put(m, "read", false);
    ASSERT_TRUE(tx.commit());
    EXPECT_EQ(doc.get_bool(m, "read"), false);
}

TEST(Persist, MergedChangesAreStored) {
    QTemporaryDir dir;
    auto one = host::persist::open(dir.filePath("one.sqlite3"));
    auto two = host::persist::open(dir.filePath("two.sqlite3"));
    ASSERT_TRUE(one && two);
    Document& a = one.value()->document();
    Document& b = two.value()->document();
    EXPECT_NE(a.actor(), b.actor());
    // Each document writes a key named after its own actor and pushes to a list of the same name,
    // so the merge has separate keys and a shared list to combine.
    for (auto* doc : {&a, &b}) {
        auto tx = doc->transaction();
        tx.put(tx.ensure_map(kRoot, "flags"), std::to_string(doc->actor()), true);
        tx.push(tx.ensure_list(kRoot, "list"), std::int64_t(doc->actor() % 1000));
        ASSERT_TRUE(tx.commit());
    }
    ASSERT_TRUE(a.merge(b.state()));
    ASSERT_TRUE(b.merge(a.state()));
    EXPECT_EQ(a.dump(), b.dump());
    const std::string merged = a.dump();
    // Closes the first store, which ends the use of its document too; the dump was copied before
    // this for that reason.
    one.value().reset();
    auto again = host::persist::open(dir.filePath("one.sqlite3"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value()->document().dump(), merged);
    // One key was written by each actor. The second reached this file through merge alone, so a
    // count of 2 shows that merged changes are stored.
    EXPECT_EQ(
        again.value()->document().keys(*again.value()->document().get_map(kRoot, "flags")).size(),
        2u);
}

TEST(Persist, ForeignAndDamagedFilesAreReportedAndLeftAlone) {
    QTemporaryDir dir;
    // Not a database at all.
    const QString garbage = dir.filePath("garbage.sqlite3");
    QByteArray noise(8192, '\0');
    // The fixed seed gives the same noise on every run.
    std::mt19937 rng(7);
    for (auto& c : noise)
        c = char(rng());
    write_all(garbage, noise);
    auto opened = host::persist::open(garbage);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().contains("is damaged or is not a database"))
        << opened.error().toStdString();
    EXPECT_EQ(read_all(garbage), noise);

    // Another program's database.
    const QString foreign = dir.filePath("foreign.sqlite3");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(foreign).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const QByteArray foreign_bytes = read_all(foreign);
    opened = host::persist::open(foreign);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().contains("belongs to another program"))
        << opened.error().toStdString();
    EXPECT_EQ(read_all(foreign), foreign_bytes);

    // One of ours with its pages overwritten.
    const QString damaged = dir.filePath("damaged.sqlite3");
    {
        auto store = host::persist::open(damaged);
        ASSERT_TRUE(store);
        Document& doc = store.value()->document();
        auto tx = doc.transaction();
        const ObjId flags = tx.ensure_map(kRoot, "flags");
        // 2000 values of 100 bytes are 200,000 bytes, far above the 32,768 the size check below
        // asks for.
        for (int i = 0; i < 2000; ++i)
            tx.put(flags, "key-" + std::to_string(i), std::string(100, 'v'));
        ASSERT_TRUE(tx.commit());
    }
    {
        // Fold the log into the main file so the damage below hits real pages.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(damaged).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    QByteArray bytes = read_all(damaged);
    ASSERT_GT(bytes.size(), 4096 * 8);
    // Starts at byte 8192, leaving the database header readable. Each later block of 4096 loses 64
    // bytes from offset 100, first 8292 to 8355, and the file keeps its length.
    for (qsizetype i = 4096 * 2; i < bytes.size(); i += 4096)
        bytes.replace(i + 100, 64, QByteArray(64, '\x5a'));
    write_all(damaged, bytes);
    opened = host::persist::open(damaged);
    // Opening reads only the root: damage elsewhere is found by the check of
    // the whole file, which every write waits for.
    if (opened) {
        auto tx = opened.value()->document().transaction();
        tx.put(kRoot, "after-damage", true);
        const auto written = tx.commit();
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().contains("is damaged")) << written.error().toStdString();
        // Close the store before comparing bytes, so that anything written on closing would show
        // up too.
        opened.value().reset();
    } else {
        EXPECT_TRUE(opened.error().contains("is damaged")) << opened.error().toStdString();
    }
    EXPECT_EQ(read_all(damaged), bytes);

    // A folder where the file should be.
    opened = host::persist::open(dir.path());
    ASSERT_FALSE(opened);
}

TEST(Persist, ACrashKeepsEveryCommittedTransaction) {
    QTemporaryDir dir;
    const QString path = dir.filePath("crash.sqlite3");
    const std::string writer = std::string(MAIL_BINARY_DIR) + "/store_crash_writer";
    std::mt19937 rng(std::random_device{}());
    std::int64_t total_committed = 0;
    // The rounds share one file, so each later writer starts from what a killed one left and the
    // check below repaired nothing but "last".
    for (int round = 0; round < 4; ++round) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const QByteArray native = QFile::encodeName(path);
            execl(writer.c_str(), writer.c_str(), native.constData(), static_cast<char*>(nullptr));
            // Reached when execl fails. _exit skips the exit handlers copied from the test
            // process.
            _exit(127);
        }
        // While the parent holds a write end, the pipe never reports its end and the second read
        // loop would hang.
        close(out[1]);
        // Read the numbers of committed transactions, then kill the writer at an
        // arbitrary point of its stream.
        const std::int64_t stop_after = total_committed + 20 + std::int64_t(rng() % 300);
        std::int64_t last = total_committed;
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            last = std::stoll(line);
            line.clear();
            if (last >= stop_after) break;
        }
        usleep(useconds_t(rng() % 3000));
        kill(pid, SIGKILL);
        int status = 0;
        // Wait until the writer is gone before opening its file; the status also tells a kill from
        // an exit.
        waitpid(pid, &status, 0);
        // Numbers printed after the last one read were committed too.
        while (read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            last = std::stoll(line);
            line.clear();
        }
        close(out[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
        ASSERT_GE(last, stop_after) << "the writer stopped early";

        auto store = host::persist::open(path);
        ASSERT_TRUE(store) << store.error().toStdString();
        Document& doc = store.value()->document();
        const auto value = doc.get(kRoot, "last");
        ASSERT_TRUE(value);
        const std::int64_t stored = std::get<std::int64_t>(*value);
        // Every committed transaction is there; the one being written when the
        // writer died is there whole or not at all.
        ASSERT_TRUE(stored == last || stored == last + 1) << stored << " vs " << last;
        const ObjId entries = *doc.get_map(kRoot, "entries");
        for (std::int64_t i = 1; i <= stored; ++i) {
            ASSERT_EQ(doc.get_text(entries, std::to_string(i)), std::string(200, 'x')) << i;
            ASSERT_EQ(doc.get_bool(entries, std::to_string(i) + "-pair"), true) << i;
        }
        // Both halves of the next entry must be missing, since finding one would mean a
        // transaction was stored in part.
        EXPECT_FALSE(doc.contains(entries, std::to_string(stored + 1)));
        EXPECT_FALSE(doc.contains(entries, std::to_string(stored + 1) + "-pair"));
        const auto log = doc.items(*doc.get_list(kRoot, "log"));
        // The log must hold 1 to stored in order, without gaps or repeats, so index 0 holds 1.
        ASSERT_EQ(std::int64_t(log.size()), stored);
        for (std::int64_t i = 0; i < stored; ++i)
            ASSERT_EQ(std::get<std::int64_t>(log[std::size_t(i)].value), i + 1);
        // The next writer continues from what is stored.
        auto tx = doc.transaction();
        // Two puts to one key in a single transaction: the later one must win, leaving the number
        // as it was for the next round.
        tx.put(kRoot, "last", std::int64_t(0));
        tx.put(kRoot, "last", stored);
        ASSERT_TRUE(tx.commit());
        total_committed = stored;
    }
}

TEST(Persist, RecordsOfTheWrongShapeAreReported) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shape.sqlite3");
    {
        auto store = host::persist::open(path);
        ASSERT_TRUE(store);
        auto tx = store.value()->document().transaction();
        tx.put(kRoot, "fine", true);
        ASSERT_TRUE(tx.commit());
    }
    // Each statement runs without an SQLite error, so the fault lies in what the records say and
    // open has to check their contents.
    const char* damage[] = {
        "UPDATE map_records SET kind = 99",  "UPDATE map_records SET value = 'text'",
        "UPDATE map_records SET op_c = 'x'", "DELETE FROM meta",
        "PRAGMA user_version = 7",
    };
    for (const char* sql : damage) {
        const QString copy = dir.filePath("copy.sqlite3");
        // QFile::copy does not overwrite, so the copy from the previous statement has to go first.
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(path, copy));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(copy).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
        // Taken after the damage and the close, so any difference later comes from open.
        const QByteArray before = read_all(copy);
        auto opened = host::persist::open(copy);
        ASSERT_FALSE(opened) << sql;
        EXPECT_TRUE(opened.error().contains("left untouched")) << opened.error().toStdString();
        EXPECT_EQ(read_all(copy), before) << sql;
    }
}
