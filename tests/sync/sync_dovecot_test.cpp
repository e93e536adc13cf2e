// Folder synchronisation against the Dovecot peers: one that offers CONDSTORE
// and QRESYNC, the same accounts through one that does not, and the one laid
// out as a big provider. Each test has an account of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <atomic>

#include "sync_support.h"

using namespace mail;
using namespace synctest;

namespace {

quint16 port_of(const char* variable) {
    return peers::env(variable).toUShort();
}

}  // namespace

// Another client marks, unmarks, expunges and appends while we are away; the
// next sync must leave the cache exactly as the server is, with either method,
// and a sync with nothing changed must fetch and change nothing.
TEST(SyncDovecot, ResyncFollowsAnotherClientsFlagsExpungesAndNewMail) {
    REQUIRE_DOVECOT();
    struct Case {
        const char* port;
        const char* user;
        sync::SyncMethod method;
    };
    for (const Case c : {Case{"MAIL_TEST_IMAP_PORT", "sync1", sync::SyncMethod::Qresync},
                         Case{"MAIL_TEST_PLAIN_IMAP_PORT", "sync2", sync::SyncMethod::Compare}}) {
        SCOPED_TRACE(c.user);
        const quint16 port = port_of(c.port);
        other_client(port, c.user, {"reset", "INBOX", "30"});
        QTemporaryDir dir;
        auto cache = scratch_cache(dir);
        auto client = connect(port, c.user);
        ASSERT_TRUE(cache && client);
        auto first = sync_one(*client, *cache, "INBOX");
        ASSERT_TRUE(first.ok()) << first.error().toStdString();
        EXPECT_EQ(first.value().method, sync::SyncMethod::Full);
        EXPECT_EQ(first.value().messages, 30);
        EXPECT_EQ(first.value().bodies_fetched, 30);  // fewer than the newest 50: all whole
        EXPECT_EQ(cached_flags(*cache, "INBOX"), server_flags(port, c.user, "INBOX"));

        other_client(port, c.user, {"change", "INBOX"});
        auto second = sync_one(*client, *cache, "INBOX");
        ASSERT_TRUE(second.ok()) << second.error().toStdString();
        EXPECT_EQ(second.value().method, c.method);
        EXPECT_EQ(second.value().removed, 2);
        EXPECT_EQ(second.value().headers_fetched, 1);
        EXPECT_GE(second.value().flags_changed, 3);
        EXPECT_EQ(second.value().messages, 29);
        EXPECT_EQ(cached_flags(*cache, "INBOX"), server_flags(port, c.user, "INBOX"));
        auto page = cache->page("INBOX", 0, 50);
        ASSERT_TRUE(page.ok());
        EXPECT_TRUE(std::any_of(page.value().begin(), page.value().end(),
                                [](const auto& h) { return h.subject == "Appended later"; }));

        auto third = sync_one(*client, *cache, "INBOX");
        ASSERT_TRUE(third.ok()) << third.error().toStdString();
        EXPECT_EQ(third.value().method, c.method);
        EXPECT_EQ(third.value().headers_fetched + third.value().flags_changed +
                      third.value().removed + third.value().bodies_fetched,
                  0);
        client->logout();
    }
}

// A mailbox deleted and created again has a new UIDVALIDITY: every cached UID
// of it is meaningless, so the folder is dropped and fetched again.
TEST(SyncDovecot, UidValidityChangeDropsTheFolderAndFetchesItAgain) {
    REQUIRE_DOVECOT();
    for (const auto& [variable, user] : {std::pair{"MAIL_TEST_IMAP_PORT", "sync3"},
                                         std::pair{"MAIL_TEST_PLAIN_IMAP_PORT", "sync4"}}) {
        SCOPED_TRACE(user);
        const quint16 port = port_of(variable);
        other_client(port, user, {"recreate", "Archive", "3"});
        QTemporaryDir dir;
        auto cache = scratch_cache(dir);
        auto client = connect(port, user);
        ASSERT_TRUE(cache && client);
        auto first = sync_one(*client, *cache, "archive");
        ASSERT_TRUE(first.ok()) << first.error().toStdString();
        EXPECT_EQ(first.value().messages, 3);

        // Deleting the mailbox another session has selected may end that session.
        client->logout();
        other_client(port, user, {"recreate", "Archive", "2"});
        client = connect(port, user);
        ASSERT_TRUE(client);
        auto again = sync_one(*client, *cache, "archive");
        ASSERT_TRUE(again.ok()) << again.error().toStdString();
        EXPECT_TRUE(again.value().uid_validity_changed);
        EXPECT_EQ(again.value().messages, 2);
        EXPECT_EQ(cached_flags(*cache, "Archive"), server_flags(port, user, "Archive"));
        auto page = cache->page("Archive", 0, 10);
        ASSERT_TRUE(page.ok());
        QStringList subjects;
        for (const auto& h : page.value())
            subjects << h.subject;
        subjects.sort();
        EXPECT_EQ(subjects, (QStringList{"Recreated 1", "Recreated 2"}));
        client->logout();
    }
}

