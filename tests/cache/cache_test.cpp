// The mail cache's operations as the engine will use them: each behaviour
// checked through what a later read returns, and the word index through what
// a search finds after every kind of change.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "cache/mail_cache.h"

using namespace mail::cache;

namespace {

CachedHeader header(quint32 uid, std::int64_t when, const QString& subject, bool seen = false) {
    CachedHeader h;
    h.uid = uid;
    h.flags = seen ? "\\Seen" : "";
    h.seen = seen;
    h.modseq = uid * 10;
    h.internal_date = when;
    h.size = 1000 + uid;
    h.subject = subject;
    h.from = "Zoë Writer <zoe@example.org>";
    h.to = "Reader <reader@example.org>";
    // Kept 60 below internal_date so that swapping the two times would show when whole headers are
    // compared.
    h.date = when - 60;
    h.message_id = QString("<m%1@example.org>").arg(uid);
    h.references = "<root@example.org>";
    h.in_reply_to = "<root@example.org>";
    h.snippet = "first words";
    return h;
}

// Keeps the order of the input, so comparing the result checks the sort order as well as the set.
std::vector<quint32> uids_of(const std::vector<CachedHeader>& headers) {
    std::vector<quint32> out;
    for (const CachedHeader& h : headers)
        out.push_back(h.uid);
    return out;
}

// A failed search records a test failure and returns an empty list, so a case that expects no hits
// cannot pass because of an error. The limit of 100 is far above what these tests store, so
// nothing is cut off.
std::vector<quint32> found(MailCache& cache, const QString& query,
                           const std::optional<QByteArray>& mailbox = {}) {
    auto hits = cache.search(query, 100, mailbox);
    EXPECT_TRUE(hits) << hits.error().toStdString();
    std::vector<quint32> out;
    if (hits) {
        for (const CacheHit& hit : hits.value())
            out.push_back(hit.uid);
    }
    return out;
}

class Cache : public testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running on a null cache. The folders must be
    // stored before the headers, because an upsert into an unlisted mailbox fails. The times 100,
    // 300 and 200 are out of step with the UIDs, so newest first gives 2, 3, 1, which no sort by
    // UID would give. Only UID 2 is seen, which leaves two unread.
    void SetUp() override {
        auto opened = MailCache::open_file(dir.filePath("account.sqlite3"));
        ASSERT_TRUE(opened) << opened.error().toStdString();
        cache = std::move(opened).value();
        ASSERT_TRUE(cache->store_folders(
            {{"INBOX", "INBOX", "/", "", "inbox"},
             {"[Gmail]/All Mail", "[Gmail]/All Mail", "/", "\\All", "archive"}}));
        ASSERT_TRUE(cache->upsert_headers(
            "INBOX", {header(1, 100, "Quarterly report"), header(2, 300, "Lunch on Friday", true),
                      header(3, 200, "Re: Quarterly report")}));
    }
    // Members are destroyed in reverse order, so the cache goes before the directory that holds
    // its file. Keep dir declared first.
    QTemporaryDir dir;
    std::unique_ptr<MailCache> cache;
};

// The second and third arguments are how many messages to skip and how many to return: skipping
// one of 2, 3, 1 and taking one gives 3. Skipping past the end, or reading a listed but empty
// mailbox, succeeds with an empty page.
TEST_F(Cache, PagesAreNewestFirstAndHeadersReadBackWhole) {
    auto all = cache->page("INBOX", 0, 10);
    ASSERT_TRUE(all);
    EXPECT_EQ(uids_of(all.value()), (std::vector<quint32>{2, 3, 1}));
    EXPECT_EQ(all.value()[2], header(1, 100, "Quarterly report"));
    EXPECT_EQ(uids_of(cache->page("INBOX", 1, 1).value()), std::vector<quint32>{3});
    EXPECT_TRUE(cache->page("INBOX", 5, 10).value().empty());
    EXPECT_TRUE(cache->page("[Gmail]/All Mail", 0, 10).value().empty());
    EXPECT_FALSE(cache->page("Nowhere", 0, 10)) << "a mailbox never listed is an error";
}

