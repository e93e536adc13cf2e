// The stored document read on demand: what a lazily read replica shows must be
// what an in-memory replica given the same writes shows, through cache trims,
// abandoned transactions, reopening and files of the first format.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <random>

#include "host/core/document/persist.h"

using namespace host::crdt;

namespace {

// Gives the file's bytes for comparing before and after a refused open or commit. A file that
// can't be opened gives an empty array.
QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Changes the file through a connection of its own, past the document's checks, to plant records
// that the document would not write. Call it while no store has the path open.
void run_sql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

// Gives the first column of the first row, or -1 if opening, preparing or stepping fails, so that
// a failure can't pass for a version or a row count.
std::int64_t query(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    std::int64_t out = -1;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        out = sqlite3_column_int64(stmt, 0);
    // Finalized before closing, since SQLite refuses to close a connection that still has a
    // statement. Finalizing a null statement, as after a failed prepare, does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// Applies one random transaction to both replicas the same way; a fifth of
// them are abandoned. Keys fall into a large map (read key by key) and into
// small per-message maps (read whole), with a list in some.
void random_transaction(Document& a, Document& b, std::mt19937& rng, bool abandon) {
    auto ta = a.transaction();
    auto tb = b.transaction();
    const int writes = 1 + int(rng() % 12);
    for (int w = 0; w < writes; ++w) {
        const std::string key = "m" + std::to_string(rng() % 300);
        // Drawn once, before the loop over the two transactions: drawing inside it would give the
        // replicas different writes.
        const unsigned what = rng() % 6;
        for (auto* tx : {&ta, &tb}) {
            const ObjId big = tx->ensure_map(kRoot, "flags");
            if (what == 0) {
                // Takes out the whole entry, if there is one. A later write in the same
                // transaction may pick the key again and bring it back through ensure_map.
                tx->remove(big, key);
            } else if (what == 1) {
                // A plain value directly in the large map, beside the nested maps. With 300
                // possible entries and 300 such keys the map can grow to 600 keys.
                tx->put(big, key + "-seen", true);
            } else {
                const ObjId entry = tx->ensure_map(big, key);
                if (what == 2) tx->put(entry, "read", bool(w % 2));
                if (what == 3) tx->put(entry, "folder", std::string("trash"));
                if (what == 4) tx->push(tx->ensure_list(entry, "labels"), key);
                if (what == 5) {
                    const ObjId list = tx->ensure_list(entry, "labels");
                    const auto items = tx->document().items(list);
                    // The item is looked up in each replica's own document, which already shows
                    // this transaction's writes, so an item pushed a moment ago can be the one
                    // removed.
                    if (!items.empty()) tx->remove_item(list, items.front().id);
                    tx->remove(entry, "read");
                }
            }
        }
        // Reads inside the transaction see its writes on both.
        const auto flags = a.get_map(kRoot, "flags");
        ASSERT_TRUE(flags);
        ASSERT_EQ(a.contains(*flags, key), b.contains(*b.get_map(kRoot, "flags"), key)) << key;
    }
    // Leaving without a commit lets both transactions go out of scope, which undoes their writes.
    if (abandon) return;
    ASSERT_TRUE(ta.commit());
    ASSERT_TRUE(tb.commit());
}

}  // namespace

// Runs 400 random transactions on a stored and an in-memory document and compares them along the
// way. Only the stored one is trimmed and reopened, so the in-memory one serves as the reference
// throughout.
TEST(LazyDocument, ReadsMatchAnInMemoryReplicaThroughTrimsRollbacksAndReopening) {
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.sqlite3");
    auto store = host::persist::open(path);
    ASSERT_TRUE(store) << store.error().toStdString();
    Document* lazy = &store.value()->document();
    // A tiny cache: nearly every read goes to the database, and the cache is
    // dropped between almost every two transactions.
    lazy->set_cache_limit(40);
    // The same actor and the same writes in the same order let clocks, dumps and object ids be
    // compared for plain equality.
    Document memory(lazy->actor());
    // A fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 rng(20270102);
    for (int round = 0; round < 400; ++round) {
        random_transaction(*lazy, memory, rng, rng() % 5 == 0);
        // Checked after abandoned rounds too: a clock that kept the steps of an undone transaction
        // on one side would show here at once.
        ASSERT_EQ(lazy->clock(), memory.clock()) << round;
        if (round % 40 == 0) {
            ASSERT_EQ(lazy->dump(), memory.dump()) << round;
        }
        if (round % 100 == 99) {
            // The old store is closed before the file is opened again. Until lazy is set anew
            // below, it points to a document that is gone.
            store.value().reset();
            store = host::persist::open(path);
            ASSERT_TRUE(store) << store.error().toStdString();
            lazy = &store.value()->document();
            // The limit belongs to the document object and has to be set after each opening.
            // Rounds 99 and 299 go back to 40; rounds 199 and 399 take the default, so both sizes
            // get used.
            lazy->set_cache_limit(round % 200 == 99 ? 40 : Document::kCacheLimit);
            ASSERT_EQ(lazy->clock(), memory.clock());
        }
    }
    EXPECT_EQ(lazy->dump(), memory.dump());
    const ObjId flags = *memory.get_map(kRoot, "flags");
    // Checks the test more than the document: if the random writes left the map small, reading it
    // key by key would go untested.
    EXPECT_GT(memory.keys(flags).size(), 64u) << "the large map was never read key by key";
    EXPECT_EQ(lazy->keys(flags), memory.keys(flags));
    for (const auto& key : memory.keys(flags)) {
        ASSERT_EQ(lazy->get(flags, key), memory.get(flags, key)) << key;
        if (auto entry = memory.get_map(flags, key)) {
            // The entry's id was found in the in-memory replica and is used on the stored one,
            // which works only because both name their objects alike.
            ASSERT_EQ(lazy->keys(*entry), memory.keys(*entry)) << key;
            if (auto list = memory.get_list(*entry, "labels")) {
                ASSERT_EQ(lazy->items(*list).size(), memory.items(*list).size()) << key;
            }
        }
    }
    // The whole state, as sent to another replica, is the same too.
    Document copy(7);
    // The receiving replica starts empty and under another actor, so everything it shows must have
    // come from the state.
    ASSERT_TRUE(copy.merge(lazy->state()));
    EXPECT_EQ(copy.dump(), memory.dump());
}

// Reads 3000 entries one after another with room for 500 records, noting the largest cache seen. A
// cache that was never trimmed would pass the bound long before the end.
TEST(LazyDocument, ReadingALargeDocumentKeepsTheCacheBounded) {
    QTemporaryDir dir;
    auto store = host::persist::open(dir.filePath("doc.sqlite3"));
    ASSERT_TRUE(store);
    Document& doc = store.value()->document();
    doc.set_cache_limit(500);
    {
        auto tx = doc.transaction();
        const ObjId flags = tx.ensure_map(kRoot, "flags");
        for (int i = 0; i < 3000; ++i)
            tx.put(tx.ensure_map(flags, "m" + std::to_string(i)), "read", true);
        ASSERT_TRUE(tx.commit());
    }
    const ObjId flags = *doc.get_map(kRoot, "flags");
    std::size_t most = 0;
    for (int i = 0; i < 3000; ++i) {
        const auto entry = doc.get_map(flags, "m" + std::to_string(i));
        ASSERT_TRUE(entry) << i;
        ASSERT_EQ(doc.get_bool(*entry, "read"), true) << i;
        // Taken after every entry and not once at the end, since a trim just before a single check
        // would hide an earlier excess.
        most = std::max(most, doc.cached_records());
    }
    // A read adds a few records to the cache before the next one trims it.
    EXPECT_LE(most, 500u + 8u);
    // Trimming drops only cached copies: listing the keys must still find all 3000.
    EXPECT_EQ(doc.keys(flags).size(), 3000u);
}

// Looks up keys that were removed, never written or hold another type, first after reopening and
// again from the cache. Then it writes over two of the absent keys and abandons that, so that
// remembered absences have to come back.
TEST(LazyDocument, AbsentKeysReadAsAbsentAndStayAbsentAfterAnAbandonedWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.sqlite3");
    {
        auto store = host::persist::open(path);
        ASSERT_TRUE(store);
        Document& doc = store.value()->document();
        auto tx = doc.transaction();
        const ObjId big = tx.ensure_map(kRoot, "big");
        for (int i = 0; i < 200; ++i)
            tx.put(big, "k" + std::to_string(i), std::int64_t(i));
        tx.put(tx.ensure_map(kRoot, "small"), "there", true);
        tx.put(kRoot, "gone", true);
        ASSERT_TRUE(tx.commit());
        // Removed in a second transaction, after the values were committed, so the file has to
        // carry the removals of keys it once held.
        auto tx2 = doc.transaction();
        tx2.remove(kRoot, "gone");
        tx2.remove(big, "k7");
        ASSERT_TRUE(tx2.commit());
    }
    auto store = host::persist::open(path);
    ASSERT_TRUE(store);
    Document& doc = store.value()->document();
    const ObjId big = *doc.get_map(kRoot, "big");
    const ObjId small = *doc.get_map(kRoot, "small");
    for (int pass = 0; pass < 2; ++pass) {  // from the database, then from the cache
        EXPECT_FALSE(doc.get(big, "k7"));
        EXPECT_FALSE(doc.get(big, "k200"));
        EXPECT_FALSE(doc.get(big, ""));
        EXPECT_FALSE(doc.get(small, "absent"));
        EXPECT_FALSE(doc.get(kRoot, "gone"));
        EXPECT_FALSE(doc.get_map(kRoot, "nothing"));
        // The checks are for no value at all. A number must not be converted to a boolean, nor
        // taken for a map in the next line.
        EXPECT_FALSE(doc.get_bool(big, "k8")) << "a number read as a boolean";
        EXPECT_FALSE(doc.get_map(big, "k8"));
        // An id worked out for a place where nothing was ever created. Reading it must give an
        // empty result and not an error.
        EXPECT_TRUE(doc.keys(place_id(kRoot, "nothing", ObjKind::Map)).empty());
        EXPECT_TRUE(doc.items(place_id(kRoot, "nothing", ObjKind::List)).empty());
        EXPECT_EQ(doc.get(big, "k8"), Value(std::int64_t(8)));
        // The 200 keys k0 to k199 less the removed k7.
        EXPECT_EQ(doc.keys(big).size(), 199u);
    }
    {
        auto tx = doc.transaction();
        tx.put(big, "k200", true);
        tx.put(big, "k7", true);
        EXPECT_EQ(doc.get_bool(big, "k200"), true);
        // Reads through the document see the open transaction: 199 keys, plus the new k200 and the
        // returned k7, make 201.
        EXPECT_EQ(doc.keys(big).size(), 201u);
    }  // abandoned
    EXPECT_FALSE(doc.get(big, "k200"));
    EXPECT_FALSE(doc.get(big, "k7"));
    EXPECT_EQ(doc.keys(big).size(), 199u);
    // Read after the abandoned write, so the single put that is committed next has to account for
    // the whole difference.
    const std::uint64_t clock = doc.clock();
    auto tx = doc.transaction();
    tx.put(big, "k200", true);
    ASSERT_TRUE(tx.commit());
    // Closed first, so the value and the clock checked below come from the file.
    store.value().reset();
    store = host::persist::open(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store.value()->document().get_bool(big, "k200"), true);
    EXPECT_EQ(store.value()->document().clock(), clock + 1);
}

TEST(LazyDocument, AFileOfTheFirstFormatOpensWithEveryRecordAndKeepsNewWrites) {
    QTemporaryDir dir;
    // Written by the version of Mail that read every record at opening: the
    // benchmarks' 20 messages, each read, starred and filed as first seen.
    const QString path = dir.filePath("old.sqlite3");
    // Works on a copy because opening upgrades the file in place, and the stored sample must stay
    // in the first format for other tests.
    ASSERT_TRUE(QFile::copy(
        QString(MAIL_SOURCE_DIR) + "/tests/store/data/document-format-1.sqlite3", path));
    // QFile::copy carries the permissions over, so a read-only source tree would give a copy that
    // can't be upgraded.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(query(path, "PRAGMA user_version"), 1);
    // Counted before the upgrade, to compare once the file has been upgraded and written to.
    const std::int64_t rows = query(path, "SELECT count(*) FROM map_records");
    std::string dumped;
    {
        auto store = host::persist::open(path);
        ASSERT_TRUE(store) << store.error().toStdString();
        Document& doc = store.value()->document();
        const ObjId flags = *doc.get_map(kRoot, "flags");
        const auto keys = doc.keys(flags);
        ASSERT_EQ(keys.size(), 20u);
        int read = 0, starred = 0, labelled = 0;
        for (const auto& key : keys) {
            const ObjId entry = *doc.get_map(flags, key);
            // A missing value compares unequal to true and adds nothing, so only flags that are
            // really set are counted.
            read += doc.get_bool(entry, "read") == true;
            starred += doc.get_bool(entry, "starred") == true;
            ASSERT_TRUE(doc.get_text(entry, "folder")) << key;
            if (auto list = doc.get_list(entry, "labels")) labelled += int(doc.items(*list).size());
            const ObjId messages = *doc.get_map(kRoot, "messages");
            ASSERT_EQ(doc.get_bool(*doc.get_map(messages, key), "present"), true) << key;
        }
        EXPECT_EQ(read, 7);      // 0, 3, ... 18
        EXPECT_EQ(starred, 3);   // 0, 7, 14
        EXPECT_EQ(labelled, 2);  // 0, 10
        // A write after opening is newer than every old record: with a clock
        // started from zero it would lose to them and be gone after reopening.
        auto tx = doc.transaction();
        for (const auto& key : keys)
            tx.put(*doc.get_map(flags, key), "read", false);
        ASSERT_TRUE(tx.commit());
        dumped = doc.dump();
    }
    EXPECT_EQ(query(path, "PRAGMA user_version"), 2);
    // The 20 new read values replace old records, so neither they nor the upgrade may change the
    // number of rows.
    EXPECT_EQ(query(path, "SELECT count(*) FROM map_records"), rows);
    auto store = host::persist::open(path);
    ASSERT_TRUE(store) << store.error().toStdString();
    EXPECT_EQ(store.value()->document().dump(), dumped);
    // The dump matched the reopened file, so this also shows that no old read mark came back from
    // it.
    EXPECT_EQ(dumped.find(R"("read":true)"), std::string::npos);
}

TEST(LazyDocument, AFirstFormatFileWithABadRecordIsLeftUntouched) {
    QTemporaryDir dir;
    const QString path = dir.filePath("old.sqlite3");
    ASSERT_TRUE(QFile::copy(
        QString(MAIL_SOURCE_DIR) + "/tests/store/data/document-format-1.sqlite3", path));
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Deep in the document, where no lookup at opening goes.
    run_sql(path, "UPDATE list_records SET kind = 99");
    const QByteArray before = read_all(path);
    auto opened = host::persist::open(path);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().contains("left untouched")) << opened.error().toStdString();
    EXPECT_EQ(read_all(path), before);
    // The version must not move ahead of the records: a file marked 2 would no longer be checked
    // in full at its next opening.
    EXPECT_EQ(query(path, "PRAGMA user_version"), 1);
}