// The connection dies in the middle of the headers; the next sync on a new
// connection fetches only what the cache still lacks, and ends complete.
TEST(SyncDovecot, DroppedConnectionResumesWithoutRefetchingWhatIsCached) {
    REQUIRE_DOVECOT();
    const quint16 port = port_of("MAIL_TEST_IMAP_PORT");
    QTemporaryDir dir;
    auto cache = scratch_cache(dir);
    ASSERT_TRUE(cache);
    std::atomic<bool> cut{false};
    auto client = connect(port, "syncbig", [&] { return cut.load(); });
    ASSERT_TRUE(client);
    sync::SyncOptions options;
    options.header_batch = 200;
    auto broken = sync_one(*client, *cache, "INBOX", options, [&](const sync::SyncProgress& p) {
        if (QByteArray(p.stage) == "headers" && p.done >= 600) cut = true;
    });
    ASSERT_FALSE(broken.ok());
    auto counts = cache->counts("INBOX");
    ASSERT_TRUE(counts.ok());
    const qint64 kept = counts.value().total;
    EXPECT_GE(kept, 650);
    EXPECT_LT(kept, 3000);

    auto fresh = connect(port, "syncbig");
    ASSERT_TRUE(fresh);
    auto resumed = sync_one(*fresh, *cache, "INBOX", options);
    ASSERT_TRUE(resumed.ok()) << resumed.error().toStdString();
    EXPECT_EQ(resumed.value().headers_fetched, 3000 - kept);
    EXPECT_EQ(resumed.value().messages, 3000);
    EXPECT_EQ(cached_flags(*cache, "INBOX"), server_flags(port, "syncbig", "INBOX"));

    // Complete now: a sync with nothing changed fetches nothing, bodies included.
    auto idle = sync_one(*fresh, *cache, "INBOX", options);
    ASSERT_TRUE(idle.ok()) << idle.error().toStdString();
    EXPECT_EQ(idle.value().headers_fetched + idle.value().bodies_fetched, 0);
    fresh->logout();
}

// Headers are stored on a writer thread while the next batch is read. Progress
// must never count a header before it is committed (a second connection to the
// file counts them as each step is told), a drop must leave whole batches and
// no UIDNEXT (so nothing is taken for fetched that is not there), and the word
// index must agree with its rows.
TEST(SyncDovecot, ADropWhileTheWriterStoresLeavesWholeBatchesAndNoUidNext) {
    REQUIRE_DOVECOT();
    const quint16 port = port_of("MAIL_TEST_IMAP_PORT");
    QTemporaryDir dir;
    auto cache = scratch_cache(dir);
    auto reader = cache::MailCache::open_file(dir.filePath("cache.sqlite3"));
    ASSERT_TRUE(cache && reader.ok());
    std::atomic<bool> cut{false};
    auto client = connect(port, "syncbig", [&] { return cut.load(); });
    ASSERT_TRUE(client);
    sync::SyncOptions options;
    options.newest_with_bodies = 0;
    options.header_batch = 100;
    options.header_batch_growth = 3;  // batches of 100, then 300
    qint64 told = 0;
    auto broken = sync_one(*client, *cache, "INBOX", options, [&](const sync::SyncProgress& p) {
        if (QByteArray(p.stage) != "headers") return;
        auto counts = reader.value()->counts("INBOX");
        ASSERT_TRUE(counts.ok());
        EXPECT_GE(counts.value().total, p.done) << "progress ran ahead of the committed rows";
        told = p.done;
        if (p.done >= 1000) cut = true;
    });
    ASSERT_FALSE(broken.ok());
    EXPECT_GE(told, 1000);
    auto counts = cache->counts("INBOX");
    ASSERT_TRUE(counts.ok());
    const qint64 kept = counts.value().total;
    EXPECT_GE(kept, told);
    EXPECT_LT(kept, 3000);
    // Batches of 100, 300 and so on, the last 200 as 25, 100, 50 and 25.
    EXPECT_TRUE(kept == 2825 || kept == 2925 || kept == 2975 || (kept - 100) % 300 == 0)
        << "a batch was stored in part: " << kept;
    auto state = cache->mailbox_state("INBOX");
    ASSERT_TRUE(state.ok() && state.value());
    EXPECT_EQ(state.value()->uid_next, 0u);
    // Every kept row is found by its subject word, and nothing else is.
    auto hits = cache->search("message", 10000, QByteArray("INBOX"));
    ASSERT_TRUE(hits.ok()) << hits.error().toStdString();
    EXPECT_EQ(qint64(hits.value().size()), kept);

    auto fresh = connect(port, "syncbig");
    ASSERT_TRUE(fresh);
    auto resumed = sync_one(*fresh, *cache, "INBOX", options);
    ASSERT_TRUE(resumed.ok()) << resumed.error().toStdString();
    EXPECT_EQ(resumed.value().headers_fetched, 3000 - kept);
    EXPECT_EQ(resumed.value().messages, 3000);
    EXPECT_EQ(cached_flags(*cache, "INBOX"), server_flags(port, "syncbig", "INBOX"));
    fresh->logout();
}