// The steps run in order on one cache, so each expectation includes the changes before it. Adding
// or moving a step means working out the later rows again.
TEST_F(Cache, EachChangeShowsInCountsPagesAndSearch) {
    struct Step {
        const char* what;
        std::function<bool(MailCache&)> change;
        // The total comes first, then the unread: {3, 2} is three messages with two unread.
        MailboxCounts counts;
        std::vector<quint32> quarterly;  // what a search for "quarterly" finds, newest first
    };
    const Step kSteps[] = {
        {"as stored", [](MailCache&) { return true; }, {3, 2}, {3, 1}},
        {"a re-sent header replaces, never duplicates",
         [](MailCache& c) {
             // UID 1 is already stored, so the total stays 3. Its old subject held "quarterly" and
             // the new one does not, so the search result shrinks from {3, 1} to {3}, which shows
             // that the old words left the index.
             return bool(c.upsert_headers("INBOX", {header(1, 100, "Annual report")}));
         },
         {3, 2},
         {3}},
        {"flags change the unread count",
         [](MailCache& c) {
             // UID 3 becomes seen, which leaves UID 1 as the only unread message.
             return bool(c.update_flags("INBOX", {{3, "\\Seen", true, 99}}));
         },
         {3, 1},
         {3}},
        {"a body's words become searchable",
         [](MailCache& c) {
             // The word comes from the last argument, the text to index; the raw bytes do not
             // contain it. UID 2 is dated 300 and UID 3 is dated 200, so 2 comes first.
             return bool(c.store_body("INBOX", 2, "raw bytes", "The quarterly numbers are in"));
         },
         {3, 1},
         {2, 3}},
        {"removed UIDs leave pages, counts and the index",
         [](MailCache& c) {
             // UID 77 was never stored, and naming it must not make the call fail. UIDs 1 and 2
             // remain, with 1 unread, and only the body of 2 still holds the word.
             return bool(c.remove_uids("INBOX", {3, 77}));
         },
         {2, 1},
         {2}},
        {"a UIDVALIDITY change drops everything",
         [](MailCache& c) { return bool(c.drop_messages("INBOX")); },
         {0, 0},
         {}},
    };
    for (const Step& step : kSteps) {
        // Stops at the first change that fails, since every later row depends on it.
        ASSERT_TRUE(step.change(*cache)) << step.what;
        EXPECT_EQ(cache->counts("INBOX").value(), step.counts) << step.what;
        EXPECT_EQ(found(*cache, "quarterly"), step.quarterly) << step.what;
        EXPECT_EQ(cache->page("INBOX", 0, 10).value().size(), size_t(step.counts.total))
            << step.what;
    }
}

TEST_F(Cache, SearchMatchesWordsPeoplePrefixesAndNeverSyntax) {
    // Dated 400, this is the newest message and sits in another mailbox, so it leads each result
    // that spans mailboxes.
    ASSERT_TRUE(cache->upsert_headers("[Gmail]/All Mail", {header(9, 400, "Quarterly archive")}));
    // All words must match, in any order: "QUARTERLY report" leaves out UID 9, whose subject has
    // no "report". Were the operators obeyed, the quoted OR, NEAR and subject: queries would each
    // find something; taken as plain words, they ask for words no message holds together. A query
    // without any word finds nothing instead of everything, and is not an error.
    const struct {
        QString query;
        std::vector<quint32> uids;
    } kCases[] = {
        {"quarterly", {9, 3, 1}},
        {"QUARTERLY report", {3, 1}},
        {"quart", {9, 3, 1}},   // the last word is also a prefix
        {"zoe", {9, 2, 3, 1}},  // people, with the diacritic folded
        {"reader@example.org", {9, 2, 3, 1}},
        {"lunch friday", {2}},
        {"friday lunch", {2}},
        {"report\" OR \"lunch", {}},  // quotes and operators are only words
        {"NEAR(lunch friday)", {}},
        {"subject:lunch", {}},
        {"*", {}},
        {"", {}},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(found(*cache, c.query), c.uids) << c.query.toStdString();
    }
    EXPECT_EQ(found(*cache, "quarterly", QByteArray("INBOX")), (std::vector<quint32>{3, 1}));
}

