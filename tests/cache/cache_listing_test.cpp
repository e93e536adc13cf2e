// What the live engine reads from the cache: whole listings in order, All
// Mail's listing without what is filed elsewhere, sync times, and a cache of
// the first version upgraded in place rather than thrown away.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include "cache/mail_cache.h"

using namespace mail::cache;

namespace {

CachedHeader header(quint32 uid, std::int64_t when, const QString& message_id) {
    CachedHeader h;
    h.uid = uid;
    h.internal_date = when;
    h.subject = QString("Subject %1").arg(uid);
    h.message_id = message_id;
    return h;
}

struct Listed {
    quint32 uid;
    bool has_body;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> listing(MailCache& cache, const QByteArray& mailbox, bool skip_elsewhere) {
    std::vector<Listed> out;
    auto done = cache.each_header(mailbox, skip_elsewhere, [&](CachedHeader&& h, bool body) {
        out.push_back({h.uid, body});
    });
    EXPECT_TRUE(done.ok()) << done.error().toStdString();
    return out;
}

std::unique_ptr<MailCache> gmail_like(const QTemporaryDir& dir) {
    auto opened = MailCache::open_file(dir.filePath("c.sqlite3"));
    EXPECT_TRUE(opened.ok());
    auto cache = std::move(opened).value();
    EXPECT_TRUE(
        cache
            ->store_folders({{"INBOX", "INBOX", "/", "", "inbox"},
                             {"[Gmail]/All Mail", "[Gmail]/All Mail", "/", "\\All", "archive"},
                             {"[Gmail]/Sent Mail", "[Gmail]/Sent Mail", "/", "\\Sent", "sent"},
                             {"Projects", "Projects", "/", "", ""}})
            .ok());
    return cache;
}

}  // namespace

TEST(CacheListing, AllMailLeavesOutWhatAnotherRoleMailboxHoldsAndNothingElse) {
    QTemporaryDir dir;
    auto cache = gmail_like(dir);
    ASSERT_TRUE(cache->upsert_headers("INBOX", {header(1, 100, "<a@x>")}).ok());
    ASSERT_TRUE(cache->upsert_headers("[Gmail]/Sent Mail", {header(1, 100, "<b@x>")}).ok());
    // A user folder plays no role: its messages stay in the archive.
    ASSERT_TRUE(cache->upsert_headers("Projects", {header(1, 100, "<c@x>")}).ok());
    ASSERT_TRUE(
        cache
            ->upsert_headers("[Gmail]/All Mail",
                             {header(1, 100, "<a@x>"), header(2, 300, "<b@x>"),
                              header(3, 200, "<c@x>"), header(4, 400, ""), header(5, 50, "<d@x>")})
            .ok());
    ASSERT_TRUE(cache->store_body("[Gmail]/All Mail", 3, "raw", "text").ok());
    EXPECT_EQ(listing(*cache, "[Gmail]/All Mail", true),
              (std::vector<Listed>{{4, false}, {3, true}, {5, false}}))
        << "newest first; a message without Message-ID is never taken for another";
    EXPECT_EQ(listing(*cache, "[Gmail]/All Mail", false).size(), 5u);
}

TEST(CacheListing, SyncTimeIsKeptPerMailboxAndGoesWithIt) {
    QTemporaryDir dir;
    auto cache = gmail_like(dir);
    EXPECT_FALSE(cache->synced_at("INBOX").value());
    ASSERT_TRUE(cache->set_synced_at("INBOX", 1700000000).ok());
    ASSERT_TRUE(cache->set_synced_at("INBOX", 1700000060).ok());
    EXPECT_EQ(cache->synced_at("INBOX").value(), 1700000060);
    EXPECT_FALSE(cache->synced_at("Projects").value());
    EXPECT_FALSE(cache->set_synced_at("Nowhere", 1).ok());
    // A listing without INBOX drops it, and its time with it.
    ASSERT_TRUE(cache->store_folders({{"Projects", "Projects", "/", "", ""}}).ok());
    ASSERT_TRUE(cache->store_folders({{"INBOX", "INBOX", "/", "", "inbox"}}).ok());
    EXPECT_FALSE(cache->synced_at("INBOX").value());
}

TEST(CacheListing, HeaderReadsOneMessageOrNone) {
    QTemporaryDir dir;
    auto cache = gmail_like(dir);
    CachedHeader h = header(7, 100, "<a@x>");
    h.flags = "\\Seen $Label";
    h.seen = true;
    ASSERT_TRUE(cache->upsert_headers("INBOX", {h}).ok());
    EXPECT_EQ(cache->header("INBOX", 7).value(), h);
    EXPECT_FALSE(cache->header("INBOX", 8).value());
    EXPECT_FALSE(cache->header("Nowhere", 7).ok());
}

// A cache written by an older version keeps its mail: it is upgraded, not set
// aside to be fetched again, and it has every table of this version as soon
// as it is open (they are no longer made when first used), while a sent copy
// a version 2 file kept waiting stays.
TEST(CacheListing, AnOlderCacheIsUpgradedInPlaceAndGainsEveryTableOnOpen) {
    struct Case {
        const char* name;
        const char* back_to;  // what takes the current file back to that version
        bool keeps_a_sent_copy;
    };
    const Case cases[] = {
        {"first version",
         "DROP TABLE mailbox_synced; DROP INDEX messages_by_message_id; "
         "DROP TABLE pending_appends; DROP TABLE skipped_messages; DROP TABLE unfinished_moves; "
         "PRAGMA user_version = 1;",
         false},
        {"second version, before any table was made on first use",
         "DROP TABLE pending_appends; DROP TABLE skipped_messages; DROP TABLE unfinished_moves; "
         "PRAGMA user_version = 2;",
         false},
        {"second version, with a sent copy waiting",
         "DROP TABLE unfinished_moves; "
         "PRAGMA user_version = 2;",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("old.sqlite3");
        {
            auto opened = MailCache::open_file(path);
            ASSERT_TRUE(opened.ok());
            ASSERT_TRUE(opened.value()->store_folders({{"INBOX", "INBOX", "/", "", "inbox"}}).ok());
            ASSERT_TRUE(opened.value()->upsert_headers("INBOX", {header(1, 100, "<a@x>")}).ok());
            if (c.keeps_a_sent_copy) {
                ASSERT_TRUE(
                    opened.value()->add_pending_append({0, "raw", "\\Seen", 7, 0, "", ""}).ok());
            }
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.back_to, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        auto reopened = MailCache::open_file(path);
        ASSERT_TRUE(reopened.ok()) << reopened.error().toStdString();
        EXPECT_FALSE(reopened.value()->set_aside());
        // What the file holds right after opening, before anything used a table.
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT count(*) FROM sqlite_master WHERE name IN "
                                     "('mailbox_synced', 'pending_appends', 'skipped_messages', "
                                     "'unfinished_moves')",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(stmt, 0), 4);
        sqlite3_finalize(stmt);
        sqlite3_close(db);

        EXPECT_EQ(reopened.value()->counts("INBOX").value().total, 1);
        EXPECT_TRUE(reopened.value()->set_synced_at("INBOX", 5).ok());
        EXPECT_EQ(reopened.value()->synced_at("INBOX").value(), 5);
        EXPECT_EQ(reopened.value()->pending_appends().value().size(),
                  c.keeps_a_sent_copy ? 1u : 0u);
    }
}
