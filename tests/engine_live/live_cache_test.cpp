// The live engine over the account's cache and kept connection, against the
// Dovecot peers (plain, without CONDSTORE, laid out as Gmail) and scripted
// servers. Each test has accounts of its own (cacheN, gmove), so runs side by
// side never meet.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <set>

#include "backend_events.h"
#include "cache/mail_cache.h"
#include "engine/live/live_backend.h"
#include "engine/live/live_fetch.h"
#include "peers.h"
#include "protocol/imap/client.h"

// Readable failures: gtest prints a QString as its text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
// PrintTo has to stand in the namespace QString belongs to, because gtest finds it by
// argument-dependent lookup.
QT_END_NAMESPACE

using namespace mail;
using namespace mail::testing;

namespace {

// Returns a fresh object at each call, so a test may change its own copy (fewer bodies, no watch)
// without touching another test's backend.
LiveBackendOptions options() {
    LiveBackendOptions o = default_live_options();
    o.tls = peers::trusted();
    o.imap_timeout_ms = 30000;
    return o;
}

// The tests lean on the order of these answers: where both came, the cache's is at the front and
// the server's at the back. With a single answer front() and back() are the same element, so tests
// that must tell them apart check the size or from_cache first.
std::vector<EngineEvent::FolderFetched> fetched(const std::vector<EngineEvent>& events) {
    return all_of<EngineEvent::FolderFetched>(events);
}

// Null when nothing failed, so it serves both as a yes/no check and to read the message. Keep the
// event vector in a variable while the pointer is in use: a temporary from run() lasts only to the
// end of its full expression.
const EngineEvent::Failed* failure(const std::vector<EngineEvent>& events) {
    return first_failure(events);
}

// toUShort() gives 0 when the variable is unset or holds no number.
quint16 provider_port() {
    return peers::env("MAIL_TEST_PROVIDER_IMAP_PORT").toUShort();
}

quint16 plain_port() {
    return peers::env("MAIL_TEST_PLAIN_IMAP_PORT").toUShort();
}

// A port nothing listens on: the server is down.
quint16 dead_port() {
    QProcess p;
    p.start("/usr/bin/python3", {QString(MAIL_TEST_PEERS_DIR) + "/lib/free_port.py"});
    p.waitForFinished(30000);
    // The script prints the port as text; trimmed() takes off the line end before the conversion,
    // and output that is no number becomes 0.
    return p.readAllStandardOutput().trimmed().toUShort();
}

// A second, independent look: the Message-IDs in a mailbox of the server.
std::multiset<QString> on_server(const StoredConfig& c, const QString& mailbox) {
    // A multiset, so that a message held twice in one mailbox is counted twice; the Gmail test
    // relies on it to see two copies in All Mail.
    std::multiset<QString> out;
    // Signs in on a connection of its own, past the backend and its cache, so the answer is what
    // the server holds. Each call therefore adds a login to the server's log, and a test that
    // counts logins must read the log before it calls this.
    auto client =
        imap_session(c, PasswordCredentials{c.username, c.password}, peers::imap_options());
    EXPECT_TRUE(client.ok()) << client.error().toStdString();
    if (!client.ok()) return out;
    auto selected = client.value()->select(mailbox);
    EXPECT_TRUE(selected.ok()) << selected.error().toStdString();
    // An empty mailbox has nothing to fetch and gives an empty set; a server that reported no
    // count is treated the same way.
    if (selected.ok() && selected.value().exists.value_or(0) > 0) {
        // BODY.PEEK leaves \Seen alone, so looking at a mailbox does not change the flags of the
        // messages in it.
        auto headers = client.value()->uid_fetch(imap::UidSet::from(1),
                                                 "(UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
        EXPECT_TRUE(headers.ok());
        for (const auto& f : headers.value()) {
            const QByteArray line = f.body.value_or("").trimmed();
            out.insert(QString::fromUtf8(line.mid(line.indexOf('<') + 1).chopped(1)));
        }
    }
    client.value()->logout();
    return out;
}

// Changes the mailbox from a separate process, behind the backend's back, so the cache learns of
// it only at its next exchange with the server. Blocks until the script is done; a nonzero exit is
// recorded as a failure but does not stop the calling test.
void other_client(quint16 port, const QString& user, const QStringList& args) {
    QProcess p;
    p.start("/usr/bin/python3", QStringList{QString(MAIL_TEST_SYNC_DIR) + "/other_client.py",
                                            QString::number(port), user} +
                                    args);
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// The log holds the logins of the whole run, so the number means something only as a difference
// between two calls. Gives -1 when the log cannot be opened.
int logins_in_log(const QString& log_path, const QString& user) {
    QFile log(log_path);
    if (!log.open(QIODevice::ReadOnly)) return -1;
    // The closing ">" belongs to the pattern: without it "cache3" would also count the logins of a
    // "cache30".
    return int(log.readAll().count(("Login: user=<" + user + ">").toUtf8()));
}

// Runs `mailctl sync` for the account's INBOX into the data folder the tests
// share; its exit code.
int mailctl_sync_inbox(const StoredConfig& c) {
    QProcess sync;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes in through the environment rather than the arguments, and the token
    // variable is removed so that one set in the surrounding shell does not reach mailctl.
    env.insert("MAIL_PASSWORD", c.password);
    env.remove("MAIL_ACCESS_TOKEN");
    sync.setProcessEnvironment(env);
    sync.start(QString(MAIL_BINARY_DIR) + "/mailctl",
               {"sync", "--email", c.email, "--user", c.username, "--imap-host", c.imap_host,
                "--imap-port", QString::number(c.imap_port), "--ca-file",
                peers::env("MAIL_TEST_CA_FILE"), "--folder", "INBOX"});
    if (!sync.waitForFinished(120000)) return -1;
    EXPECT_EQ(sync.exitCode(), 0) << sync.readAllStandardOutput().toStdString()
                                  << sync.readAllStandardError().toStdString();
    // exitCode() means something only after a normal exit, so a crash is reported as -1, like a
    // timeout above.
    return sync.exitStatus() == QProcess::NormalExit ? sync.exitCode() : -1;
}

}  // namespace

// A cached folder larger than a window's page sends its newest page first, not
// marked complete (so the window drops nothing on it), then the whole folder
// as the complete answer, newest first as before.
TEST(LiveCache, ALargeCachedFolderSendsItsNewestPageFirstThenTheWholeFolderComplete) {
    // With a port nobody listens on, whatever is answered must come from the cache filled below.
    // This test needs no Dovecot, hence no REQUIRE_DOVECOT.
    StoredConfig c = peers::account("cachepage", dead_port());
    // Fifty rows more than a page, so the first answer has to leave some out.
    const quint32 total = quint32(kFirstPageRows) + 50;
    {
        // The block lets go of this handle before the backend opens the cache of the same account.
        auto cache = cache::MailCache::open_for_account(account_key(c.email));
        ASSERT_TRUE(cache.ok()) << cache.error().toStdString();
        ASSERT_TRUE(cache.value()->store_folders({{"INBOX", "INBOX", "/", "", "inbox"}}));
        std::vector<cache::CachedHeader> headers;
        for (quint32 uid = 1; uid <= total; ++uid) {
            cache::CachedHeader h;
            h.uid = uid;
            // Dates rise by a minute with the UID (1700000060 for UID 1, 1700000120 for UID 2), so
            // newest first is also highest UID first and the expected order can be worked out from
            // the numbers.
            h.internal_date = 1700000000 + std::int64_t(uid) * 60;
            h.subject = QString("Message %1").arg(uid);
            h.from = "Ann <ann@example.org>";
            h.message_id = QString("<page%1@example.org>").arg(uid);
            headers.push_back(h);
        }
        // Rows take UIDs 1 to total, so total + 1 is the next one free.
        ASSERT_TRUE(cache.value()->upsert_headers("INBOX", headers, {{1, total + 1, 0}}));
        ASSERT_TRUE(cache.value()->set_synced_at("INBOX", 1700000000));
    }
    LiveBackend offline(options());
    const auto answers = fetched(run(offline, fetch_command(c, FolderRole::Inbox)));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].from_cache);
    EXPECT_FALSE(answers[0].complete) << "a page marked complete drops the rest of the folder";
    ASSERT_EQ(answers[0].messages.size(), kFirstPageRows);
    // The ID was stored with angle brackets and comes out without them.
    EXPECT_EQ(answers[0].messages.front().message_id, QString("page%1@example.org").arg(total));
    // The oldest row of the page: with total 50 above the page size this works out as message 51.
    // Messages 50 down to 1 appear only in the second answer.
    EXPECT_EQ(answers[0].messages.back().message_id,
              QString("page%1@example.org").arg(total - kFirstPageRows + 1));
    EXPECT_TRUE(answers[1].from_cache);
    EXPECT_TRUE(answers[1].complete);
    ASSERT_EQ(answers[1].messages.size(), std::size_t(total));
    EXPECT_EQ(answers[1].messages.front().message_id, QString("page%1@example.org").arg(total));
    EXPECT_EQ(answers[1].messages.back().message_id, QString("page1@example.org"));
}

