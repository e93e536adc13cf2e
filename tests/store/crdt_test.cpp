/*
 * Checks a replicated document of nested maps and lists, first alone and then as several replicas
 * that exchange changes. Edits are made through a transaction, and its commit hands one Change to
 * the document's sink; Replica keeps those in a log, so a test can replay them into other
 * documents with merge. State is compared through dump(), which must give the same text wherever
 * the same changes have arrived, whatever their order. The tests go from reading and rollback
 * through nesting and convergence to malformed records that merge has to drop.
 */
#include "host/core/document/crdt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace host::crdt;

namespace {

// A replica that keeps every change it commits, as a peer would receive them.
struct Replica {
    explicit Replica(std::uint64_t actor) : doc(actor) {
        // The sink captures this, so a Replica has to stay at the address where it was built; a
        // moved or copied one would leave the sink writing to the old object's log.
        doc.set_sink([this](const Change& change) {
            log.push_back(change);
            return host::ok_status();
        });
    }
    Document doc;
    std::vector<Change> log;
};

// Flattens several commits into one Change, map records and list records each in their original
// order, so that a single merge delivers them all.
Change join_all(const std::vector<Change>& changes) {
    Change all;
    for (const auto& c : changes) {
        all.maps.insert(all.maps.end(), c.maps.begin(), c.maps.end());
        all.lists.insert(all.lists.end(), c.lists.begin(), c.lists.end());
    }
    return all;
}

}  // namespace

TEST(Crdt, MapsListsTextsAndBooleans) {
    Document doc(1);
    {
        auto tx = doc.transaction();
        const ObjId flags = tx.ensure_map(kRoot, "flags");
        const ObjId message = tx.ensure_map(flags, "m1");
        tx.put(message, "read", true);
        tx.put(message, "folder", std::string("inbox"));
        const ObjId labels = tx.ensure_list(message, "labels");
        tx.push(labels, std::string("work"));
        // The id returned by push is what remove_item needs later. Removing the middle of three
        // items also shows that its neighbours keep their order.
        const OpId home = tx.push(labels, std::string("home"));
        tx.push(labels, std::string("later"));
        tx.remove_item(labels, home);
        ASSERT_TRUE(tx.commit());
    }
    // The keys come out sorted, although "read" was written before "folder" and "labels".
    // Comparing replicas by their dumps relies on this, since they write keys in different orders.
    EXPECT_EQ(doc.dump(),
              R"({"flags":{"m1":{"folder":"inbox","labels":["work","later"],"read":true}}})");
    const ObjId flags = *doc.get_map(kRoot, "flags");
    const ObjId message = *doc.get_map(flags, "m1");
    EXPECT_EQ(doc.get_bool(message, "read"), true);
    EXPECT_EQ(doc.get_bool(message, "folder"), std::nullopt);  // wrong kind reads as unset
    EXPECT_EQ(doc.get_text(message, "folder"), "inbox");
    // "m1" holds a map, so asking for a list there finds nothing, just as a scalar of the wrong
    // kind does.
    EXPECT_FALSE(doc.get_list(flags, "m1"));

    auto tx = doc.transaction();
    tx.remove(message, "read");
    // Removing a key that was never set is no error, and the commit below still succeeds.
    tx.remove(message, "never-there");
    ASSERT_TRUE(tx.commit());
    EXPECT_FALSE(doc.contains(message, "read"));
    EXPECT_EQ(doc.keys(message), (std::vector<std::string>{"folder", "labels"}));
}

TEST(Crdt, AbandonedTransactionLeavesNoTrace) {
    Replica r(7);
    {
        auto tx = r.doc.transaction();
        tx.put(kRoot, "kept", true);
        ASSERT_TRUE(tx.commit());
    }
    const std::string before = r.doc.dump();
    {
        auto tx = r.doc.transaction();
        tx.put(kRoot, "kept", false);
        tx.push(tx.ensure_list(kRoot, "list"), std::int64_t(3));
        {
            auto inner = r.doc.transaction();
            inner.put(kRoot, "inner", std::string("x"));
            // Left uncommitted: the whole outer transaction is abandoned.
        }
        // The inner scope has to close before this line: it is the destruction of the uncommitted
        // inner transaction that makes the outer commit fail, although the outer writes were fine
        // by themselves.
        EXPECT_FALSE(tx.commit());
    }
    EXPECT_EQ(r.doc.dump(), before);
    // Only the first commit reached the sink; the abandoned one was never handed over for storing.
    EXPECT_EQ(r.log.size(), 1u);

    // A failing store undoes the writes too.
    r.doc.set_sink([](const Change&) -> host::Status { return host::Error{"disk full"}; });
    auto tx = r.doc.transaction();
    tx.put(kRoot, "kept", false);
    auto status = tx.commit();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "disk full");
    // tx is still in scope here, so the writes were undone within the failed commit itself, not
    // later by the destructor.
    EXPECT_EQ(r.doc.dump(), before);
}

