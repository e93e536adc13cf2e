// SearchServer: the cache first, then the server's SEARCH, against Dovecot and
// a scripted server that records how the words were sent.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "cache/mail_cache.h"
#include "engine/live/live_backend.h"
#include "engine/live/live_backend_search.h"
#include "peers.h"

using namespace mail;

namespace {

Credentials password_for(const StoredConfig& c) {
    return PasswordCredentials{c.username, c.password};
}

// Every test gets a cache folder of its own.
class ServerSearch : public ::testing::Test {
  protected:
    void SetUp() override { qputenv("XDG_DATA_HOME", dir_.path().toUtf8()); }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    // Each on an account session of its own, as a restarted engine would.
    host::Result<std::vector<MailMessage>> search(const StoredConfig& account, const QString& query,
                                                  FolderRole folder = FolderRole::Inbox) {
        AccountSession session(account_key(account.email), peers::imap_options());
        return search_on_server(session, account, password_for(account),
                                EngineCommand::SearchServer{folder, query, {}});
    }
    QTemporaryDir dir_;
};

QStringList subjects(const std::vector<MailMessage>& messages) {
    QStringList out;
    for (const MailMessage& m : messages)
        out << m.subject;
    return out;
}

}  // namespace

// The cache holds nothing of the account: the server alone finds the message
// by a word only its body holds, and its headers arrive without the body.
TEST_F(ServerSearch, FindsABodyWordTheCacheDoesNotHold) {
    REQUIRE_DOVECOT();
    const StoredConfig account = peers::account("search1");
    auto found = search(account, "QuokkaZanzibar");
    ASSERT_TRUE(found.ok()) << found.error().toStdString();
    ASSERT_EQ(subjects(found.value()), QStringList{"Travel plans"});
    const MailMessage& m = found.value().front();
    EXPECT_EQ(m.account, "search1@example.org");
    EXPECT_EQ(m.mailbox, "INBOX");
    EXPECT_GT(m.uid, 0u);
    EXPECT_GT(m.uid_validity, 0u);
    EXPECT_FALSE(m.body_loaded);
    EXPECT_EQ(m.id, account_message_id(m.account, m.message_id, m.mailbox, m.uid_validity, m.uid));
    EXPECT_EQ(m.message_id, QString("search-1@example.org"));
    EXPECT_EQ(m.from.email, "sender1@example.org");
    EXPECT_TRUE(m.read);
}

// Non-ASCII words go out as UTF-8 literals; the server compares them with
// the decoded subject, whatever their case.
TEST_F(ServerSearch, FindsANonAsciiSubjectWord) {
    REQUIRE_DOVECOT();
    const StoredConfig account = peers::account("search1");
    auto found = search(account, "köln grüße");
    ASSERT_TRUE(found.ok()) << found.error().toStdString();
    EXPECT_EQ(subjects(found.value()), QStringList{"Grüße aus Köln"});
    auto none = search(account, "köln quokkazanzibar");  // every word must match
    ASSERT_TRUE(none.ok()) << none.error().toStdString();
    EXPECT_TRUE(none.value().empty());
}

// A message the cache holds whole comes from the cache, body and all.
TEST_F(ServerSearch, CachedBodiesAnswerFromTheCache) {
    REQUIRE_DOVECOT();
    const StoredConfig account = peers::account("search1");
    auto first = search(account, "quokkazanzibar");
    ASSERT_TRUE(first.ok() && first.value().size() == 1u);
    const MailMessage server = first.value().front();
    auto opened = cache::MailCache::open_for_account(account_key(account.email));
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    cache::MailCache& cache = *opened.value();
    ASSERT_TRUE(cache.store_folders({{"INBOX", "Inbox", "/", "", "inbox"}}).ok());
    cache::CachedHeader header;
    header.uid = server.uid;
    header.subject = "Travel plans";
    header.from = "Sender 1 <sender1@example.org>";
    header.message_id = "search-1@example.org";
    header.seen = true;
    ASSERT_TRUE(cache
                    .upsert_headers("INBOX", {header},
                                    cache::MailboxState{server.uid_validity, server.uid + 1, 0})
                    .ok());
    const QByteArray raw =
        "From: Sender 1 <sender1@example.org>\r\nSubject: Travel plans\r\n"
        "Message-ID: <search-1@example.org>\r\n\r\nWe saw a quokkazanzibar, kept here.\r\n";
    ASSERT_TRUE(cache.store_body("INBOX", server.uid, raw, "We saw a quokkazanzibar").ok());

    auto again = search(account, "quokkazanzibar");
    ASSERT_TRUE(again.ok()) << again.error().toStdString();
    ASSERT_EQ(again.value().size(), 1u);
    const MailMessage& m = again.value().front();
    EXPECT_TRUE(m.body_loaded);
    EXPECT_TRUE(m.body.contains("kept here"));
    EXPECT_EQ(m.id, server.id);  // the same message, however it was found
}