// What `mailctl sync` cached answers a start with the server down, saying
// when it last agreed with the server.
TEST(LiveCache, AnOfflineStartAnswersFromWhatMailctlSyncCachedWithItsTime) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("cache7");
    // Taken before the sync starts, so the time noted by the sync cannot lie earlier than this,
    // apart from the slack allowed below.
    const std::int64_t before = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(mailctl_sync_inbox(c), 0);
    {
        // Reads the cache directly first, so a sync that noted no time is told apart from an
        // engine that fails to pass it on.
        auto cache = cache::MailCache::open_for_account(account_key(c.email));
        ASSERT_TRUE(cache.ok()) << cache.error().toStdString();
        auto synced = cache.value()->synced_at("INBOX");
        ASSERT_TRUE(synced.ok() && synced.value()) << "mailctl sync noted no sync time";
        EXPECT_GE(*synced.value(), before - 1);
    }

    // Only the port differs. The cache is opened by a key made from the email address, so this
    // copy of the account still finds what was synced through the real port.
    StoredConfig down = c;
    down.imap_port = dead_port();
    LiveBackend offline(options());
    const auto events = run(offline, fetch_command(down, FolderRole::Inbox));
    const auto answers = fetched(events);
    // One answer, not two: the server never gives its own, and the failure checked at the end
    // stands in its place.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].from_cache);
    EXPECT_TRUE(answers[0].complete);
    ASSERT_TRUE(answers[0].synced_at) << "no \"Last synced\" to show";
    // The event counts minutes where the cache counts seconds, hence the division: 1700000059
    // becomes 28333334, and the bound is 28333333.
    EXPECT_GE(*answers[0].synced_at, before / 60 - 1);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(ids_of(answers[0].messages),
              (std::set<QString>{"msg-1@example.org", "msg-2@example.org", "msg-3@example.org",
                                 "msg-4@example.org", "msg-5@example.org"}));
    EXPECT_EQ(with_id(answers[0].messages, "msg-3@example.org").account, "cache7@example.org");
    ASSERT_TRUE(failure(events));
    EXPECT_EQ(failure(events)->operation, "fetch");
}