// More undo steps than a document keeps allocated between transactions, map
// and list steps interleaved and records written twice: an abandoned one
// leaves nothing, a committed one stores each record once, as it ended.
TEST(Crdt, ALargeTransactionUndoesOrStoresEveryRecordOnce) {
    constexpr int kRecords = 6000;
    Replica r(5);
    {
        auto tx = r.doc.transaction();
        // k0 gets an earlier value so that undoing must restore -1 and not merely drop new keys.
        // Creating "flags" and "list" here also keeps their creation records out of the counts
        // checked below.
        tx.put(tx.ensure_map(kRoot, "flags"), "k0", std::int64_t(-1));
        tx.push(tx.ensure_list(kRoot, "list"), std::string("first"));
        ASSERT_TRUE(tx.commit());
    }
    const std::string before = r.doc.dump();
    const auto write_all = [&](Transaction& tx) {
        const ObjId flags = tx.ensure_map(kRoot, "flags");
        const ObjId list = tx.ensure_list(kRoot, "list");
        for (int i = 0; i < kRecords; ++i) {
            tx.put(flags, "k" + std::to_string(i), std::int64_t(i));
            // Every third key is written twice, first i and then i + 1: 8000 puts for 6000 keys,
            // plus 60 pushes, one per hundred.
            if (i % 3 == 0) tx.put(flags, "k" + std::to_string(i), std::int64_t(i + 1));
            if (i % 100 == 0) tx.push(list, std::int64_t(i));
        }
    };
    {
        auto tx = r.doc.transaction();
        write_all(tx);
        // Abandoned.
    }
    EXPECT_EQ(r.doc.dump(), before);
    {
        auto tx = r.doc.transaction();
        write_all(tx);
        ASSERT_TRUE(tx.commit());
    }
    ASSERT_EQ(r.log.size(), 2u);
    // 6000 records from 8000 puts: a second write to a key replaces the first within the
    // transaction. One more would mean that ensure_map recorded the existing "flags" again.
    EXPECT_EQ(r.log[1].maps.size(), std::size_t(kRecords));
    EXPECT_EQ(r.log[1].lists.size(), std::size_t(kRecords / 100));
    const ObjId flags = *r.doc.get_map(kRoot, "flags");
    // 0 and 3000 are multiples of three and must hold the second value, 1 and 3001; 2999 and 5999
    // were written once and hold their own number.
    for (const int i : {0, 2999, 3000, kRecords - 1}) {
        const auto value = r.doc.get(flags, "k" + std::to_string(i));
        ASSERT_TRUE(value) << i;
        EXPECT_EQ(std::get<std::int64_t>(*value), i % 3 == 0 ? i + 1 : i) << i;
    }
    // A replica given only what was stored holds the same document.
    Document copy(6);
    ASSERT_TRUE(copy.merge(join_all(r.log)));
    EXPECT_EQ(copy.dump(), r.doc.dump());
}

TEST(Crdt, NestedTransactionsCommitOnce) {
    Replica r(3);
    auto outer = r.doc.transaction();
    for (int i = 0; i < 3; ++i) {
        auto inner = r.doc.transaction();
        inner.put(kRoot, "k" + std::to_string(i), std::int64_t(i));
        ASSERT_TRUE(inner.commit());
    }
    // The inner commits report success, yet nothing reaches the sink until the outermost one
    // commits; then all three writes arrive as one Change.
    EXPECT_TRUE(r.log.empty());
    ASSERT_TRUE(outer.commit());
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].maps.size(), 3u);
}

