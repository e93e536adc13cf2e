// Folder synchronisation against scripted servers that misbehave in ways a
// real server will not play (scripted_sync_server.py holds the cases).
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include "sync_support.h"

using namespace mail;
using namespace synctest;

namespace {

// The scripted server for one mode, stopped when the test ends.
class ScriptedServer {
  public:
    explicit ScriptedServer(const char* mode) {
        const QString port_file = dir_.filePath("port");
        process_.start("/usr/bin/python3", {QString(SYNC_TEST_DIR) + "/scripted_sync_server.py",
                                            peers::env("MAIL_TEST_SCRIPTED_DIR"), mode, port_file});
        for (int i = 0; i < 200 && !QFile::exists(port_file); ++i)
            QThread::msleep(25);
        QFile file(port_file);
        if (file.open(QIODevice::ReadOnly)) port_ = file.readAll().toUShort();
    }
    ~ScriptedServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }
    // The verbs of the commands it was sent, one a line.
    QByteArray commands() const {
        QFile file(dir_.filePath("port.commands"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

  private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

}  // namespace

// A resync must not trust a modification sequence that went backwards, is 0,
// or came with a flood of VANISHED: it falls back to a method that still finds
// UID 2 newly seen and keeps every message the server still has.
TEST(SyncScripted, UntrustworthyModseqFallsBackAndStillFindsTheChange) {
    REQUIRE_DOVECOT();
    struct Case {
        const char* mode;
        sync::SyncMethod method;
    };
    for (const Case c :
         {Case{"backwards", sync::SyncMethod::Compare}, Case{"zero", sync::SyncMethod::Compare},
          Case{"flood", sync::SyncMethod::Condstore}}) {
        SCOPED_TRACE(c.mode);
        ScriptedServer server(c.mode);
        ASSERT_NE(server.port(), 0);
        QTemporaryDir dir;
        auto cache = scratch_cache(dir);
        ASSERT_TRUE(cache);
        for (int session = 1; session <= 2; ++session) {
            auto client = connect(server.port(), "alice");
            ASSERT_TRUE(client);
            auto report = sync_one(*client, *cache, "INBOX");
            ASSERT_TRUE(report.ok()) << report.error().toStdString();
            EXPECT_EQ(report.value().messages, 3);
            if (session == 2) {
                EXPECT_EQ(report.value().method, c.method);
            }
        }
        const std::map<quint32, QString> expected = {{1, ""}, {2, "\\Seen"}, {3, ""}};
        EXPECT_EQ(cached_flags(*cache, "INBOX"), expected);
    }
}

// ENABLE QRESYNC holds for the whole session: a kept connection that sent it
// again at every resync would pay a round trip each time for nothing. A new
// session must send it again.
TEST(SyncScripted, QresyncIsEnabledOnceASession) {
    REQUIRE_DOVECOT();
    ScriptedServer server("backwards");
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    auto cache = scratch_cache(dir);
    ASSERT_TRUE(cache);
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        auto client = connect(server.port(), "alice");
        ASSERT_TRUE(client);
        for (int resync = 0; resync < 3; ++resync) {
            auto report = sync_one(*client, *cache, "INBOX");
            ASSERT_TRUE(report.ok()) << report.error().toStdString();
        }
        EXPECT_TRUE(client->logout().ok());
        EXPECT_EQ(server.commands().count("ENABLE\n"), session) << server.commands().toStdString();
    }
}

// An answer for one message that cannot be used costs that message only.
TEST(SyncScripted, UnreadableMessageIsSkippedNotTheFolder) {
    REQUIRE_DOVECOT();
    ScriptedServer server("badmessage");
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    auto cache = scratch_cache(dir);
    auto client = connect(server.port(), "alice");
    ASSERT_TRUE(cache && client);
    auto report = sync_one(*client, *cache, "INBOX");
    ASSERT_TRUE(report.ok()) << report.error().toStdString();
    EXPECT_EQ(report.value().skipped, 1);
    EXPECT_EQ(report.value().messages, 2);
    auto page = cache->page("INBOX", 0, 10);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page.value().size(), 2u);
    for (const auto& h : page.value()) {
        EXPECT_EQ(h.subject, QString("Scripted %1").arg(h.uid));
        auto body = cache->body("INBOX", h.uid);
        ASSERT_TRUE(body.ok() && body.value());
        EXPECT_TRUE(body.value()->contains("Text of"));
    }
}

// A skipped message was never asked for again: a resync starts at UIDNEXT. The
// next sync asks for it alone, by its UID; one whose answer stays unreadable is
// given up after a few syncs, so it does not cost a command in every one.
TEST(SyncScripted, ASkippedMessageIsAskedForAgainAloneAndGivenUpAfterAFewTries) {
    REQUIRE_DOVECOT();
    const struct {
        const char* mode;
        std::vector<qint64> skipped;  // per sync
        qint64 cached;                // messages at the end
    } cases[] = {
        {"badmessage", {1, 0, 0}, 3},
        {"alwaysbad", {1, 1, 1, 1, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ScriptedServer server(c.mode);
        ASSERT_NE(server.port(), 0);
        QTemporaryDir dir;
        auto cache = scratch_cache(dir);
        ASSERT_TRUE(cache);
        for (size_t session = 0; session < c.skipped.size(); ++session) {
            SCOPED_TRACE(session + 1);
            auto client = connect(server.port(), "alice");
            ASSERT_TRUE(client);
            auto report = sync_one(*client, *cache, "INBOX");
            ASSERT_TRUE(report.ok()) << report.error().toStdString();
            EXPECT_EQ(report.value().skipped, c.skipped[session]);
            if (session == 1) {
                // Only the skipped message is asked for, not the folder again.
                EXPECT_EQ(report.value().headers_fetched, c.skipped[session] == 0 ? 1 : 0);
            }
        }
        auto page = cache->page("INBOX", 0, 10);
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(qint64(page.value().size()), c.cached);
        for (const auto& h : page.value())
            EXPECT_EQ(h.subject, QString("Scripted %1").arg(h.uid));
    }
}

// Header batches are asked for before the last is stored; a server that works
// on two at once mixes their answers and completes the later first. Every
// message still lands once, and the connection stays in step for a resync.
TEST(SyncScripted, PipelinedBatchesAnsweredMixedAllLandOnce) {
    REQUIRE_DOVECOT();
    ScriptedServer server("interleave");
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    auto cache = scratch_cache(dir);
    auto client = connect(server.port(), "alice");
    ASSERT_TRUE(cache && client);
    sync::SyncOptions options;
    options.newest_with_bodies = 0;
    options.offline_body_budget = 0;
    options.header_batch = 2;
    options.header_batch_growth = 2;  // 2, six of 4, then the last 4 as 1, 2 and 1
    std::vector<qint64> progress;
    auto report = sync_one(*client, *cache, "INBOX", options, [&](const sync::SyncProgress& p) {
        if (QByteArray(p.stage) == "headers") progress.push_back(p.done);
    });
    ASSERT_TRUE(report.ok()) << report.error().toStdString();
    EXPECT_EQ(report.value().headers_fetched, 30);
    EXPECT_EQ(report.value().skipped, 0);
    EXPECT_EQ(report.value().messages, 30);
    EXPECT_EQ(progress.size(), 10u);
    EXPECT_EQ(progress.empty() ? 0 : progress.back(), 30);
    auto page = cache->page("INBOX", 0, 40);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page.value().size(), 30u);
    for (const auto& h : page.value())
        EXPECT_EQ(h.subject, QString("Scripted %1").arg(h.uid));
    auto again = sync_one(*client, *cache, "INBOX", options);
    ASSERT_TRUE(again.ok()) << again.error().toStdString();
    EXPECT_EQ(again.value().headers_fetched, 0);
    EXPECT_EQ(again.value().messages, 30);
}

// Fifty messages of several megabytes each, 300 MB in all: every one arrives
// whole and is cached, none is skipped for a budget (each is stored as it comes,
// so only one is held at a time).
TEST(SyncScripted, FiftyLargeMessagesAllArriveWhole) {
    REQUIRE_DOVECOT();
    ScriptedServer server("bigbodies");
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    auto cache = scratch_cache(dir);
    auto client = connect(server.port(), "alice");
    ASSERT_TRUE(cache && client);
    auto report = sync_one(*client, *cache, "INBOX");
    ASSERT_TRUE(report.ok()) << report.error().toStdString();
    EXPECT_EQ(report.value().messages, 50);
    EXPECT_EQ(report.value().bodies_fetched, 50);
    EXPECT_EQ(report.value().skipped, 0);
    for (quint32 uid = 1; uid <= 50; ++uid) {
        auto body = cache->body("INBOX", uid);
        ASSERT_TRUE(body.ok() && body.value()) << uid;
        EXPECT_GT(body.value()->size(), 6 * 1000 * 1000) << uid;
    }
    auto page = cache->page("INBOX", 0, 1);
    ASSERT_TRUE(page.ok() && !page.value().empty());
    EXPECT_TRUE(page.value()[0].has_attachments);
}

// A body is fetched by its UID only while the mailbox keeps the UIDVALIDITY
// the cache knew: once the server renumbered it, that UID names another
// message, which must be neither shown nor kept as this one's body.
TEST(SyncScripted, ABodyIsNotFetchedByAUidOfAnotherUidvalidity) {
    REQUIRE_DOVECOT();
    QTemporaryDir dir;
    auto cache = scratch_cache(dir);
    auto client = connect(peers::scripted_port("RENUMBERED"), "alice");
    ASSERT_TRUE(cache && client);
    ASSERT_TRUE(cache->store_folders({{"INBOX", "INBOX", "/", "", "inbox"}}).ok());
    ASSERT_TRUE(cache->set_mailbox_state("INBOX", {7, 6, 0}).ok());
    cache::CachedHeader header;
    header.uid = 5;
    header.subject = "Listed under UIDVALIDITY 7";
    ASSERT_TRUE(cache->upsert_headers("INBOX", {header}).ok());
    auto body = sync::open_body(*client, *cache, "INBOX", 5);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(),
              "the folder changed on the server since this message was listed; fetch it again");
    EXPECT_FALSE(cache->body("INBOX", 5).value());
    EXPECT_FALSE(peers::scripted_log("renumbered").contains("UID FETCH"));
}
