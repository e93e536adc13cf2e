// The live backend against the Dovecot peer and the scripted servers.
#include <gtest/gtest.h>

#include <QFile>
#include <set>

#include "engine/engine.h"
#include "engine/live/live_backend.h"
#include "engine/live/live_backend_mutations.h"
#include "peers.h"
#include "protocol/imap/client.h"

using namespace mail;

namespace {

// Builds the credentials from the same stored account that the call under test gets, so a test
// changes user or port in one place, the peers::account call.
Credentials password_for(const StoredConfig& c) {
    return PasswordCredentials{c.username, c.password};
}

// A second, independent look at a mailbox: UID -> (flags, subject line).
struct Seen {
    // The subject is the whole trimmed header line, name included, such as "Subject: Message 3",
    // and not the bare text. Comparisons with a decoded subject have to add the prefix first.
    imap::MessageFlags flags;
    QByteArray subject;
};
// Opens a session of its own for each call, so the answer comes from the server and not from the
// engine's cache or from state left by the code under test. The map is ordered by UID, which lets
// a caller walk it backwards to meet the newest messages first.
std::map<quint32, Seen> look(const QString& user, const QString& mailbox) {
    const StoredConfig c = peers::account(user);
    auto client = imap_session(c, password_for(c), peers::imap_options());
    EXPECT_TRUE(client.ok()) << client.error().toStdString();
    std::map<quint32, Seen> out;
    // A failed sign-in has already failed the test through the expectation above. The empty map
    // only keeps the client from being used, so an empty result alone does not prove an empty
    // mailbox.
    if (!client.ok()) return out;
    EXPECT_TRUE(client.value()->select(mailbox).ok());
    // The range starts at UID 1 and so covers the whole mailbox. PEEK matters: a plain BODY fetch
    // would set \Seen and change the very flags the tests want to read.
    auto fetched = client.value()->uid_fetch(imap::UidSet::from(1),
                                             "(UID FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])");
    EXPECT_TRUE(fetched.ok());
    for (const auto& f : fetched.value())
        out[f.uid] = {f.flags, f.body.value_or("").trimmed()};
    client.value()->logout();
    return out;
}

// Only the Message-ID and the folder are filled in, which is enough for the move and purge calls
// to find their message. Read and starred keep their defaults, so a flag test must set both
// itself.
MailMessage message_with_id(const QString& id, FolderRole folder) {
    MailMessage m;
    m.message_id = id;
    m.folder = folder;
    return m;
}

}  // namespace

TEST(LiveImap, SignsInWithPasswordAndTokensAndRefusesBadOnes) {
    REQUIRE_DOVECOT();
    const StoredConfig alice = peers::account("alice");
    // Token lifetimes are counted from the current time: 600 seconds ahead is still valid, 600
    // seconds back has expired.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(list_mailboxes(alice, password_for(alice), peers::imap_options()).ok());
    auto oauth = list_mailboxes(alice, OAuthCredentials{"alice", peers::jwt("alice", now + 600)},
                                peers::imap_options());
    ASSERT_TRUE(oauth.ok()) << oauth.error().toStdString();
    const QStringList expected = {"Archive", "Drafts", "INBOX", "Junk", "Sent", "Trash"};
    QStringList names = oauth.value();
    // Sorting makes the comparison independent of the order in which the server lists its folders.
    names.sort();
    EXPECT_EQ(names, expected);
    // Each entry differs from an accepted login in one respect: the password, the expiry time, or
    // one extra character at the end of an otherwise valid token.
    const std::vector<Credentials> refused = {
        PasswordCredentials{"alice", "wrong"},
        OAuthCredentials{"alice", peers::jwt("alice", now - 600)},  // expired
        OAuthCredentials{"alice", peers::jwt("alice", now + 600) + "x"},
    };
    for (const Credentials& c : refused) {
        auto r = list_mailboxes(alice, c, peers::imap_options());
        ASSERT_FALSE(r.ok());
        // The three refusals must read the same to the user, whichever kind of credential was
        // turned down.
        EXPECT_EQ(r.error(), "authentication failed — check the username and password");
    }
}

