// The live backend against scripted servers that misbehave on purpose
// (tests/peers/dovecot/scripted_imap.py holds the table of their cases).
#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <functional>
#include <memory>

#include "engine/live/live_backend_imap.h"
#include "engine/live/live_backend_mutations.h"
#include "peers.h"
#include "protocol/imap/client.h"

using namespace mail;

namespace {

Credentials password_for(const StoredConfig& c) {
    return PasswordCredentials{c.username, c.password};
}

StoredConfig scripted(const char* mode) {
    return peers::account("alice", peers::scripted_port(mode));
}

// Log records of this process, so a test can see what the engine reported.
QMutex log_mutex;
QStringList log_lines;
void remember(QtMsgType, const QMessageLogContext&, const QString& text) {
    QMutexLocker lock(&log_mutex);
    log_lines << text;
}
QString logged() {
    QMutexLocker lock(&log_mutex);
    return log_lines.join('\n');
}

MailMessage message_with_id(const QString& id) {
    MailMessage m;
    m.message_id = id;
    m.folder = FolderRole::Inbox;
    return m;
}

}  // namespace

// Every case fetches INBOX and must deliver exactly the listed UIDs, in the
// server's order, whatever else the server sends.
TEST(HostileImap, FetchDeliversOnlyWhatWasAskedAndKeepsTheRest) {
    REQUIRE_DOVECOT();
    struct Flags {
        bool read, starred;
    };
    struct Case {
        const char* mode;
        qsizetype max_message_bytes;
        std::vector<int> uids;
        std::vector<Flags> flags;  // per delivered message, when the case is about flags
        QByteArray log_has;
        QByteArray log_lacks;
        QString engine_log;  // what the engine must have logged
    };
    const qsizetype kMB = 1024 * 1024;
    std::vector<int> newest_of_huge;
    for (int uid = 2000000; uid > 2000000 - 50; --uid)
        newest_of_huge.push_back(uid);
    const Case cases[] = {
        // Flags are case-insensitive: "\SEEN" is read, "\flagged" starred.
        {"CASEFLAGS",
         64 * kMB,
         {1, 2, 3},
         {{true, false}, {true, true}, {false, false}},
         "",
         "",
         ""},
        // One message over the limit is read past and named in the log; the
        // others still arrive.
        {"OVERSIZED", kMB, {3, 1}, {}, "", "", "uid=2"},
        // UID 0, "+8", "007" and numbers past 2^32-1 never go back to the server;
        // unasked, repeated and UID-less answers are dropped.
        {"EXTRAS", 64 * kMB, {7, 5}, {}, "UID FETCH 7,5 (", "+8", ""},
        // Two million messages: only a UID range below UIDNEXT is searched.
        {"HUGE",
         64 * kMB,
         newest_of_huge,
         {},
         "UID SEARCH UID 1998977:* ALL",
         "UID SEARCH ALL",
         ""},
        // One message's 8 MB flag list is read past and its UID logged, whether
        // the UID comes before the flood or after it; the others still arrive.
        {"LONGLINE", 64 * kMB, {13, 11}, {}, "", "", "uid=12"},
        {"LONGLATE", 64 * kMB, {23, 21}, {}, "", "", "uid=22"},
        // BYE and a hang-up during LOGOUT keep what was received.
        {"BYELOGOUT", 64 * kMB, {3, 2, 1}, {}, "LOGOUT", "", ""},
    };
    qInstallMessageHandler(remember);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        mail::ImapOptions options = peers::imap_options();
        options.max_message_bytes = c.max_message_bytes;
        const StoredConfig account = scripted(c.mode);
        auto fetched = fetch_folder(account, password_for(account), FolderRole::Inbox, options);
        ASSERT_TRUE(fetched.ok()) << fetched.error().toStdString();
        std::vector<int> uids;
        for (const MailMessage& m : fetched.value())
            uids.push_back(m.subject.mid(8).toInt());  // "Message N"
        EXPECT_EQ(uids, c.uids);
        for (size_t i = 0; i < c.flags.size() && i < fetched.value().size(); ++i) {
            EXPECT_EQ(fetched.value()[i].read, c.flags[i].read) << i;
            EXPECT_EQ(fetched.value()[i].starred, c.flags[i].starred) << i;
        }
        const QByteArray log = peers::scripted_log(QByteArray(c.mode).toLower().constData());
        EXPECT_TRUE(log.contains(c.log_has)) << log.left(400).data();
        if (!c.log_lacks.isEmpty()) {
            EXPECT_FALSE(log.contains(c.log_lacks));
        }
        EXPECT_TRUE(logged().contains(c.engine_log));
    }
    qInstallMessageHandler(nullptr);
}

