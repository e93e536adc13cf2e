// The account's server folders without a role, through the live engine:
// their listing with paths, roles and the server's counts, fetching one from
// the cache and then the server, moving into one and back, searching one, and
// refusals of folders the listing does not name. Against Dovecot (folders1..4,
// each test its own account; "." separates levels there), the provider-style
// Dovecot ("/" and a [Gmail] level), and scripted servers without LIST-STATUS
// or MOVE. What the server holds is read back with Python's imaplib.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <chrono>
#include <functional>
#include <set>

#include "backend_events.h"
#include "engine/live/live_backend.h"
#include "engine/live/sent_copy.h"
#include "other_client.h"
#include "peers.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace mail;
using namespace mail::testing;

namespace {

LiveBackendOptions options() {
    LiveBackendOptions o = default_live_options();
    o.tls = peers::trusted();
    o.imap_timeout_ms = 30000;
    o.watch_new_mail = false;
    return o;
}

QString failure(const std::vector<EngineEvent>& events) {
    const EngineEvent::Failed* failed = first_failure(events);
    return failed ? failed->message : QString();
}

std::vector<ServerMailbox> listing_of(LiveBackend& backend, const StoredConfig& c) {
    const auto events = run(backend, connect_command(c));
    EXPECT_EQ(failure(events), "");
    const auto listed = all_of<EngineEvent::FoldersListed>(events);
    EXPECT_EQ(listed.size(), 1u);
    return listed.empty() ? std::vector<ServerMailbox>{} : listed[0].mailboxes;
}

const ServerMailbox& named(const std::vector<ServerMailbox>& mailboxes, const QByteArray& name) {
    for (const ServerMailbox& m : mailboxes) {
        if (m.name == name) return m;
    }
    ADD_FAILURE() << "no mailbox " << name.toStdString();
    static const ServerMailbox none;
    return none;
}

// What imaplib reads in the mailbox: the Message-IDs, without brackets.
std::set<QString> held_in(const StoredConfig& c, const QString& mailbox) {
    std::set<QString> out;
    for (const QJsonValue& m : other_client::read(c.imap_port, c.username, mailbox)) {
        QString id = m["message_id"].toString();
        out.insert(id.mid(1, id.size() - 2));
    }
    return out;
}

// imaplib's LIST: the names as sent, in the server's order.
std::vector<QByteArray> listed_names(const StoredConfig& c) {
    std::vector<QByteArray> out;
    const auto printed = other_client::run(c.imap_port, c.username, {"list"}).value_or("[]");
    for (const QJsonValue& row : QJsonDocument::fromJson(printed).array())
        out.push_back(row.toArray().at(2).toString().toUtf8());
    return out;
}

std::pair<std::int64_t, std::int64_t> imaplib_status(const StoredConfig& c,
                                                     const QByteArray& name) {
    const auto printed =
        other_client::run(c.imap_port, c.username, {"status", QString::fromUtf8(name)});
    const QJsonObject counts = QJsonDocument::fromJson(printed.value_or("{}")).object();
    return {counts["messages"].toInteger(-1), counts["unseen"].toInteger(-1)};
}

quint16 provider_port() {
    return peers::env("MAIL_TEST_PROVIDER_IMAP_PORT").toUShort();
}

// A port nothing listens on: the server is down.
quint16 dead_port() {
    QProcess p;
    p.start("/usr/bin/python3", {QString(MAIL_SOURCE_DIR) + "/tests/peers/lib/free_port.py"});
    p.waitForFinished(30000);
    return p.readAllStandardOutput().trimmed().toUShort();
}

StoredConfig scripted(const char* mode) {
    StoredConfig c = peers::account("scripted", peers::scripted_port(mode));
    c.email = QString("folders-%1@example.org").arg(mode).toLower();
    return c;
}

// The steps in this order in the scripted server's log.
void expect_in_order(const QByteArray& log, const std::vector<QByteArray>& steps) {
    qsizetype at = 0;
    for (const QByteArray& step : steps) {
        at = log.indexOf(step, at);
        ASSERT_GE(at, 0) << step.toStdString() << " in\n" << log.toStdString();
        at += step.size();
    }
}

using Counts = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;

Counts counts_of(const ServerMailbox& m) {
    return {m.total, m.unread};
}

// What folders1's listing must say, wherever it is asked.
void expect_listing_of_folders1(const StoredConfig& c) {
    // Read first: Dovecot makes its role mailboxes during the first listing,
    // which then names them in another order.
    const std::vector<QByteArray> on_server = listed_names(c);
    LiveBackend backend(options());
    const std::vector<ServerMailbox> mailboxes = listing_of(backend, c);
    std::vector<QByteArray> names;
    for (const ServerMailbox& m : mailboxes)
        names.push_back(m.name);
    EXPECT_EQ(names, on_server) << "every mailbox, in the server's order";

    const struct {
        QByteArray name;
        QStringList path;
        std::optional<FolderRole> role;
        bool selectable;
        Counts counts;
    } kExpected[] = {
        {"INBOX", {"INBOX"}, FolderRole::Inbox, true, {4, 2}},
        {"Sent", {"Sent"}, FolderRole::Sent, true, {0, 0}},
        {"Trash", {"Trash"}, FolderRole::Trash, true, {0, 0}},
        {"Projects", {"Projects"}, std::nullopt, true, {5, 2}},
        {"Projects.2026", {"Projects", "2026"}, std::nullopt, true, {2, 1}},
        {"Receipts", {"Receipts"}, std::nullopt, true, {0, 0}},
        {"Old", {"Old"}, std::nullopt, false, {}},
        {"Old.2019", {"Old", "2019"}, std::nullopt, true, {1, 0}},
        {"R&AOk-sum&AOk-s", {QString::fromUtf8("Résumés")}, std::nullopt, true, {0, 0}},
    };
    for (const auto& k : kExpected) {
        SCOPED_TRACE(k.name.toStdString());
        const ServerMailbox& m = named(mailboxes, k.name);
        EXPECT_EQ(m.path, k.path);
        EXPECT_EQ(m.role, k.role);
        EXPECT_EQ(m.selectable, k.selectable);
        EXPECT_EQ(counts_of(m), k.counts);
    }
    // Every count is the server's own, as a second client reads it.
    for (const ServerMailbox& m : mailboxes) {
        if (!m.selectable) continue;
        SCOPED_TRACE(m.name.toStdString());
        const auto [messages, unseen] = imaplib_status(c, m.name);
        EXPECT_EQ(counts_of(m), Counts(messages, unseen));
    }
}

}  // namespace