// Runs the same fetch on two backends in turn. The first starts with an empty cache and gets one
// answer; the second finds the cache filled and gets two, and since the mail was replaced in
// between, the old and new Message-IDs show which source each answer came from.
TEST(LiveCache, FetchAnswersFromTheCacheFirstThenFromTheServer) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("cache1");
    LiveBackend backend(options());
    // Nothing cached yet: no answer from the cache, one from the server.
    auto first = fetched(run(backend, fetch_command(c, FolderRole::Inbox)));
    // Fatal, as the lines below index into the vector.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].from_cache);
    EXPECT_TRUE(first[0].complete);
    ASSERT_TRUE(first[0].synced_at);
    ASSERT_EQ(first[0].messages.size(), 5u);
    const MailMessage& m = with_id(first[0].messages, "msg-3@example.org");
    EXPECT_EQ(m.account, "cache1@example.org");
    EXPECT_EQ(m.mailbox, "INBOX");
    EXPECT_GT(m.uid, 0u);
    EXPECT_GT(m.uid_validity, 0u);
    EXPECT_EQ(m.folder, FolderRole::Inbox);
    EXPECT_TRUE(m.read);  // odd messages are seen
    EXPECT_TRUE(m.body_loaded);
    EXPECT_TRUE(m.body.contains("Body of message 3")) << m.body.toStdString();
    EXPECT_EQ(m.from.email, "sender3@example.org");
    // The id is made from the account and the Message-ID, not from the UID, so it does not change
    // when the server numbers the message anew.
    EXPECT_EQ(m.id, account_message_id("cache1@example.org", QString("msg-3@example.org")));

    // Another client replaces the mail; a restarted engine shows what it kept,
    // then what the server has now.
    other_client(c.imap_port, "cache1", {"reset", "INBOX", "6"});
    // A new backend has nothing in memory from the first one, so its first answer shows what was
    // written to the cache.
    LiveBackend restarted(options());
    auto second = fetched(run(restarted, fetch_command(c, FolderRole::Inbox)));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second[0].from_cache);
    EXPECT_TRUE(second[0].complete);
    // The cached answer keeps the time of the earlier sync; it must not claim the present moment
    // before the server has been asked.
    EXPECT_EQ(second[0].synced_at, first[0].synced_at);
    EXPECT_EQ(ids_of(second[0].messages), ids_of(first[0].messages));
    EXPECT_FALSE(second[1].from_cache);
    EXPECT_TRUE(second[1].complete);
    EXPECT_EQ(second[1].messages.size(), 6u);
    // The script names its messages "Message-N" where the account began with "msg-N", so one ID of
    // each kind proves that the old mail was replaced and not added to.
    EXPECT_TRUE(ids_of(second[1].messages).count("Message-1@example.org"));
    EXPECT_FALSE(ids_of(second[1].messages).count("msg-3@example.org"));
}