TEST(LazyDocument, ABadRecordFoundLaterReadsAsAbsentAndRefusesWritesOverIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.sqlite3");
    ObjId entry;
    {
        auto store = host::persist::open(path);
        ASSERT_TRUE(store);
        auto tx = store.value()->document().transaction();
        // Kept outside the block, since the same id is used on the reopened document.
        entry = tx.ensure_map(tx.ensure_map(kRoot, "flags"), "m1");
        tx.put(entry, "read", true);
        ASSERT_TRUE(tx.commit());
    }
    // The cast matters: in SQLite a text never equals a blob, so comparing with plain 'read' would
    // match no row, and the statement would still succeed without damaging anything.
    run_sql(path, "UPDATE map_records SET kind = 99 WHERE key = CAST('read' AS BLOB)");
    auto store = host::persist::open(path);
    ASSERT_TRUE(store) << "only the root is read at opening";
    Document& doc = store.value()->document();
    EXPECT_FALSE(doc.get_bool(entry, "read"));
    const QByteArray before = read_all(path);
    auto tx = doc.transaction();
    tx.put(entry, "read", false);
    // The put itself reports nothing; the refusal comes at commit. Writing over a record that
    // can't be read would destroy whatever it held.
    const auto status = tx.commit();
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().contains("could not be read")) << status.error().toStdString();
    EXPECT_EQ(read_all(path), before);
    // Asks for no value, not for the value false, so it also shows that the refused put is gone
    // from the cache.
    EXPECT_FALSE(doc.get_bool(entry, "read"));
}