TEST(Crdt, IndependentChangesConvergeInAnyOrder) {
    Replica a(1), b(2), c(3);
    {
        auto tx = a.doc.transaction();
        const ObjId flags = tx.ensure_map(kRoot, "flags");
        tx.put(tx.ensure_map(flags, "m1"), "read", false);
        tx.push(tx.ensure_list(tx.ensure_map(flags, "m1"), "labels"), std::string("base"));
        tx.put(tx.ensure_map(kRoot, "folders"), "f1", std::string("Projects"));
        ASSERT_TRUE(tx.commit());
    }
    // Everyone starts from a's state.
    ASSERT_TRUE(b.doc.merge(a.doc.state()));
    ASSERT_TRUE(c.doc.merge(a.doc.state()));
    // Marks where a's later edits start in its log. The one commit before it is the state that b
    // and c have just merged.
    const std::size_t shared = a.log.size();

    // A failed ASSERT inside this lambda returns from the lambda only, so the test itself would
    // run on.
    auto edit = [](Document& doc, auto body) {
        auto tx = doc.transaction();
        body(tx);
        ASSERT_TRUE(tx.commit());
    };
    edit(a.doc, [&](Transaction& tx) {
        const ObjId m1 = *a.doc.get_map(*a.doc.get_map(kRoot, "flags"), "m1");
        tx.put(m1, "read", true);
        tx.push(*a.doc.get_list(m1, "labels"), std::string("from-a"));
        tx.put(*a.doc.get_map(kRoot, "folders"), "f1", std::string("Renamed by a"));
    });
    edit(b.doc, [&](Transaction& tx) {
        const ObjId m1 = *b.doc.get_map(*b.doc.get_map(kRoot, "flags"), "m1");
        tx.put(m1, "starred", true);
        const ObjId labels = *b.doc.get_list(m1, "labels");
        tx.push(labels, std::string("from-b"));
        // "base" is still the first item, as b's own push went to the end. The other replicas
        // append to the same list without having seen this removal.
        tx.remove_item(labels, b.doc.items(labels).front().id);
        // Conflicts with a's renaming of "f1", as a and c conflict over "read". The test doesn't
        // say which write wins, only that each document settles on the same one.
        tx.remove(*b.doc.get_map(kRoot, "folders"), "f1");
        // Both b and c create a draft map at the same key at once.
        tx.put(tx.ensure_map(kRoot, "draft"), "to", std::string("b@x"));
    });
    edit(c.doc, [&](Transaction& tx) {
        const ObjId m1 = *c.doc.get_map(*c.doc.get_map(kRoot, "flags"), "m1");
        tx.put(m1, "read", false);
        tx.put(m1, "folder", std::string("archive"));
        tx.push(*c.doc.get_list(m1, "labels"), std::string("from-c"));
        tx.put(tx.ensure_map(kRoot, "draft"), "subject", std::string("c"));
    });
    edit(c.doc, [&](Transaction& tx) {
        tx.put(*c.doc.get_map(kRoot, "folders"), "f2", std::string("Second"));
    });

    // Every replica's own changes since the shared state.
    const Change from_a = join_all({a.log.begin() + shared, a.log.end()});
    const Change from_b = join_all(b.log);
    const Change from_c = join_all(c.log);
    EXPECT_FALSE(from_b.empty());

    // Every order of delivery gives the same document.
    std::vector<int> order{0, 1, 2};
    std::optional<std::string> expected;
    // next_permutation returns false after the last sorted order, so starting from 0, 1, 2 the
    // loop passes through all six.
    do {
        Document fresh(99);
        ASSERT_TRUE(fresh.merge(a.doc.state()));  // the shared starting point
        for (int i : order)
            ASSERT_TRUE(fresh.merge(i == 0 ? from_a : i == 1 ? from_b : from_c));
        if (!expected) expected = fresh.dump();
        EXPECT_EQ(fresh.dump(), *expected);
        // Merging twice changes nothing.
        auto again = fresh.merge(from_b);
        // merge returns the part of a change that really took effect, so a repeated delivery gives
        // an empty Change and not an error.
        ASSERT_TRUE(again);
        EXPECT_TRUE(again.value().empty());
        EXPECT_EQ(fresh.dump(), *expected);
    } while (std::next_permutation(order.begin(), order.end()));

    // The replicas themselves converge by exchanging whole states.
    ASSERT_TRUE(a.doc.merge(b.doc.state()));
    ASSERT_TRUE(a.doc.merge(c.doc.state()));
    ASSERT_TRUE(b.doc.merge(c.doc.state()));
    ASSERT_TRUE(b.doc.merge(a.doc.state()));
    // b has taken in both c and a by now, so this single merge brings c everything.
    ASSERT_TRUE(c.doc.merge(b.doc.state()));
    EXPECT_EQ(a.doc.dump(), *expected);
    EXPECT_EQ(b.doc.dump(), *expected);
    EXPECT_EQ(c.doc.dump(), *expected);
    // Labels: the deleted "base" stays deleted; the three appends all survive.
    const ObjId m1 = *a.doc.get_map(*a.doc.get_map(kRoot, "flags"), "m1");
    auto labels = a.doc.items(*a.doc.get_list(m1, "labels"));
    EXPECT_EQ(labels.size(), 3u);
    // The draft map that b and c created independently is one map holding both writes.
    const ObjId draft = *a.doc.get_map(kRoot, "draft");
    EXPECT_EQ(a.doc.get_text(draft, "to"), "b@x");
    EXPECT_EQ(a.doc.get_text(draft, "subject"), "c");
    EXPECT_EQ(a.doc.get_text(m1, "folder"), "archive");
    EXPECT_EQ(a.doc.get_bool(m1, "starred"), true);

    // A change made after seeing the others wins over all of them.
    edit(b.doc, [&](Transaction& tx) {
        tx.put(*b.doc.get_map(*b.doc.get_map(kRoot, "flags"), "m1"), "read", false);
    });
    ASSERT_TRUE(a.doc.merge(b.doc.state()));
    EXPECT_EQ(a.doc.get_bool(m1, "read"), false);
}