// Fills the cache through one backend that keeps few bodies, then asks a second one whose server
// is down. The online backend stays alive, and at the end it fetches the body the offline one
// could not show.
TEST(LiveCache, OfflineStartShowsTheCacheAndOpensOnlyCachedBodies) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("cache2");
    LiveBackendOptions online_options = options();
    online_options.sync.newest_with_bodies = 2;  // the three oldest keep only headers
    online_options.sync.offline_body_count = 0;
    LiveBackend online(online_options);
    auto filled = fetched(run(online, fetch_command(c, FolderRole::Inbox)));
    ASSERT_EQ(filled.size(), 1u);
    ASSERT_EQ(filled[0].messages.size(), 5u);
    const MailMessage headers_only = with_id(filled[0].messages, "msg-1@example.org");
    const MailMessage whole = with_id(filled[0].messages, "msg-5@example.org");
    EXPECT_FALSE(headers_only.body_loaded);
    EXPECT_EQ(headers_only.subject, "Message 1");
    EXPECT_EQ(headers_only.from.email, "sender1@example.org");
    EXPECT_TRUE(whole.body_loaded);

    StoredConfig down = c;
    down.imap_port = dead_port();
    LiveBackend offline(options());
    const auto events = run(offline, fetch_command(down, FolderRole::Inbox));
    const auto answers = fetched(events);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].from_cache);
    EXPECT_TRUE(answers[0].complete);
    EXPECT_EQ(answers[0].synced_at, filled[0].synced_at);
    EXPECT_EQ(ids_of(answers[0].messages), ids_of(filled[0].messages));
    // Points into events, which therefore has to outlive the comparison with the second failure
    // below.
    const auto* failed = failure(events);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->operation, "fetch");
    // Within the backoff the engine does not try again, and says the same;
    // the folders are those the account had last time.
    const auto again = run(offline, connect_command(down));
    ASSERT_TRUE(failure(again));
    EXPECT_EQ(failure(again)->message, failed->message);
    // The cached folder list comes ahead of the failure, so the sidebar can be filled although the
    // server is down.
    const auto* listed = again.front().get<EngineEvent::FoldersListed>();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->folders.contains("INBOX"));
    // The sidebar's counts for folders not opened yet: what the cache last
    // had for the synchronised Inbox (two of five unread), none for the rest.
    using Count = std::pair<FolderRole, std::int64_t>;
    const std::vector<Count> counted = listed->cached_unread;
    // Odd messages are seen, which leaves 2 and 4 unread. The vector is built outside EXPECT_EQ
    // because the commas in its braces would split the macro's arguments.
    const std::vector<Count> expected = {{FolderRole::Inbox, 2}};
    EXPECT_EQ(counted, expected);

    // Offline, a cached body opens and an uncached one says why not.
    const auto opened = run(offline, open_body_command(down, whole));
    ASSERT_FALSE(opened.empty());
    const auto* loaded = opened[0].get<EngineEvent::BodyLoaded>();
    // The null check in the message is needed: a missing BodyLoaded does not prove that a Failed
    // event came instead.
    ASSERT_TRUE(loaded) << (failure(opened) ? failure(opened)->message.toStdString() : "");
    EXPECT_TRUE(loaded->message.body.contains("Body of message 5"));
    const auto missing = run(offline, open_body_command(down, headers_only));
    ASSERT_TRUE(failure(missing));
    EXPECT_EQ(failure(missing)->operation, "open");
    EXPECT_FALSE(failure(missing)->message.isEmpty());

    // Online, the body comes from the server with the window's state kept.
    MailMessage starred = headers_only;
    starred.starred = true;  // a local change the server has not confirmed
    const auto fetched_body = run(online, open_body_command(c, starred));
    ASSERT_FALSE(fetched_body.empty());
    const auto* body = fetched_body[0].get<EngineEvent::BodyLoaded>();
    ASSERT_TRUE(body) << (failure(fetched_body) ? failure(fetched_body)->message.toStdString()
                                                : "");
    EXPECT_TRUE(body->message.body_loaded);
    EXPECT_TRUE(body->message.body.contains("Body of message 1"));
    EXPECT_EQ(body->message.id, headers_only.id);
    EXPECT_TRUE(body->message.starred);
    // ... and is cached: the next listing holds it whole.
    auto relisted = fetched(run(online, fetch_command(c, FolderRole::Inbox)));
    // Two answers now that the cache is filled; the one at index 0 is the cache's, and it must
    // hold the body although msg-1 is not among the two newest.
    ASSERT_EQ(relisted.size(), 2u);
    EXPECT_TRUE(with_id(relisted[0].messages, "msg-1@example.org").body_loaded);
}