// The mailboxes the cache's last listing gives roles to are synchronised
// before the LIST that refreshes it. A listing gone stale (a role now played by
// another mailbox, a mailbox deleted) must leave no outcome and no cached role
// on the wrong mailbox, and the mailbox now playing the role is synchronised.
TEST(SyncDovecot, AStaleCachedListingNeverGivesARoleToTheWrongMailbox) {
    REQUIRE_DOVECOT();
    const quint16 port = port_of("MAIL_TEST_IMAP_PORT");
    using Roles = std::map<QByteArray, QString>;
    const Roles every{{"INBOX", "inbox"}, {"Sent", "sent"},       {"Drafts", "drafts"},
                      {"Trash", "trash"}, {"Archive", "archive"}, {"Junk", "junk"}};
    for (const auto& [only, expected] :
         {std::pair{std::optional<QString>(), every},
          std::pair{std::optional<QString>("sent"), Roles{{"Sent", "sent"}}}}) {
        SCOPED_TRACE(only.value_or("every folder").toStdString());
        QTemporaryDir dir;
        auto cache = scratch_cache(dir);
        auto client = connect(port, "sync5");
        ASSERT_TRUE(cache && client);
        ASSERT_TRUE(cache->store_folders({{"INBOX", "INBOX", ".", "", "inbox"},
                                          {"Drafts", "Drafts", ".", "", "sent"},
                                          {"Gone", "Gone", ".", "", "trash"}}));
        auto outcomes = sync::sync_account(*client, *cache, only, {});
        ASSERT_TRUE(outcomes.ok()) << outcomes.error().toStdString();
        Roles synced;
        for (const auto& o : outcomes.value()) {
            EXPECT_TRUE(o.report.has_value())
                << o.mailbox.toStdString() << ": " << o.error.toStdString();
            synced[o.mailbox] = o.role;
        }
        EXPECT_EQ(synced, expected);
        auto folders = cache->folders();
        ASSERT_TRUE(folders.ok());
        Roles cached;
        for (const auto& f : folders.value()) {
            if (!f.role.isEmpty()) cached[f.name] = f.role;
        }
        EXPECT_EQ(cached, every);
        client->logout();
    }
}

namespace {

struct CtlRun {
    int exit_code = -1;
    std::vector<QJsonObject> events;
};

QProcessEnvironment ctl_environment(const QString& data_home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data_home);
    env.insert("MAIL_PASSWORD", "secret");
    env.remove("MAIL_ACCESS_TOKEN");
    return env;
}

QStringList ctl_arguments(const QString& user, quint16 port, const QStringList& extra) {
    return QStringList{"sync",
                       "--email",
                       user + "@example.org",
                       "--user",
                       user,
                       "--imap-host",
                       "localhost",
                       "--imap-port",
                       QString::number(port),
                       "--ca-file",
                       peers::env("MAIL_TEST_CA_FILE")} +
           extra;
}