TEST(LiveImap, FetchesEmptySmallLargeAndStarredFolders) {
    REQUIRE_DOVECOT();
    const StoredConfig bob = peers::account("bob"), alice = peers::account("alice"),
                       big = peers::account("big");
    // An empty folder is a success with no messages, not an error.
    auto empty = fetch_folder(bob, password_for(bob), FolderRole::Inbox, peers::imap_options());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());

    auto small = fetch_folder(alice, password_for(alice), FolderRole::Inbox, peers::imap_options());
    ASSERT_TRUE(small.ok()) << small.error().toStdString();
    ASSERT_EQ(small.value().size(), 3u);
    // In the order the server answered (Dovecot: ascending UIDs).
    EXPECT_EQ(small.value()[2].subject, "Message 3");
    // Message 3 is read, while message 2 is unread but starred, so a mix-up of the two flags would
    // show here.
    EXPECT_TRUE(small.value()[2].read);
    EXPECT_FALSE(small.value()[1].read);
    EXPECT_TRUE(small.value()[1].starred);
    // The fetched Message-ID comes without angle brackets, although the mutation tests below pass
    // theirs with them.
    EXPECT_EQ(small.value()[0].message_id.value_or(""), "msg-1@example.org");

    auto large = fetch_folder(big, password_for(big), FolderRole::Inbox, peers::imap_options());
    ASSERT_TRUE(large.ok()) << large.error().toStdString();
    ASSERT_EQ(large.value().size(), 50u);
    // The expected set is built from an independent look at the server: the walk starts at the
    // highest UID and stops at 50 distinct subjects, so it relies on the mailbox holding that
    // many. Both sides are sets, so this checks which messages came back and not their order.
    const auto server = look("big", "INBOX");
    std::set<QByteArray> newest, fetched;
    for (auto it = server.rbegin(); newest.size() < 50; ++it)
        newest.insert(it->second.subject);
    for (const MailMessage& m : large.value())
        fetched.insert("Subject: " + m.subject.toUtf8());
    EXPECT_EQ(fetched, newest);

    // Starred is a view and not a mailbox in the listing above. The limit of 50 applies to the
    // flagged messages themselves: 71 match and 50 return. Filtering the newest 50 of the inbox
    // would give fewer unless all of those were flagged.
    auto starred = fetch_folder(big, password_for(big), FolderRole::Starred, peers::imap_options());
    ASSERT_TRUE(starred.ok());
    ASSERT_EQ(starred.value().size(), 50u);  // 71 of 500 are flagged
    for (const MailMessage& m : starred.value()) {
        EXPECT_TRUE(m.starred);
        // The messages carry the role that was asked for, not that of the mailbox they are stored
        // in.
        EXPECT_EQ(m.folder, FolderRole::Starred);
    }
    // BODY.PEEK leaves unread messages unread.
    EXPECT_FALSE(look("alice", "INBOX").at(2).flags.seen);
}