namespace {

// read_maps over the large map and every per-message map must give, key by
// key, what reading the document gives: the stored records, with what the
// cache holds newer (an open transaction's writes) laid over them.
void expect_read_maps_match_reads(const Document& doc, const char* when) {
    const auto flags = doc.get_map(kRoot, "flags");
    ASSERT_TRUE(flags) << when;
    std::vector<ObjId> maps{*flags};
    // Plain values such as the "-seen" keys yield no map here and are checked as keys of the large
    // map only.
    for (const auto& key : doc.keys(*flags))
        if (auto entry = doc.get_map(*flags, key)) maps.push_back(*entry);
    std::map<std::pair<ObjId, std::string>, Value> given;
    ASSERT_TRUE(doc.read_maps(maps, [&](const MapRecord& record) {
        // emplace fails on a pair already present, which catches a record given once from the
        // store and again from the cache.
        EXPECT_TRUE(given.emplace(std::pair(record.obj, record.key), record.value).second)
            << when << ": " << record.key << " given twice";
    })) << when;
    for (const ObjId& map : maps) {
        for (const auto& key : doc.keys(map)) {
            const auto at = given.find({map, key});
            ASSERT_NE(at, given.end()) << when << ": " << key << " left out";
            EXPECT_EQ(std::optional(at->second), doc.get(map, key)) << when << ": " << key;
        }
    }
    for (const auto& [place, value] : given) {
        // Removed keys may be given as Deleted records. The document does not list them, so they
        // are passed over and not counted as extra.
        if (!std::holds_alternative<Deleted>(value)) {
            EXPECT_TRUE(doc.contains(place.first, place.second)) << when << ": " << place.second;
        }
    }
}

}  // namespace