// Runs mailctl sync; when stop_when says so for an event, kills it (SIGKILL).
CtlRun mailctl_sync(const QString& data_home, const QStringList& args,
                    const std::function<bool(const QJsonObject&)>& stop_when = {}) {
    QProcess process;
    process.setProcessEnvironment(ctl_environment(data_home));
    process.start(QString(MAIL_BINARY_DIR) + "/mailctl", args);
    CtlRun run;
    while (process.state() != QProcess::NotRunning || process.canReadLine()) {
        if (!process.canReadLine() && !process.waitForReadyRead(60000)) break;
        while (process.canReadLine()) {
            run.events.push_back(QJsonDocument::fromJson(process.readLine()).object());
            if (stop_when && stop_when(run.events.back())) {
                process.kill();
                process.waitForFinished(10000);
                return run;
            }
        }
    }
    process.waitForFinished(60000);
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

QString cache_file(const QString& data_home) {
    QDirIterator it(data_home, {"*.sqlite3"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// A strict outside look at the cache file: SQLite's own integrity check, and
// the messages per role.
QJsonObject inspect(const QString& file) {
    const QString script = R"py(
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
check = db.execute("PRAGMA integrity_check").fetchone()[0]
db.execute("INSERT INTO message_words(message_words) VALUES ('integrity-check')")
roles = dict(db.execute("SELECT b.role, count(m.id) FROM mailboxes b LEFT JOIN messages m "
                        "ON m.mailbox_id = b.id WHERE b.role != '' GROUP BY b.role").fetchall())
print(json.dumps({"check": check, "roles": roles}))
)py";
    return QJsonDocument::fromJson(synctest::python({"-c", script, file})).object();
}

}  // namespace

// Killed in the middle of a sync, mailctl leaves a sound cache with whatever it
// had stored; run again, it completes the folder without fetching those again.
TEST(SyncMailctl, KilledMidSyncLosesNothingAndCorruptsNothing) {
    REQUIRE_DOVECOT();
    QTemporaryDir home;
    const quint16 port = port_of("MAIL_TEST_IMAP_PORT");
    const QStringList args = ctl_arguments("syncbig", port, {"--folder", "INBOX"});
    const CtlRun killed = mailctl_sync(home.path(), args, [](const QJsonObject& e) {
        return e["stage"] == "headers" && e["done"].toInt() >= 1000;
    });
    ASSERT_FALSE(killed.events.empty());
    const QString file = cache_file(home.path());
    ASSERT_FALSE(file.isEmpty());
    const QJsonObject after_kill = inspect(file);
    EXPECT_EQ(after_kill["check"].toString(), "ok");
    const int kept = after_kill["roles"].toObject()["inbox"].toInt();
    EXPECT_GE(kept, 1000);

    const CtlRun finished = mailctl_sync(home.path(), args);
    ASSERT_EQ(finished.exit_code, 0);
    const QJsonObject& summary = finished.events.back();
    EXPECT_EQ(summary["event"], "summary");
    EXPECT_EQ(summary["folders"].toObject()["INBOX"].toInt(), 3000);
    for (const QJsonObject& e : finished.events) {
        if (e["event"] == "folder") {
            EXPECT_EQ(e["headers_fetched"].toInt(), 3000 - kept);
        }
    }
    EXPECT_EQ(inspect(file)["check"].toString(), "ok");
}

// Without --folder: INBOX and every role folder of a provider's layout, each
// cached under its role in the cache the window reads.
TEST(SyncMailctl, ProviderLayoutCachesEveryRoleFolder) {
    REQUIRE_DOVECOT();
    QTemporaryDir home;
    const CtlRun run = mailctl_sync(
        home.path(), ctl_arguments("gmail", port_of("MAIL_TEST_PROVIDER_IMAP_PORT"), {}));
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_FALSE(run.events.empty());
    const QJsonObject summary = run.events.back();
    EXPECT_EQ(summary["event"], "summary");
    const QJsonObject folders = summary["folders"].toObject();
    EXPECT_EQ(folders["INBOX"].toInt(), 3);
    EXPECT_EQ(folders["[Gmail]/Sent Mail"].toInt(), 2);
    EXPECT_EQ(folders["[Gmail]/Trash"].toInt(), 1);
    EXPECT_TRUE(summary["failed"].toArray().isEmpty());
    const QJsonObject roles = inspect(cache_file(home.path()))["roles"].toObject();
    EXPECT_EQ(roles["inbox"].toInt(), 3);
    EXPECT_EQ(roles["sent"].toInt(), 2);
    EXPECT_EQ(roles["trash"].toInt(), 1);
}