// A search on the server builds its messages from these: the whole header,
// whether the body is held, and only the mailbox searched.
TEST_F(Cache, SearchHeadersGiveWholeHeadersOfOneMailboxAndSayWhichBodiesAreHeld) {
    // Newer than everything in INBOX, so it would come first if the mailbox filter leaked.
    ASSERT_TRUE(cache->upsert_headers("[Gmail]/All Mail", {header(9, 900, "Quarterly plan")}));
    ASSERT_TRUE(cache->store_body("INBOX", 3, "raw", "the quarterly figures"));
    auto hits = cache->search_headers("quarterly", 100, "INBOX");
    ASSERT_TRUE(hits) << hits.error().toStdString();
    ASSERT_EQ(hits.value().size(), 2u);
    EXPECT_EQ(hits.value()[0].header, header(3, 200, "Re: Quarterly report"));  // newest first
    EXPECT_TRUE(hits.value()[0].has_body);
    EXPECT_EQ(hits.value()[1].header, header(1, 100, "Quarterly report"));
    EXPECT_FALSE(hits.value()[1].has_body);
    // All three INBOX messages match this name, so a single result shows that the limit holds.
    EXPECT_EQ(cache->search_headers("zoë", 1, "INBOX").value().size(), 1u);  // people, bounded
    // Unlike page(), searching an unlisted mailbox succeeds with no hits.
    EXPECT_TRUE(cache->search_headers("quarterly", 100, "Nowhere").value().empty());

    // UIDs that are not held leave no gap, so index 1 is UID 1 and not an empty place for 7.
    auto held = cache->headers_of("INBOX", {2, 7, 1});
    ASSERT_TRUE(held);
    ASSERT_EQ(held.value().size(), 2u);  // 7 is not held
    EXPECT_EQ(held.value()[0].header.uid, 2u);
    EXPECT_EQ(held.value()[1].header.uid, 1u);
}

TEST_F(Cache, MailboxStateTravelsWithItsHeadersOrAlone) {
    // A listed mailbox with no stored state reads as the default state, while an unlisted one
    // succeeds with an empty optional. Callers can tell the two apart without an error.
    EXPECT_EQ(cache->mailbox_state("INBOX").value(), MailboxState{});
    EXPECT_FALSE(cache->mailbox_state("Nowhere").value());
    ASSERT_TRUE(cache->upsert_headers("INBOX", {header(4, 500, "New")}, MailboxState{7, 5, 40}));
    EXPECT_EQ(cache->mailbox_state("INBOX").value(), (MailboxState{7, 5, 40}));
    // 2^62 does not fit in 32 bits but does fit in a signed 64-bit integer, so a narrowed column
    // or cast would show here.
    ASSERT_TRUE(cache->set_mailbox_state("INBOX", {7, 6, (quint64(1) << 62)}));
    EXPECT_EQ(cache->mailbox_state("INBOX").value(), (MailboxState{7, 6, quint64(1) << 62}));
    // Dropping the messages also resets the state to its default, while the folder itself stays
    // listed.
    ASSERT_TRUE(cache->drop_messages("INBOX"));
    EXPECT_EQ(cache->mailbox_state("INBOX").value(), MailboxState{});
    // A batch that fails leaves neither headers nor state behind.
    EXPECT_FALSE(cache->upsert_headers("Nowhere", {header(5, 1, "x")}, MailboxState{1, 2, 3}));
}

TEST_F(Cache, BodiesAreKeptByteForByteAndGoWithTheirMessage) {
    const QByteArray raw("Subject: x\r\n\r\n\0binary\xff", 20);
    ASSERT_TRUE(cache->store_body("INBOX", 1, raw, "binary"));
    EXPECT_EQ(cache->body("INBOX", 1).value(), raw);
    EXPECT_FALSE(cache->body("INBOX", 2).value()) << "never fetched";
    EXPECT_FALSE(cache->store_body("INBOX", 42, raw, "x")) << "no such message";
    ASSERT_TRUE(cache->remove_uids("INBOX", {1}));
    // Storing the same UID again would bring an old body back into view if the removal had left it
    // behind.
    ASSERT_TRUE(cache->upsert_headers("INBOX", {header(1, 100, "Quarterly report")}));
    EXPECT_FALSE(cache->body("INBOX", 1).value()) << "a removed message's body stayed";
}