TEST(LazyDocument, ReadingManyMapsInOnePassGivesWhatReadsGiveThroughCachesAndTransactions) {
    QTemporaryDir dir;
    auto store = host::persist::open(dir.filePath("doc.sqlite3"));
    ASSERT_TRUE(store) << store.error().toStdString();
    Document* lazy = &store.value()->document();
    lazy->set_cache_limit(200);
    Document memory(lazy->actor());
    std::mt19937 rng(20270103);
    // Nothing is abandoned here, so all 300 transactions reach the store. With a limit of 200
    // records, the cache can hold only part of the result.
    for (int round = 0; round < 300; ++round)
        random_transaction(*lazy, memory, rng, false);
    expect_read_maps_match_reads(memory, "in memory");
    expect_read_maps_match_reads(*lazy, "stored, nothing cached");
    // Part of the large map and some messages' maps cached, and an open
    // transaction's writes, removals and new keys newer than the store.
    auto tx = lazy->transaction();
    const ObjId big = tx.ensure_map(kRoot, "flags");
    // Steps through m0, m7, m14 and so on to m273 in turns of three: i = 0 removes m0, i = 1 sets
    // the read mark in m7, i = 2 creates new2, a key the store has never held.
    for (int i = 0; i < 40; ++i) {
        const std::string key = "m" + std::to_string(i * 7);
        if (i % 3 == 0) tx.remove(big, key);
        if (i % 3 == 1) tx.put(tx.ensure_map(big, key), "read", true);
        if (i % 3 == 2) tx.put(tx.ensure_map(big, "new" + std::to_string(i)), "folder", "inbox");
    }
    expect_read_maps_match_reads(*lazy, "in an open transaction");
}