// Whatever is typed, each word is one IMAP string: quotes and backslashes
// escaped, line breaks never sent, non-ASCII and look-alike literals framed
// as literals the server asked for.
TEST_F(ServerSearch, TypedWordsCannotBreakTheCommand) {
    REQUIRE_DOVECOT();
    const StoredConfig account = peers::account("alice", peers::scripted_port("SEARCHLOG"));
    auto found = search(account, "a\"b\\c {5}\r\nA9 LOGOUT\r\né");
    ASSERT_TRUE(found.ok()) << found.error().toStdString();
    EXPECT_EQ(subjects(found.value()), (QStringList{"Found 8", "Found 4"}));
    const QByteArray log = peers::scripted_log("searchlog");
    const qsizetype at = log.indexOf("UID SEARCH");
    ASSERT_GE(at, 0);
    const QByteArray sent = log.mid(at, log.indexOf("UID FETCH") - at);
    EXPECT_TRUE(
        sent.startsWith("UID SEARCH CHARSET UTF-8 TEXT \"a\\\"b\\\\c\" TEXT \"{5}\" "
                        "TEXT \"a9\" TEXT \"logout\" TEXT {2}\r\n"))
        << sent.toStdString();
    EXPECT_TRUE(sent.contains("{2}\r\n\xc3\xa9\r\n"));
    EXPECT_EQ(sent.count("\r\n"), 2);  // the command line and the literal's end, nothing else
    // Only the hits were fetched, headers only, never marking them read.
    EXPECT_TRUE(log.contains("UID FETCH 8,4 (UID FLAGS INTERNALDATE BODY.PEEK[HEADER])"));
    EXPECT_FALSE(log.contains("\nA9 LOGOUT"));
}

// A server that refuses CHARSET UTF-8 is asked again without it for ASCII
// words; non-ASCII words cannot be carried there, so that fails with its reason.
TEST_F(ServerSearch, AServerWithoutUtf8SearchIsAskedInItsOwnCharset) {
    REQUIRE_DOVECOT();
    const StoredConfig account = peers::account("alice", peers::scripted_port("BADCHARSET"));
    auto found = search(account, "report");
    ASSERT_TRUE(found.ok()) << found.error().toStdString();
    EXPECT_EQ(subjects(found.value()), QStringList{"Found 4"});
    EXPECT_TRUE(peers::scripted_log("badcharset").contains("UID SEARCH TEXT \"report\"\r\n"));
    auto refused = search(account, "köln");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains("BADCHARSET")) << refused.error().toStdString();
}

TEST(ServerSearchCommand, WordsAreBoundedAndStarredAddsFlagged) {
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QString("w%1").arg(i);
    auto command = text_search_command(many.join(' '), FolderRole::Starred);
    ASSERT_TRUE(command.ok());
    const QByteArray line = command.value().parts.front();
    EXPECT_TRUE(line.startsWith("UID SEARCH CHARSET UTF-8 FLAGGED TEXT \"w0\""));
    EXPECT_EQ(line.count("TEXT"), kMaxServerSearchWords);
    EXPECT_FALSE(text_search_command("  \r\n ", FolderRole::Inbox).ok());
}