TEST(LiveCache, OneSignedInConnectionServesEveryCommandAndADropIsReopened) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("cache3");
    const QString log = peers::env("MAIL_TEST_SCRIPTED_DIR") + "/dovecot.log";
    // Read before the backend exists, so the difference taken later covers exactly the commands in
    // between.
    const int before = logins_in_log(log, "cache3");
    LiveBackendOptions counted = options();
    counted.watch_new_mail = false;  // its own connection would sign in too
    LiveBackend backend(counted);
    EXPECT_FALSE(failure(run(backend, connect_command(c))));
    auto inbox = fetched(run(backend, fetch_command(c, FolderRole::Inbox)));
    ASSERT_FALSE(inbox.empty());
    EXPECT_FALSE(failure(run(backend, fetch_command(c, FolderRole::Sent))));
    // A copy, changed the way the window would change it before asking for the flag to be
    // synchronised.
    MailMessage read = with_id(inbox.back().messages, "msg-2@example.org");
    read.read = true;
    EXPECT_FALSE(failure(run(backend, sync_flags_command(c, read))));
    const MailMessage archived = with_id(inbox.back().messages, "msg-4@example.org");
    EXPECT_FALSE(failure(run(backend, move_command(c, archived, FolderRole::Archive))));
    // Two fetches, a flag change and a move have run by now, all on the one kept connection.
    EXPECT_EQ(backend.session_of(c).sign_ins(), 1);
    // Connect lists on a connection of its own, logged out at once, so the kept
    // one never lists (a Dovecot session that has listed rereads the UID list at
    // every later SELECT): two sign-ins in all, one of them kept.
    EXPECT_EQ(backend.session_of(c).listing_sign_ins(), 1);
    // An unreadable log gives -1 both times, and the comparison below would then report -1 against
    // 1; stopping here names the log instead.
    ASSERT_GE(before, 0) << "Dovecot's log " << log.toStdString();
    EXPECT_EQ(logins_in_log(log, "cache3"), before + 2);
    // Must stay below the login count, since on_server signs in as the same user.
    EXPECT_EQ(on_server(c, "Archive"), std::multiset<QString>{"msg-4@example.org"});

    // The server drops the connection; the next command signs in again.
    QProcess kick;
    kick.start("/usr/bin/doveadm",
               {"-c", peers::env("MAIL_TEST_SCRIPTED_DIR") + "/dovecot.conf", "kick", "cache3"});
    kick.waitForFinished(30000);
    // The checks above have already counted by this point; what is skipped is the part about
    // reopening the connection.
    if (kick.exitCode() != 0) GTEST_SKIP() << "doveadm kick is not available here";
    const auto after_drop = run(backend, fetch_command(c, FolderRole::Inbox));
    EXPECT_FALSE(failure(after_drop)) << failure(after_drop)->message.toStdString();
    // The cache's answer and then the server's: the second shows that the new connection really
    // was used.
    ASSERT_EQ(fetched(after_drop).size(), 2u);
    // The flag change and the move are in the cache's answer, as on the server.
    EXPECT_TRUE(with_id(fetched(after_drop)[0].messages, "msg-2@example.org").read);
    EXPECT_FALSE(ids_of(fetched(after_drop)[0].messages).count("msg-4@example.org"));
    // The first sign-in and the one after the drop. The counter belongs to the backend's session,
    // so on_server's login is not in it.
    EXPECT_EQ(backend.session_of(c).sign_ins(), 2);
}