// Dovecot offers LIST-STATUS; its second instance hides it, so there every
// mailbox is asked STATUS.
TEST(ServerFolders, TheListingGivesEveryFolderItsPathRoleAndTheServersCounts) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("folders1");
    for (const quint16 port : {c.imap_port, peers::env("MAIL_TEST_PLAIN_IMAP_PORT").toUShort()}) {
        SCOPED_TRACE(port == c.imap_port ? "LIST-STATUS" : "STATUS");
        StoredConfig at = c;
        at.imap_port = port;
        expect_listing_of_folders1(at);
    }
    // mailctl sync takes a folder without a role by its name.
    QProcess sync;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MAIL_PASSWORD", c.password);
    env.remove("MAIL_ACCESS_TOKEN");
    sync.setProcessEnvironment(env);
    sync.start(QString(MAIL_BINARY_DIR) + "/mailctl",
               {"sync", "--email", c.email, "--user", c.username, "--imap-host", c.imap_host,
                "--imap-port", QString::number(c.imap_port), "--ca-file",
                peers::env("MAIL_TEST_CA_FILE"), "--folder", "Projects.2026"});
    ASSERT_TRUE(sync.waitForFinished(120000));
    const QByteArray printed = sync.readAllStandardOutput();
    EXPECT_EQ(sync.exitCode(), 0) << printed.toStdString();
    const QJsonObject summary =
        QJsonDocument::fromJson(printed.trimmed().split('\n').last()).object();
    EXPECT_EQ(summary["folders"].toObject(), (QJsonObject{{"Projects.2026", 2}}))
        << printed.toStdString();
}