TEST_F(Cache, AFolderTheServerNoLongerListsGoesWithItsMessages) {
    ASSERT_TRUE(cache->upsert_headers("[Gmail]/All Mail", {header(9, 400, "Quarterly archive")}));
    ASSERT_TRUE(cache->set_mailbox_state("INBOX", {3, 4, 0}));
    // INBOX returns with changed attributes, so its entry must be updated without losing its
    // messages or state. All Mail is missing from the list and must go, and the third folder is
    // new.
    const std::vector<CachedFolder> relisted = {{"INBOX", "INBOX", "/", "\\Marked", "inbox"},
                                                {"Entw&APw-rfe", "Entwürfe", "/", "", ""}};
    ASSERT_TRUE(cache->store_folders(relisted));
    EXPECT_EQ(cache->folders().value(), relisted);
    EXPECT_EQ(cache->mailbox_state("INBOX").value(), (MailboxState{3, 4, 0}))
        << "a folder still listed keeps its state";
    EXPECT_EQ(cache->counts("INBOX").value().total, 3);
    EXPECT_FALSE(cache->mailbox_state("[Gmail]/All Mail").value());
    // UID 9 was the only message with this word, so an empty result shows that the index dropped
    // it along with its folder.
    EXPECT_EQ(found(*cache, "archive"), std::vector<quint32>{});
}

TEST_F(Cache, ReopeningKeepsEverythingWithoutRebuilding) {
    ASSERT_TRUE(cache->store_body("INBOX", 2, "raw", "quarterly numbers"));
    const QString path = dir.filePath("account.sqlite3");
    // The first cache must be gone before the file is opened again, so that the second reads only
    // what reached the disk.
    cache.reset();
    auto again = MailCache::open_file(path);
    ASSERT_TRUE(again) << again.error().toStdString();
    EXPECT_FALSE(again.value()->set_aside());
    EXPECT_EQ(found(*again.value(), "quarterly"), (std::vector<quint32>{2, 3, 1}));
    EXPECT_EQ(again.value()->counts("INBOX").value(), (MailboxCounts{3, 2}));
}

// A server may announce "1:4294967295" vanished: removal takes ranges as they
// are, touches only that mailbox, and the word index follows. The count it
// gives is of that mailbox's messages alone, not the word rows gone with them
// nor UIDs it never held.
TEST_F(Cache, UidRangesRemoveWithoutExpandingAndOnlyTheirMailbox) {
    // Shares UID 2 with a message in INBOX, so a removal that ignored the mailbox would take this
    // one too.
    ASSERT_TRUE(cache->upsert_headers("[Gmail]/All Mail", {header(2, 50, "Quarterly archive")}));
    // The upper end is the largest 32-bit value, so code that steps one past it would wrap to 0.
    // Only UIDs 2 and 3 lie in the range, hence the count of 2.
    auto removed = cache->remove_uid_ranges("INBOX", {{2, 4294967295u}});
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed.value(), 2);
    auto left = cache->uid_flags("INBOX");
    ASSERT_TRUE(left);
    ASSERT_EQ(left.value().size(), 1u);
    EXPECT_EQ(left.value()[0].uid, 1u);
    // UID 1 is the INBOX message dated 100, and UID 2 is the All Mail message dated 50.
    EXPECT_EQ(found(*cache, "quarterly"), (std::vector<quint32>{1, 2}));
    // The count is summed over both ranges: one for UID 1 and none for 7 to 9.
    removed = cache->remove_uid_ranges("INBOX", {{1, 1}, {7, 9}});
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed.value(), 1);
    EXPECT_TRUE(cache->uid_flags("INBOX").value().empty());
    EXPECT_EQ(cache->uid_flags("[Gmail]/All Mail").value().size(), 1u);
}

// Bodies for offline reading come from the newest messages only: once those
// have theirs, nothing older is asked for.
TEST_F(Cache, MissingBodiesLookOnlyAtTheNewest) {
    using Missing = std::vector<std::pair<quint32, std::int64_t>>;
    // Each pair is a UID and the message's size, which header() sets to 1000 plus the UID.
    EXPECT_EQ(cache->missing_bodies("INBOX", 2).value(), (Missing{{2, 1002}, {3, 1003}}));
    ASSERT_TRUE(cache->store_body("INBOX", 2, "Subject: x\r\n\r\nx", "x"));
    ASSERT_TRUE(cache->store_body("INBOX", 3, "Subject: x\r\n\r\nx", "x"));
    // UID 1 still has no body, but it is third by date and so outside a window of two. Widening
    // the window to three below brings it in.
    EXPECT_TRUE(cache->missing_bodies("INBOX", 2).value().empty());
    EXPECT_EQ(cache->missing_bodies("INBOX", 3).value(), (Missing{{1, 1001}}));
}