TEST(LiveCache, GmailStyleDeleteAndArchiveUseTheProvidersMailboxes) {
    REQUIRE_DOVECOT();
    StoredConfig c = peers::account("gmove", provider_port());
    LiveBackend backend(options());
    const auto connected = run(backend, connect_command(c));
    // Reading the message through the pointer is fine here: gtest evaluates the streamed text only
    // when the check fails, and then the pointer is not null.
    ASSERT_FALSE(failure(connected)) << failure(connected)->message.toStdString();
    // The list is the second event here, where the offline connect above sends it first. at()
    // throws if it is missing, which gtest reports as a failure.
    const auto* listed = connected.at(1).get<EngineEvent::FoldersListed>();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->roles,
              (std::vector<FolderRole>{FolderRole::Inbox, FolderRole::Starred, FolderRole::Sent,
                                       FolderRole::Drafts, FolderRole::Archive, FolderRole::Trash,
                                       FolderRole::Junk}));
    EXPECT_TRUE(listed->folders.contains("[Gmail]/All Mail"));

    // All Mail holds the inbox too; the archive lists only what is nowhere else.
    auto archive = fetched(run(backend, fetch_command(c, FolderRole::Archive)));
    ASSERT_FALSE(archive.empty());
    // The inbox's four messages are in All Mail as well and are left out, so 5 and 6 remain.
    EXPECT_EQ(ids_of(archive.back().messages),
              (std::set<QString>{"msg-5@example.org", "msg-6@example.org"}));
    EXPECT_EQ(archive.back().messages.front().mailbox, "[Gmail]/All Mail");
    auto inbox = fetched(run(backend, fetch_command(c, FolderRole::Inbox)));
    ASSERT_FALSE(inbox.empty());
    ASSERT_EQ(inbox.back().messages.size(), 4u);

    const MailMessage deleted = with_id(inbox.back().messages, "msg-1@example.org");
    const auto moved = run(backend, move_command(c, deleted, FolderRole::Trash));
    ASSERT_FALSE(failure(moved)) << failure(moved)->message.toStdString();
    EXPECT_EQ(on_server(c, "[Gmail]/Trash").count("msg-1@example.org"), 1u);
    const MailMessage archived = with_id(inbox.back().messages, "msg-2@example.org");
    const auto filed = run(backend, move_command(c, archived, FolderRole::Archive));
    ASSERT_FALSE(failure(filed)) << failure(filed)->message.toStdString();
    EXPECT_EQ(on_server(c, "INBOX"),
              (std::multiset<QString>{"msg-3@example.org", "msg-4@example.org"}));
    EXPECT_EQ(on_server(c, "[Gmail]/All Mail").count("msg-2@example.org"), 2u)
        << "moved into All Mail, beside the copy Dovecot keeps there";

    const auto trash = fetched(run(backend, fetch_command(c, FolderRole::Trash)));
    ASSERT_FALSE(trash.empty());
    EXPECT_EQ(ids_of(trash.back().messages), std::set<QString>{"msg-1@example.org"});
    EXPECT_EQ(trash.back().messages.front().mailbox, "[Gmail]/Trash");
    // The inbox has been fetched once and changed by two moves since. Checking front() and not
    // back() shows that the moves were written to the cache at once, without waiting for the
    // server's next answer.
    inbox = fetched(run(backend, fetch_command(c, FolderRole::Inbox)));
    EXPECT_EQ(ids_of(inbox.front().messages),
              (std::set<QString>{"msg-3@example.org", "msg-4@example.org"}))
        << "the cache's first answer already agrees with the server";
    archive = fetched(run(backend, fetch_command(c, FolderRole::Archive)));
    // msg-2 is no longer in the inbox, so it now counts as archived. ids_of gives a set, so its
    // two copies in All Mail appear as one.
    EXPECT_EQ(ids_of(archive.back().messages),
              (std::set<QString>{"msg-2@example.org", "msg-5@example.org", "msg-6@example.org"}));
    EXPECT_EQ(with_id(archive.back().messages, "msg-2@example.org").folder, FolderRole::Archive);
}