TEST(ServerFolders, AProviderLayoutNestsUnderALevelThatHoldsNoMail) {
    if (!peers::have_dovecot() || provider_port() == 0) GTEST_SKIP() << "no provider Dovecot";
    const StoredConfig c = peers::account("gmail", provider_port());
    LiveBackend backend(options());
    const std::vector<ServerMailbox> mailboxes = listing_of(backend, c);
    const ServerMailbox& sent = named(mailboxes, "[Gmail]/Sent Mail");
    EXPECT_EQ(sent.path, (QStringList{"[Gmail]", "Sent Mail"}));
    EXPECT_EQ(sent.role, FolderRole::Sent);
    const auto [messages, unseen] = imaplib_status(c, "[Gmail]/Sent Mail");
    EXPECT_EQ(counts_of(sent), Counts(messages, unseen));
    EXPECT_EQ(messages, 2);
    const ServerMailbox& drafts = named(mailboxes, "Entw&APw-rfe");
    EXPECT_EQ(drafts.path, QStringList{QString::fromUtf8("Entwürfe")});
    EXPECT_EQ(drafts.role, std::nullopt);
    EXPECT_EQ(counts_of(drafts), Counts(0, 0));
    const ServerMailbox& level = named(mailboxes, "[Gmail]");
    EXPECT_FALSE(level.selectable);
    EXPECT_EQ(counts_of(level), Counts());
}