TEST(HostileImap, SignInFollowsTheGreeting) {
    REQUIRE_DOVECOT();
    struct Case {
        const char* mode;
        QString error;  // empty: signed in
        bool sends_login;
    };
    const Case cases[] = {
        {"PREAUTH", "", false},
        {"LOGINDISABLED", kLoginDisabled, false},
        {"BYEGREETING", QString(imap::kGreetingBye) + "too many connections from your address",
         false},
        // CAPABILITY answered BAD after a greeting that listed nothing: nothing
        // forbids LOGIN, so it is tried.
        {"CAPABILITYBAD", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const StoredConfig account = scripted(c.mode);
        auto listed = list_mailboxes(account, password_for(account), peers::imap_options());
        EXPECT_EQ(listed.ok() ? QString() : listed.error(), c.error);
        EXPECT_EQ(peers::scripted_log(QByteArray(c.mode).toLower().constData()).contains(" LOGIN "),
                  c.sends_login);
    }
}

// The capabilities after sign-in are those LOGIN's OK lists, when it lists them:
// asking CAPABILITY again costs a round trip on every connection, and here
// would even lose SPECIAL-USE (and so the Sent folder's role). A server that
// lists none in its OK is asked, once, whatever is listed after.
TEST(HostileImap, CapabilitiesListedInTheSignInAnswerAreNotAskedAgain) {
    REQUIRE_DOVECOT();
    struct Case {
        const char* mode;
        int capability_commands;
    };
    for (const Case c : {Case{"LOGINCAPS", 0}, Case{"LOGINBARE", 1}}) {
        SCOPED_TRACE(c.mode);
        const StoredConfig account = scripted(c.mode);
        auto session = imap_session(account, password_for(account), peers::imap_options());
        ASSERT_TRUE(session.ok()) << session.error().toStdString();
        imap::Client& client = *session.value();
        for (int listing = 0; listing < 2; ++listing) {
            auto listed = client.list_mailboxes();
            ASSERT_TRUE(listed.ok()) << listed.error().toStdString();
            EXPECT_TRUE(client.has_capability("SPECIAL-USE"));
            ASSERT_EQ(listed.value().size(), 2u);
            EXPECT_TRUE(listed.value()[1].has_attribute("\\Sent"));
        }
        EXPECT_TRUE(client.logout().ok());
        const QByteArray log = peers::scripted_log(QByteArray(c.mode).toLower().constData());
        EXPECT_EQ(log.count(" CAPABILITY\r\n"), c.capability_commands) << log.toStdString();
    }
}

// A server that drips a byte now and then resets any inactivity limit; the
// command's own deadline still ends it, worded as a time-out.
TEST(HostileImap, TrickleOfBytesTimesOut) {
    REQUIRE_DOVECOT();
    const StoredConfig account = scripted("TRICKLE");
    auto fetched =
        fetch_folder(account, password_for(account), FolderRole::Inbox, peers::imap_options(1000));
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error(), "connection timed out — the server didn't respond");
}

// IMAP finds "<1@x>" inside "<21@x>" too; only the exact Message-ID may be changed.
TEST(HostileImap, MutationsTouchOnlyTheExactMessageId) {
    REQUIRE_DOVECOT();
    const StoredConfig account = scripted("SIMILARIDS");
    MailMessage wanted = message_with_id("<1@x>");
    wanted.read = true;
    auto pushed = push_flags(account, password_for(account), wanted, peers::imap_options());
    ASSERT_TRUE(pushed.ok()) << pushed.error().toStdString();
    QByteArray log = peers::scripted_log("similarids");
    EXPECT_TRUE(log.contains("UID STORE 5 +FLAGS (\\Seen)"));
    EXPECT_FALSE(log.contains("UID STORE 9"));

    auto none = move_on_server(account, password_for(account), message_with_id("<x@x>"),
                               FolderRole::Trash, peers::imap_options());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "message not found on the server");
    log = peers::scripted_log("similarids");
    EXPECT_EQ(log.count("UID STORE"), 2);
    EXPECT_FALSE(log.contains("UID MOVE"));
}

// A write that fails (here cut short by the connection's interrupt) leaves the
// stream half-written: every command, IDLE and its DONE included, must mark
// the connection broken, or the session goes on sending into a dead one.
TEST(HostileImap, AFailedWriteMarksTheConnectionBrokenForEveryCommand) {
    REQUIRE_DOVECOT();
    using Step = std::function<host::Status(imap::Client&)>;
    struct Case {
        const char* name;
        bool idling_first;  // the step is DONE, sent while the server idles
        Step step;
    };
    const Case cases[] = {
        {"a plain command", false, [](imap::Client& c) { return c.noop({}); }},
        {"pipelined STATUS", false,
         [](imap::Client& c) {
             auto r = c.statuses({"INBOX", "Sent"});
             return r ? host::ok_status() : host::Status(host::Error{r.error()});
         }},
        {"pipelined UID FETCH", false,
         [](imap::Client& c) {
             return c.uid_fetch_pipelined(
                 {"1:2", "3"}, "(UID FLAGS)", {}, [](size_t) { return host::ok_status(); }, 1024);
         }},
        {"IDLE", false, [](imap::Client& c) { return c.idle_start({}); }},
        {"DONE", true, [](imap::Client& c) { return c.idle_done({}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cut = std::make_shared<std::atomic<bool>>(false);
        imap::ConnectOptions options;
        options.host = "localhost";
        options.port = peers::scripted_port("IDLER");
        options.tls = peers::imap_options().tls;
        options.timeout_ms = 30000;
        options.interrupt = [cut] { return cut->load(); };
        auto client = imap::Client::connect(options);
        ASSERT_TRUE(client.ok()) << client.error().toStdString();
        imap::Client& session = *client.value();
        ASSERT_TRUE(session.login("alice", "secret").ok());
        ASSERT_TRUE(session.select("INBOX").ok());
        if (c.idling_first) {
            ASSERT_TRUE(session.idle_start({}).ok());
        }
        cut->store(true);
        EXPECT_FALSE(c.step(session).ok());
        EXPECT_FALSE(session.connected());
    }
}