TEST(LiveImap, FlagPushesAreSeenByAnotherClient) {
    REQUIRE_DOVECOT();
    // This test changes flags on the server, so it works on an account that the reading tests do
    // not use.
    const StoredConfig c = peers::account("mut1");
    MailMessage m = message_with_id("<msg-2@example.org>", FolderRole::Inbox);
    m.read = true;
    m.starred = false;
    ASSERT_TRUE(push_flags(c, password_for(c), m, peers::imap_options()).ok());
    auto seen = look("mut1", "INBOX").at(2).flags;
    EXPECT_TRUE(seen.seen);
    EXPECT_FALSE(seen.flagged);
    // Both flags now flip, so this push has to remove \Seen as well as add \Flagged. A push that
    // only added flags would pass the first half of the test and fail here.
    m.read = false;
    m.starred = true;
    m.folder = FolderRole::Starred;  // looked for in INBOX
    ASSERT_TRUE(push_flags(c, password_for(c), m, peers::imap_options()).ok());
    seen = look("mut1", "INBOX").at(2).flags;
    EXPECT_FALSE(seen.seen);
    EXPECT_TRUE(seen.flagged);

    // An unknown Message-ID has to be reported as an error; a push that changed nothing must not
    // pass for a success.
    auto missing = push_flags(c, password_for(c), message_with_id("<nope@x>", FolderRole::Inbox),
                              peers::imap_options());
    EXPECT_EQ(missing.error(), "message not found on the server");
    // A default message has no Message-ID at all. That gets its own sentence, distinct from a
    // search that found nothing.
    auto no_id = push_flags(c, password_for(c), MailMessage{}, peers::imap_options());
    EXPECT_EQ(no_id.error(), "message has no Message-ID to locate it on the server");
    // A hostile id is searched for as text, not run as a command.
    auto hostile =
        push_flags(c, password_for(c), message_with_id("<x>\r\nA1 DELETE INBOX", FolderRole::Inbox),
                   peers::imap_options());
    EXPECT_EQ(hostile.error(), "message not found on the server");
    // All five messages are still there, so the DELETE inside the id did not take effect.
    EXPECT_EQ(look("mut1", "INBOX").size(), 5u);
}

TEST(LiveImap, MoveAndPurgeTouchExactlyOneMessage) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("mut2");
    // Someone else marked message 4 deleted without expunging: a purge must keep it.
    {
        // The second session ends with this block, so the mark is already stored on the server
        // when the move begins.
        auto other = imap_session(c, password_for(c), peers::imap_options());
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(other.value()->select("INBOX").ok());
        ASSERT_TRUE(other.value()->uid_store(4, "+FLAGS.SILENT (\\Deleted)").ok());
        other.value()->logout();
    }
    ASSERT_TRUE(move_on_server(c, password_for(c),
                               message_with_id("<msg-1@example.org>", FolderRole::Inbox),
                               FolderRole::Trash, peers::imap_options())
                    .ok());
    // Five messages less the moved one leaves four. Message 4 still counts, because \Deleted only
    // marks a message until an expunge removes it.
    EXPECT_EQ(look("mut2", "INBOX").size(), 4u);
    ASSERT_EQ(look("mut2", "Trash").size(), 1u);
    // The Message-ID survives the move, so the same id finds the message again once the folder is
    // given as Trash.
    auto purged = purge_on_server(c, password_for(c),
                                  message_with_id("<msg-1@example.org>", FolderRole::Trash),
                                  peers::imap_options());
    ASSERT_TRUE(purged.ok()) << purged.error().toStdString();
    EXPECT_TRUE(look("mut2", "Trash").empty());
    // A plain EXPUNGE in INBOX would have removed message 4 together with the moved one. Finding
    // UID 4 still present, and still marked, rules that out.
    const auto inbox = look("mut2", "INBOX");
    EXPECT_EQ(inbox.size(), 4u);
    EXPECT_TRUE(inbox.at(4).flags.deleted);
}

TEST(LiveImap, ServerWithoutUidExpungeKeepsEverything) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("scripted", peers::scripted_port("NOEXPUNGE"));
    auto r =
        purge_on_server(c, password_for(c), message_with_id("<x@example.org>", FolderRole::Trash),
                        peers::imap_options());
    ASSERT_FALSE(r.ok());
    // Only the start of the sentence is fixed. The rest is printed on failure but not compared.
    EXPECT_TRUE(r.error().startsWith("server cannot safely expunge this message: "))
        << r.error().toStdString();
    const QByteArray log = peers::scripted_log("noexpunge");
    // The log shows how far the purge got: it marked UID 7 and then asked for that UID alone to be
    // expunged.
    EXPECT_TRUE(log.contains("UID STORE 7 +FLAGS.SILENT (\\Deleted)"));
    EXPECT_TRUE(log.contains("UID EXPUNGE 7"));
    // A bare EXPUNGE would delete every marked message in the mailbox, including those marked by
    // other clients, so it must not serve as a fallback. The pattern ends in CRLF right after the
    // word and therefore does not match "UID EXPUNGE 7".
    EXPECT_FALSE(log.contains(" EXPUNGE\r\n"));
}