TEST(ServerFolders, AFolderWithoutARoleIsFetchedFromTheCacheThenCompleteAndSearched) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("folders2");
    const std::set<QString> projects = {"project-1@example.org", "project-2@example.org",
                                        "project-3@example.org", "project-4@example.org",
                                        "project-5@example.org"};
    {
        LiveBackend backend(options());
        const auto first = run(backend, fetch_mailbox_command(c, "Projects"));
        ASSERT_EQ(failure(first), "");
        const auto answers = all_of<EngineEvent::FolderFetched>(first);
        ASSERT_EQ(answers.size(), 1u) << "nothing cached yet: the server's answer only";
        EXPECT_FALSE(answers[0].from_cache);
        EXPECT_TRUE(answers[0].complete);
        EXPECT_EQ(answers[0].folder, FolderRole::Other);
        EXPECT_EQ(answers[0].mailbox, "Projects");
        EXPECT_EQ(ids_of(answers[0].messages), projects);
        for (const MailMessage& m : answers[0].messages) {
            EXPECT_EQ(m.folder, FolderRole::Other);
            EXPECT_EQ(m.folder_name, "Projects");
            EXPECT_EQ(m.mailbox, "Projects");
            EXPECT_EQ(m.account, "folders2@example.org");
            EXPECT_GT(m.uid, 0u);
        }
        EXPECT_FALSE(with_id(answers[0].messages, "project-2@example.org").read);
        EXPECT_TRUE(with_id(answers[0].messages, "project-3@example.org").read);
    }
    // Another device files a message there; a restarted engine shows what it
    // kept at once, then the server's complete answer.
    ASSERT_TRUE(other_client::run(c.imap_port, c.username, {"append", "Projects", "Filed", "1"}));
    LiveBackend backend(options());
    const auto again =
        all_of<EngineEvent::FolderFetched>(run(backend, fetch_mailbox_command(c, "Projects")));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[0].from_cache);
    EXPECT_TRUE(again[0].complete);
    EXPECT_EQ(again[0].mailbox, "Projects");
    EXPECT_EQ(ids_of(again[0].messages), projects);
    EXPECT_EQ(with_id(again[0].messages, "project-1@example.org").folder_name, "Projects");
    EXPECT_FALSE(again[1].from_cache);
    EXPECT_EQ(again[1].messages.size(), 6u);

    // A nested folder by its name as sent; a folder that plays a role is
    // answered as that role.
    const auto nested =
        all_of<EngineEvent::FolderFetched>(run(backend, fetch_mailbox_command(c, "Projects.2026")));
    ASSERT_FALSE(nested.empty());
    EXPECT_EQ(ids_of(nested.back().messages),
              (std::set<QString>{"plan-1@example.org", "plan-2@example.org"}));
    EXPECT_EQ(nested.back().messages.front().folder_name, "Projects.2026");
    const auto sent =
        all_of<EngineEvent::FolderFetched>(run(backend, fetch_mailbox_command(c, "Sent")));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().folder, FolderRole::Sent);
    EXPECT_EQ(sent.back().mailbox, "");

    // A folder another device made since the listing was cached is listed
    // again, and that listing reaches the sidebar with its counts.
    ASSERT_TRUE(other_client::run(c.imap_port, c.username, {"create", "Later"}));
    ASSERT_TRUE(other_client::run(c.imap_port, c.username, {"append", "Later", "Late", "2"}));
    const auto later = run(backend, fetch_mailbox_command(c, "Later"));
    ASSERT_EQ(failure(later), "");
    const auto relisted = all_of<EngineEvent::FoldersListed>(later);
    ASSERT_EQ(relisted.size(), 1u);
    EXPECT_EQ(counts_of(named(relisted[0].mailboxes, "Later")), Counts(2, 2));
    const auto in_later = all_of<EngineEvent::FolderFetched>(later);
    ASSERT_EQ(in_later.size(), 1u)
        << "the cached listing did not name it: no answer from the cache";
    EXPECT_EQ(in_later[0].messages.size(), 2u);

    // Offline, the listing counts the folders the cache synchronised, and
    // no others.
    StoredConfig down = c;
    down.imap_port = dead_port();
    LiveBackend offline(options());
    const auto listed = all_of<EngineEvent::FoldersListed>(run(offline, connect_command(down)));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(counts_of(named(listed[0].mailboxes, "Projects")), Counts(6, 3));
    EXPECT_EQ(counts_of(named(listed[0].mailboxes, "Projects.2026")), Counts(2, 1));
    EXPECT_EQ(counts_of(named(listed[0].mailboxes, "Receipts")), Counts());
    EXPECT_EQ(counts_of(named(listed[0].mailboxes, "Later")), Counts(2, 2));
    EXPECT_FALSE(named(listed[0].mailboxes, "Old").selectable);

    // The search looks in that folder alone.
    EngineCommand search = search_server_command(c, FolderRole::Other, "plan");
    std::get<EngineCommand::SearchServer>(search.payload).mailbox = "Projects.2026";
    const auto searched = run(backend, std::move(search));
    ASSERT_EQ(failure(searched), "");
    const auto found = all_of<EngineEvent::SearchFound>(searched);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(ids_of(found[0].messages),
              (std::set<QString>{"plan-1@example.org", "plan-2@example.org"}));
    for (const MailMessage& m : found[0].messages) {
        EXPECT_EQ(m.folder, FolderRole::Other);
        EXPECT_EQ(m.folder_name, "Projects.2026");
    }
}

TEST(ServerFolders, AFolderTheListingDoesNotNameOrThatHoldsNoMailIsRefused) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("folders4");
    LiveBackend backend(options());
    const struct {
        QByteArray mailbox;
        QString sentence;
    } kRefused[] = {
        {"Invented", "the account has no folder \"Invented\" on the server"},
        {"Old", "\"Old\" only holds other folders; it has no messages of its own"},
    };
    for (const auto& k : kRefused) {
        SCOPED_TRACE(k.mailbox.toStdString());
        const auto events = run(backend, fetch_mailbox_command(c, k.mailbox));
        EXPECT_EQ(failure(events), k.sentence);
        EXPECT_TRUE(all_of<EngineEvent::FolderFetched>(events).empty());
    }

    const auto inbox =
        all_of<EngineEvent::FolderFetched>(run(backend, fetch_command(c, FolderRole::Inbox)));
    ASSERT_FALSE(inbox.empty());
    const MailMessage m = with_id(inbox.back().messages, "msg-1@example.org");
    const std::vector<QByteArray> before = listed_names(c);
    for (const QByteArray& into : {QByteArray("Invented"), QByteArray("Old")}) {
        const QString refused = failure(run(backend, move_to_mailbox_command(c, m, into)));
        EXPECT_TRUE(refused.contains(QString::fromUtf8(into))) << refused.toStdString();
    }
    EXPECT_EQ(listed_names(c), before) << "nothing was created";
    EXPECT_TRUE(held_in(c, "INBOX").count("msg-1@example.org"));
}