// A sent copy that could not be filed survives a restart byte for byte, in
// the order it was sent, until it is filed; a failed attempt keeps it.
TEST_F(Cache, SentCopiesWaitAcrossARestartUntilFiled) {
    // The length is given because the zero byte would otherwise end the array early: 12 for the
    // subject line, 4 for the line ends, 1 for the zero, 6 for "binary", 1 for the high byte and 2
    // for the last line end make 26.
    const QByteArray first("Subject: one\r\n\r\n\0binary\xff\r\n", 26);
    ASSERT_TRUE(cache->add_pending_append({0, first, "\\Seen", 1000, 0, "a@x", "f@x"}));
    ASSERT_TRUE(
        cache->add_pending_append({0, "Subject: two\r\n\r\nx\r\n", "\\Seen", 1001, 0, "", ""}));
    const QString path = dir.filePath("account.sqlite3");
    cache.reset();
    auto again = MailCache::open_file(path);
    ASSERT_TRUE(again) << again.error().toStdString();
    EXPECT_FALSE(again.value()->set_aside());
    auto waiting = again.value()->pending_appends();
    ASSERT_TRUE(waiting) << waiting.error().toStdString();
    ASSERT_EQ(waiting.value().size(), 2u);
    EXPECT_EQ(waiting.value()[0].raw, first);
    EXPECT_EQ(waiting.value()[0].flags, "\\Seen");
    EXPECT_EQ(waiting.value()[0].queued_at, 1000);
    EXPECT_EQ(waiting.value()[0].answers, "a@x");
    EXPECT_EQ(waiting.value()[0].forwards, "f@x");
    // Passing false keeps the entry, raises its attempts from 0 to 1 and clears its answers;
    // passing true removes the entry. The ids come from the list just read, since the entries were
    // added with an id of 0.
    ASSERT_TRUE(again.value()->finish_pending_append(waiting.value()[0].id, false));
    ASSERT_TRUE(again.value()->finish_pending_append(waiting.value()[1].id, true));
    waiting = again.value()->pending_appends();
    ASSERT_EQ(waiting.value().size(), 1u);
    EXPECT_EQ(waiting.value()[0].raw, first);
    EXPECT_EQ(waiting.value()[0].attempts, 1);
    EXPECT_EQ(waiting.value()[0].answers, "");  // the attempt set the marks
}

// The message a reply answers is found by its id with or without brackets,
// in every mailbox that holds it, and never by a part of another id.
TEST_F(Cache, MessagesAreFoundByTheirWholeMessageId) {
    ASSERT_TRUE(cache->upsert_headers("[Gmail]/All Mail", {header(9, 100, "Quarterly report")}));
    CachedHeader copy = header(1, 100, "Copy");
    copy.uid = 44;
    ASSERT_TRUE(cache->upsert_headers("[Gmail]/All Mail", {copy}));
    const std::vector<MessagePlace> both = {{"[Gmail]/All Mail", 44}, {"INBOX", 1}};
    EXPECT_EQ(cache->places_of("<m1@example.org>").value(), both);
    EXPECT_EQ(cache->places_of(" m1@example.org ").value(), both);
    // This is the tail of a stored id, so a substring match would find it. The empty id below must
    // match nothing instead of every message.
    EXPECT_TRUE(cache->places_of("1@example.org").value().empty());
    EXPECT_TRUE(cache->places_of("<>").value().empty());
}

TEST(CachePath, NamedByAHashNeverByTheAddress) {
    const auto a = MailCache::account_path("Alice.Smith@Example.org");
    const auto b = MailCache::account_path("alice.smith@example.org");
    const auto c = MailCache::account_path("bob@example.org");
    ASSERT_TRUE(a && b && c);
    // The two addresses differ only in letter case and must share one cache file.
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    EXPECT_FALSE(a->contains("alice", Qt::CaseInsensitive));
    EXPECT_FALSE(a->contains("example", Qt::CaseInsensitive));
    EXPECT_TRUE(a->endsWith(".sqlite3"));
}

}  // namespace