TEST(LiveImap, WrongCertificatesAreRefusedBeforeAnyCredential) {
    REQUIRE_DOVECOT();
    for (const char* mode : {"WRONGHOST", "SELFSIGNED"}) {
        const StoredConfig c = peers::account("alice", peers::scripted_port(mode));
        auto r = list_mailboxes(c, password_for(c), peers::imap_options());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "TLS/certificate error — the server's certificate wasn't trusted");
    }
    // Nothing at all was logged for either server, so the refusal came before any IMAP command,
    // and thus before a login.
    EXPECT_TRUE(peers::scripted_log("wronghost").isEmpty());
    EXPECT_TRUE(peers::scripted_log("selfsigned").isEmpty());
    // Without the extra authority even the right server is a stranger.
    const StoredConfig alice = peers::account("alice");
    auto untrusted =
        list_mailboxes(alice, password_for(alice), {host::net::client_config({}), 30000});
    EXPECT_FALSE(untrusted.ok());
}

TEST(LiveImap, SilentServerTimesOut) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("alice", peers::scripted_port("SILENT"));
    // A limit of 1000 replaces the default, so that the test does not wait long on a server that
    // never answers.
    auto r = list_mailboxes(c, password_for(c), peers::imap_options(1000));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "connection timed out — the server didn't respond");
}

// Through the worker: a connection dying mid-fetch is one Failed event, and the
// worker goes on serving the next command.
TEST(LiveImap, WorkerSurvivesAServerDyingMidFetch) {
    REQUIRE_DOVECOT();
    LiveBackendOptions options = default_live_options();
    // The worker's backend needs the test authority as well, or the healthy account would fail on
    // its certificate too.
    options.tls = peers::trusted();
    EngineHandle engine = spawn_worker(std::make_unique<LiveBackend>(options));
    StoredConfig dying = peers::account("alice", peers::scripted_port("DIES"));
    // An account of its own: the scripted server's empty folder list must not
    // replace the listing in the cache of the real alice, which other tests use.
    dying.email = "alice-dies@example.org";
    // All three commands are queued before any event is read. The checks below rely on the worker
    // answering them one after the other, in this order.
    ASSERT_TRUE(engine.send(fetch_command(dying, FolderRole::Inbox)));
    ASSERT_TRUE(engine.send(fetch_command(peers::account("alice"), FolderRole::Inbox)));
    ASSERT_TRUE(engine.send(connect_command(peers::account("alice"))));
    // The cache's first answers are left out: other tests may have filled
    // alice's cache by now, or not.
    std::vector<EngineEvent> events;
    // Seven events are expected: two for the failed fetch, two for the good one and three for the
    // connect. The seventh is waited for but not examined.
    while (events.size() < 7) {
        auto e = engine.wait_event();
        ASSERT_TRUE(e);
        const auto* f = e->get<EngineEvent::FolderFetched>();
        // Skipped answers do not count towards the seven, so the positions checked below stay the
        // same whether the cache was warm or cold.
        if (f && f->from_cache) continue;
        events.push_back(*e);
    }
    // get returns null for an event of another kind, so the pointer is asserted before it is used.
    const auto* failed = events[0].get<EngineEvent::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->operation, "fetch");
    // A failed command is still closed by Finished, which separates its events from those of the
    // next command.
    EXPECT_TRUE(events[1].get<EngineEvent::Finished>());
    const auto* fetched = events[2].get<EngineEvent::FolderFetched>();
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->messages.size(), 3u);
    EXPECT_TRUE(events[3].get<EngineEvent::Finished>());
    EXPECT_TRUE(events[4].get<EngineEvent::Connected>());
    ASSERT_TRUE(events[5].get<EngineEvent::FoldersListed>());
    // Six is the number of folders in the listing test above, which shows that the dying server's
    // answer did not end up under this account.
    EXPECT_EQ(events[5].get<EngineEvent::FoldersListed>()->folders.size(), 6);
}