TEST(ServerFolders, AMoveIntoAFolderWithoutARoleAndBackIsWhatTheServerHolds) {
    REQUIRE_DOVECOT();
    const StoredConfig c = peers::account("folders3");
    LiveBackend backend(options());
    const auto inbox =
        all_of<EngineEvent::FolderFetched>(run(backend, fetch_command(c, FolderRole::Inbox)));
    ASSERT_FALSE(inbox.empty());
    const MailMessage m = with_id(inbox.back().messages, "msg-2@example.org");
    const auto moved = run(backend, move_to_mailbox_command(c, m, "Receipts"));
    ASSERT_EQ(failure(moved), "");
    EXPECT_EQ(held_in(c, "Receipts"), std::set<QString>{"msg-2@example.org"});
    EXPECT_FALSE(held_in(c, "INBOX").count("msg-2@example.org"));
    // The cache followed: its answer no longer lists the message in the inbox.
    const auto after =
        all_of<EngineEvent::FolderFetched>(run(backend, fetch_command(c, FolderRole::Inbox)));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_FALSE(ids_of(after[0].messages).count("msg-2@example.org"));

    const auto receipts =
        all_of<EngineEvent::FolderFetched>(run(backend, fetch_mailbox_command(c, "Receipts")));
    ASSERT_FALSE(receipts.empty());
    ASSERT_EQ(receipts.back().messages.size(), 1u);
    const MailMessage filed = receipts.back().messages.front();
    EXPECT_EQ(filed.folder, FolderRole::Other);
    EXPECT_EQ(filed.folder_name, "Receipts");
    const auto back = run(backend, move_command(c, filed, FolderRole::Inbox));
    ASSERT_EQ(failure(back), "");
    EXPECT_TRUE(held_in(c, "Receipts").empty());
    EXPECT_TRUE(held_in(c, "INBOX").count("msg-2@example.org"));

    // A message whose place on the server is not known is found by its
    // Message-ID in the folder the window files it in.
    MailMessage bare;
    bare.message_id = "project-4@example.org";
    bare.folder = FolderRole::Other;
    bare.folder_name = "Projects";
    const auto by_id = run(backend, move_to_mailbox_command(c, bare, "Projects.2026"));
    ASSERT_EQ(failure(by_id), "");
    EXPECT_TRUE(held_in(c, "Projects.2026").count("project-4@example.org"));
    EXPECT_FALSE(held_in(c, "Projects").count("project-4@example.org"));
}