// A move into Trash where the server has none makes it first; a refusal is a
// failure and nothing is moved.
TEST(LiveCache, TrashIsCreatedOnFirstUseAndARefusalIsAFailure) {
    REQUIRE_DOVECOT();
    struct Case {
        const char* mode;
        bool moves;
        // Commands the server's log must contain in this order; others may lie between them.
        std::vector<QByteArray> in_order;
    };
    // NOTRASH expects the mailbox to be made before the move. TRYCREATE expects a move first, then
    // the CREATE, then the same move again. REFUSECREATE expects the attempt to end at the CREATE.
    const std::vector<Case> cases = {
        {"NOTRASH", true, {"CREATE \"Trash\"", "UID MOVE 5 \"Trash\""}},
        {"TRYCREATE", true, {"UID MOVE 5 \"Trash\"", "CREATE \"Trash\"", "UID MOVE 5 \"Trash\""}},
        {"REFUSECREATE", false, {"CREATE \"Trash\""}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        StoredConfig c = peers::account("scripted", peers::scripted_port(k.mode));
        // All three cases sign in as the same user, but the cache goes by the email address, so an
        // address for each mode keeps one case from starting with what another left behind.
        c.email = QString("scripted-%1@example.org").arg(k.mode).toLower();
        LiveBackend backend(options());
        // No UID is set, just the Message-ID and the folder, so the backend has to find the UID on
        // the server; that is where the 5 in the expected commands comes from.
        MailMessage m;
        m.message_id = "1@x";
        m.folder = FolderRole::Inbox;
        const auto events = run(backend, move_command(c, m, FolderRole::Trash));
        // Either outcome can be the wrong one here, and when a refusal was expected but the move
        // went through there is no failure to read, so the message tests the pointer first.
        EXPECT_EQ(failure(events) == nullptr, k.moves)
            << (failure(events) ? failure(events)->message.toStdString() : "");
        const QByteArray log = peers::scripted_log(QByteArray(k.mode).toLower().constData());
        qsizetype at = 0;
        for (const QByteArray& step : k.in_order) {
            at = log.indexOf(step, at);
            ASSERT_GE(at, 0) << step.toStdString() << " in\n" << log.toStdString();
            // Searching goes on behind the match, so one logged command cannot satisfy two steps:
            // in TRYCREATE the second UID MOVE must be a new one, after the CREATE.
            at += step.size();
        }
        if (!k.moves) {
            EXPECT_FALSE(log.contains("UID MOVE"));
        }
    }
}

// Uses one backend for both accounts, so state shared between them by mistake would show. The
// inboxes hold 5 and 7 messages, which makes a mix-up visible in the counts alone.
TEST(LiveCache, TwoAccountsCachesAndChangesNeverMix) {
    REQUIRE_DOVECOT();
    // The same Message-IDs in both, on two servers (one without CONDSTORE).
    const StoredConfig a = peers::account("cache5");
    const StoredConfig b = peers::account("cache6", plain_port());
    LiveBackend backend(options());
    auto in_a = fetched(run(backend, fetch_command(a, FolderRole::Inbox)));
    auto in_b = fetched(run(backend, fetch_command(b, FolderRole::Inbox)));
    ASSERT_FALSE(in_a.empty());
    ASSERT_FALSE(in_b.empty());
    EXPECT_EQ(in_a.back().account, "cache5@example.org");
    EXPECT_EQ(in_b.back().account, "cache6@example.org");
    EXPECT_EQ(in_a.back().messages.size(), 5u);
    EXPECT_EQ(in_b.back().messages.size(), 7u);
    for (const MailMessage& m : in_b.back().messages)
        EXPECT_EQ(m.account, "cache6@example.org");
    // Both references may point into the answers, so they must not be used after in_a and in_b are
    // assigned again below.
    const MailMessage& first_a = with_id(in_a.back().messages, "msg-1@example.org");
    const MailMessage& first_b = with_id(in_b.back().messages, "msg-1@example.org");
    // Same Message-ID, different account: the address is part of the id, so the two stay apart.
    EXPECT_NE(first_a.id, first_b.id);

    // Deleting in one account touches only that account's server and cache.
    ASSERT_FALSE(failure(run(backend, move_command(a, first_a, FolderRole::Trash))));
    EXPECT_EQ(on_server(a, "Trash"), std::multiset<QString>{"msg-1@example.org"});
    EXPECT_TRUE(on_server(b, "Trash").empty());
    in_b = fetched(run(backend, fetch_command(b, FolderRole::Inbox)));
    // front() is the cache's answer, so this checks that the other account's cached rows were left
    // alone, and the next line that its server was.
    EXPECT_EQ(in_b.front().messages.size(), 7u);
    EXPECT_TRUE(ids_of(in_b.back().messages).count("msg-1@example.org"));
    in_a = fetched(run(backend, fetch_command(a, FolderRole::Inbox)));
    EXPECT_FALSE(ids_of(in_a.front().messages).count("msg-1@example.org"));

    auto cache_a = cache::MailCache::open_for_account("cache5@example.org");
    auto cache_b = cache::MailCache::open_for_account("cache6@example.org");
    ASSERT_TRUE(cache_a.ok() && cache_b.ok());
    // Five less the deleted one; the second account keeps its seven. Read from the two caches
    // directly, past the engine.
    EXPECT_EQ(cache_a.value()->counts("INBOX").value().total, 4);
    EXPECT_EQ(cache_b.value()->counts("INBOX").value().total, 7);
}

// After the mailbox was made anew (a new UIDVALIDITY), the cached UID names
// another message: a change must find its message by Message-ID or not at all.
TEST(LiveCache, ACachedUidUnderAnOldUidValidityNeverChangesAnotherMessage) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("cache4");
    other_client(c.imap_port, "cache4", {"reset", "Archive", "3"});
    LiveBackend backend(options());
    auto archive = fetched(run(backend, fetch_command(c, FolderRole::Archive)));
    ASSERT_FALSE(archive.empty());
    MailMessage flagged = with_id(archive.back().messages, "Message-2@example.org");
    // Without a UID the message would not exercise the case: the flag change has to start out with
    // a number that has gone stale.
    ASSERT_GT(flagged.uid, 0u);
    other_client(c.imap_port, "cache4", {"recreate", "Archive", "3"});
    flagged.starred = true;
    const auto events = run(backend, sync_flags_command(c, flagged));
    // Failing is the right outcome here. Were the old UID used as it stands, the star would land
    // on whichever message now has that number, and no error would be seen.
    ASSERT_TRUE(failure(events));
    EXPECT_EQ(failure(events)->message, "message not found on the server");
    auto client =
        imap_session(c, PasswordCredentials{c.username, c.password}, peers::imap_options());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.value()->select("Archive").ok());
    auto now = client.value()->uid_fetch(imap::UidSet::from(1), "(UID FLAGS)");
    ASSERT_TRUE(now.ok());
    // Makes sure the loop below has messages to look at; over an empty answer it would pass
    // without checking anything.
    ASSERT_EQ(now.value().size(), 3u);
    for (const auto& f : now.value())
        EXPECT_FALSE(f.flags.flagged) << "UID " << f.uid;
    client.value()->logout();
}