TEST(Crdt, RandomEditsConverge) {
    // One generator with a fixed seed drives the edits, the exchanges and the shuffles, so a
    // failing round can be run again with the same standard library.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20; ++round) {
        // Held by pointer because each sink keeps its Replica's address, which must survive the
        // growth of the vector.
        std::vector<std::unique_ptr<Replica>> replicas;
        for (std::uint64_t i = 1; i <= 3; ++i)
            replicas.push_back(std::make_unique<Replica>(i));
        // Random edits with occasional exchanges of individual changes.
        for (int step = 0; step < 60; ++step) {
            Replica& r = *replicas[rng() % 3];
            auto tx = r.doc.transaction();
            // Just four keys for three replicas, so that they often write, overwrite and remove
            // the same one, with booleans and texts mixed.
            const std::string key = "k" + std::to_string(rng() % 4);
            switch (rng() % 5) {
                case 0:
                    tx.put(tx.ensure_map(kRoot, "m"), key, bool(rng() % 2));
                    break;
                case 1:
                    tx.put(tx.ensure_map(kRoot, "m"), key, std::to_string(rng() % 100));
                    break;
                case 2:
                    tx.remove(tx.ensure_map(kRoot, "m"), key);
                    break;
                case 3:
                    tx.push(tx.ensure_list(kRoot, "l"), std::int64_t(rng() % 100));
                    break;
                default: {
                    const ObjId list = tx.ensure_list(kRoot, "l");
                    auto items = r.doc.items(list);
                    // The list may have just been created or emptied by removals; without this
                    // check the modulo would divide by zero.
                    if (!items.empty()) tx.remove_item(list, items[rng() % items.size()].id);
                }
            }
            ASSERT_TRUE(tx.commit());
            if (rng() % 4 == 0) {
                // May pick r itself, which then meets its own change again. Another replica gets
                // only this latest change, perhaps without the earlier ones it builds on.
                Replica& to = *replicas[rng() % 3];
                ASSERT_TRUE(to.doc.merge(r.log.back()));
            }
        }
        // Deliver every change to fresh replicas in different random orders.
        std::vector<Change> all;
        for (auto& r : replicas)
            all.insert(all.end(), r->log.begin(), r->log.end());
        std::optional<std::string> expected;
        for (int shuffle = 0; shuffle < 5; ++shuffle) {
            // After shuffling, an item may arrive before its list exists and a removal before the
            // item it removes. merge has to accept that and still end at the same dump.
            std::shuffle(all.begin(), all.end(), rng);
            Document fresh(100 + shuffle);
            for (const auto& change : all)
                ASSERT_TRUE(fresh.merge(change));
            if (!expected) expected = fresh.dump();
            ASSERT_EQ(fresh.dump(), *expected) << "round " << round;
        }
        // And the replicas converge by exchanging whole states.
        for (auto& from : replicas)
            for (auto& to : replicas)
                ASSERT_TRUE(to->doc.merge(from->doc.state()));
        // Each replica's state has been merged into all three, so each now holds the union of the
        // edits and must match the documents built from single changes.
        for (auto& r : replicas)
            EXPECT_EQ(r->doc.dump(), *expected);
    }
}

TEST(Crdt, HostileRecordsAreIgnored) {
    Document doc(5);
    Change change;
    // An object that would contain itself, a list element before its list,
    // and a reference that does not name its own write.
    change.maps.push_back({kRoot, "a", {10, 1}, ObjRef{ObjKind::Map, {10, 1}}});
    // Sits inside map {10, 1} and refers to that same map, which would make dump() descend without
    // end.
    change.maps.push_back({{10, 1}, "self", {10, 1}, ObjRef{ObjKind::Map, {10, 1}}});
    // The write is {11, 1} but the reference names {10, 1}; a new object has to carry the id of
    // the write that creates it.
    change.maps.push_back({{10, 1}, "loop", {11, 1}, ObjRef{ObjKind::Map, {10, 1}}});
    // Element {5, 1} is numbered lower than its list {20, 1}, so it claims to be older than the
    // list that holds it.
    change.lists.push_back({{20, 1}, {5, 1}, kHead, std::string("x"), false});
    change.lists.push_back({{20, 1}, {21, 1}, {30, 1}, std::string("y"), false});
    // Bad records are dropped one by one and the merge as a whole succeeds: of the three map
    // records only "a" is applied, as an empty map.
    auto applied = doc.merge(change);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied.value().maps.size(), 1u);
    EXPECT_EQ(doc.dump(), R"({"a":{}})");
}