// Without LIST-STATUS each selectable mailbox is asked STATUS, all at once
// (the server answers none before it has heard all four); one that fails is
// left without counts and the listing stands.
TEST(ServerFolders, AStatusRefusedForOneMailboxLeavesOnlyItWithoutCounts) {
    REQUIRE_DOVECOT();
    const StoredConfig c = scripted("STATUSFAIL");
    LiveBackend backend(options());
    const std::vector<ServerMailbox> mailboxes = listing_of(backend, c);
    ASSERT_EQ(mailboxes.size(), 5u);
    EXPECT_EQ(counts_of(named(mailboxes, "INBOX")), Counts(7, 2));
    EXPECT_EQ(named(mailboxes, "INBOX").role, FolderRole::Inbox);
    EXPECT_EQ(counts_of(named(mailboxes, "Receipts")), Counts(3, 0));
    const ServerMailbox& nested = named(mailboxes, "Projects/2026");
    EXPECT_EQ(nested.path, (QStringList{"Projects", "2026"}));
    EXPECT_EQ(counts_of(nested), Counts(4, 4));
    EXPECT_FALSE(named(mailboxes, "Projects").selectable);
    EXPECT_EQ(counts_of(named(mailboxes, "Projects")), Counts());
    EXPECT_TRUE(named(mailboxes, "Broken").selectable);
    EXPECT_EQ(counts_of(named(mailboxes, "Broken")), Counts());
    const QByteArray log = peers::scripted_log("statusfail");
    EXPECT_FALSE(log.contains("RETURN")) << "the server offers no LIST-STATUS";
    EXPECT_TRUE(log.contains("STATUS \"Broken\" (MESSAGES UNSEEN)"));
    EXPECT_FALSE(log.contains("STATUS \"Projects\" ")) << "a level without mail is not asked";
}

// Without MOVE a move is a copy, the original marked deleted and expunged by
// its UID alone; a folder the listing does not name is never created.
TEST(ServerFolders, WithoutMoveAMoveIsACopyAndAnExpungeOfThatUid) {
    REQUIRE_DOVECOT();
    const StoredConfig c = scripted("NOMOVE");
    LiveBackend backend(options());
    MailMessage m;
    m.message_id = "1@x";
    m.folder = FolderRole::Inbox;
    const auto moved = run(backend, move_to_mailbox_command(c, m, "Receipts"));
    EXPECT_EQ(failure(moved), "");
    const auto refused = run(backend, move_to_mailbox_command(c, m, "Elsewhere"));
    EXPECT_EQ(failure(refused), "the account has no folder \"Elsewhere\" on the server");
    const QByteArray log = peers::scripted_log("nomove");
    expect_in_order(
        log, {"UID COPY 5 \"Receipts\"", "UID STORE 5 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE 5"});
    EXPECT_FALSE(log.contains("UID MOVE"));
    EXPECT_FALSE(log.contains("CREATE"));
    EXPECT_FALSE(log.contains("Elsewhere\"\r\n")) << log.toStdString();
}

// The kept command connection never lists, whatever needs a listing (a move
// with no listing cached, a Trash made on first use and listed again, a search
// of a role folder, a sent copy looking for Sent): the scripted server refuses
// anything a connection sends after its LIST but STATUS and LOGOUT, and notes
// it. Each case is an account of its own, so its cache holds no listing yet.
TEST(ServerFolders, TheKeptConnectionNeverListsWhateverNeedsAListing) {
    REQUIRE_DOVECOT();
    MailMessage m;
    m.message_id = "1@x";
    m.folder = FolderRole::Inbox;
    struct Case {
        const char* name;
        std::function<EngineCommand(const StoredConfig&)> command;
    };
    const Case cases[] = {
        {"move-into-folder",
         [&](const StoredConfig& c) { return move_to_mailbox_command(c, m, "Receipts"); }},
        {"move-to-a-new-trash",
         [&](const StoredConfig& c) { return move_command(c, m, FolderRole::Trash); }},
        {"search-sent",
         [](const StoredConfig& c) { return search_server_command(c, FolderRole::Sent, "x"); }},
    };
    const StoredConfig base = scripted("LISTAPART");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredConfig account = base;
        account.email = QString("apart-%1@example.org").arg(c.name);
        LiveBackend backend(options());
        EXPECT_EQ(failure(run(backend, c.command(account))), "");
        EXPECT_EQ(backend.session_of(account).sign_ins(), 1);
        EXPECT_GE(backend.session_of(account).listing_sign_ins(), 1);
    }
    {
        SCOPED_TRACE("sent-copy");
        StoredConfig account = base;
        account.email = "apart-sent@example.org";
        AccountSession session(account_key(account.email), peers::imap_options());
        auto cache = session.cache();
        ASSERT_TRUE(cache.ok()) << cache.error().toStdString();
        ASSERT_TRUE(cache.value()
                        ->add_pending_append({0, "Subject: s\r\n\r\nx\r\n", "\\Seen",
                                              QDateTime::currentSecsSinceEpoch(), 0, "", ""})
                        .ok());
        SentFiling filing(std::chrono::milliseconds(0));
        filing.retry(session, account, PasswordCredentials{account.username, account.password});
        EXPECT_TRUE(cache.value()->pending_appends().value().empty()) << "the copy was filed";
        EXPECT_EQ(session.sign_ins(), 1);
    }
    const QByteArray log = peers::scripted_log("listapart");
    EXPECT_TRUE(log.contains("APPEND \"Sent\""));
    EXPECT_FALSE(log.contains("SENT AFTER LIST")) << log.toStdString();
}

// On a server without MOVE, a move whose copy was made but whose original
// could not be removed (the connection dropped, then the server refused) fails
// saying the message is in both folders, and the tries after it remove the
// original without copying the message again: one copy however often it is
// tried. The cache notes the copy until the original is gone.
TEST(ServerFolders, AMoveLeftHalfDoneIsFinishedWithoutASecondCopy) {
    REQUIRE_DOVECOT();
    const StoredConfig c = scripted("COPYHALF");
    LiveBackend backend(options());
    MailMessage m;
    m.message_id = "1@x";
    m.folder = FolderRole::Inbox;
    const QString dropped = failure(run(backend, move_to_mailbox_command(c, m, "Receipts")));
    EXPECT_TRUE(
        dropped.startsWith("the message was copied into \"Receipts\" but the server did "
                           "not remove it from \"INBOX\", so it is in both for now; the "
                           "next try removes it there without copying it again ("))
        << dropped.toStdString();
    const QString refused = failure(run(backend, move_to_mailbox_command(c, m, "Receipts")));
    EXPECT_TRUE(refused.contains("so it is in both for now")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("cannot change flags now")) << refused.toStdString();
    auto cache = backend.session_of(c).cache();
    ASSERT_TRUE(cache.ok());
    const auto noted = cache.value()->unfinished_move("INBOX", 7, 5);
    ASSERT_TRUE(noted.ok() && noted.value());
    EXPECT_EQ(noted.value()->destination, "Receipts");
    EXPECT_EQ(noted.value()->copy_uid, 41u);

    EXPECT_EQ(failure(run(backend, move_to_mailbox_command(c, m, "Receipts"))), "");
    EXPECT_FALSE(cache.value()->unfinished_move("INBOX", 7, 5).value()) << "finished";
    const QByteArray log = peers::scripted_log("copyhalf");
    EXPECT_EQ(log.count("UID COPY"), 1) << log.toStdString();
    EXPECT_EQ(log.count("UID STORE 5 +FLAGS.SILENT (\\Deleted)"), 3);
    EXPECT_EQ(log.count("UID EXPUNGE 5"), 1);
    EXPECT_TRUE(log.contains("UID FETCH 41 ")) << "the copy was looked for before it was trusted";
}

// Without MOVE and without UIDPLUS the original could only go with a plain
// EXPUNGE, which removes whatever else is marked deleted: nothing is copied,
// so no try leaves a second copy behind.
TEST(ServerFolders, WithoutMoveOrUidplusNothingIsCopied) {
    REQUIRE_DOVECOT();
    const StoredConfig c = scripted("NOUIDPLUS");
    LiveBackend backend(options());
    MailMessage m;
    m.message_id = "1@x";
    m.folder = FolderRole::Inbox;
    EXPECT_EQ(failure(run(backend, move_to_mailbox_command(c, m, "Receipts"))),
              "the server can move a message only by copying it and removing the original, and "
              "it cannot remove one message alone (it lacks UIDPLUS), so nothing was moved");
    const QByteArray log = peers::scripted_log("nouidplus");
    EXPECT_FALSE(log.contains("UID COPY"));
    EXPECT_FALSE(log.contains("EXPUNGE"));
}
