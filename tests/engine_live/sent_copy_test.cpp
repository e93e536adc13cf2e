// The sent copy and the marks a send leaves on the server, against Dovecot and
// the SMTP peer, read back by another client with Python's strict parser.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QTcpServer>
#include <QUuid>
#include <chrono>

#include "cache/mail_cache.h"
#include "engine/engine.h"
#include "engine/live/live_backend.h"
#include "engine/live/sent_copy.h"
#include "other_client.h"
#include "peers.h"
#include "smtp_peers.h"

using namespace mail;
using namespace std::chrono_literals;

namespace {

LiveBackendOptions options() {
    LiveBackendOptions o;
    auto both = host::net::load_tls_settings(
        {peers::env("MAIL_TEST_CA_FILE"), smtp_peers::env("MAIL_TEST_SMTP_CA_FILE")});
    o.tls = both ? both.value() : host::net::TlsSettings{};
    o.imap_timeout_ms = 30000;
    o.smtp_timeout_ms = 30000;
    o.smtp_implicit_tls_port = smtp_peers::port("IMPLICIT");
    o.sent_retry_pause = 0ms;
    // No watch gets in the way: it would only idle for the length of a test.
    o.idle.first_retry = 1s;
    return o;
}

// An account whose IMAP side is the Dovecot peer at imap_port and whose mail
// goes out through the SMTP peer.
StoredConfig account(const QString& user, quint16 imap_port = 0) {
    StoredConfig c = peers::account(user, imap_port);
    c.display_name = user;
    c.smtp_host = "localhost";
    c.smtp_port = smtp_peers::port("STARTTLS");
    return c;
}

struct Answer {
    bool delivered = false;
    QStringList failures;
};

// Runs one command to its Finished and says what came back.
Answer run(EngineHandle& engine, EngineCommand command) {
    const RequestId id = command.request;
    engine.send(std::move(command));
    Answer answer;
    while (auto event = engine.wait_event()) {
        if (event->request() != id) continue;
        if (event->get<EngineEvent::Delivered>()) answer.delivered = true;
        if (auto* f = event->get<EngineEvent::Failed>()) answer.failures << f->message;
        if (event->get<EngineEvent::Finished>()) break;
    }
    return answer;
}

DraftData draft(const QString& subject) {
    DraftData d;
    d.to = "Bob <bob@example.org>";
    d.subject = subject;
    d.body = "Plans for Friday: déjà vu at eight.";
    return d;
}

QString unique(const QString& what) {
    return what + " " + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

std::optional<QJsonObject> sent_copy(quint16 port, const QString& user, const QString& subject) {
    for (const auto& m : other_client::read(port, user, "Sent")) {
        if (m.toObject()["subject"].toString() == subject) return m.toObject();
    }
    return std::nullopt;
}

quint16 dovecot_port() {
    return peers::env("MAIL_TEST_IMAP_PORT").toUShort();
}

// Every answer of one command, handled on this thread.
std::vector<EngineEvent> handled(LiveBackend& backend, EngineCommand command) {
    auto [events, received] = make_channel<EngineEvent>();
    backend.handle(std::move(command), events);
    std::vector<EngineEvent> out;
    while (auto e = received.try_receive())
        out.push_back(std::move(*e));
    return out;
}

QStringList failures_in(const std::vector<EngineEvent>& events) {
    QStringList out;
    for (const EngineEvent& e : events)
        if (const auto* f = e.get<EngineEvent::Failed>()) out << f->message;
    return out;
}

// What the server saw: how often the user signed in.
int logins_in_dovecot_log(const QString& user) {
    QFile log(peers::env("MAIL_TEST_SCRIPTED_DIR") + "/dovecot.log");
    if (!log.open(QIODevice::ReadOnly)) return -1;
    return int(log.readAll().count(("Login: user=<" + user + ">").toUtf8()));
}

}  // namespace

#define REQUIRE_PEERS() \
    REQUIRE_DOVECOT();  \
    REQUIRE_SMTP_PEER()

// The copy is the message sent, read by a strict parser as the recipient
// reads it, filed as read; the message replied to is \Answered and the one
// forwarded $Forwarded on the server.
TEST(SentCopy, TheSentMessageIsFiledInSentAndItsOriginalsAreMarked) {
    REQUIRE_PEERS();
    EngineHandle engine = spawn_worker(std::make_unique<LiveBackend>(options()));
    const QString subject = unique("Re: Plans");
    DraftData d = draft(subject);
    d.in_reply_to = "msg-2@example.org";
    d.references = {"msg-2@example.org"};
    d.forwards = "msg-3@example.org";
    const Answer sent = run(engine, send_message_command(account("sent1"), d));
    EXPECT_TRUE(sent.delivered);
    EXPECT_TRUE(sent.failures.isEmpty()) << sent.failures.join("; ").toStdString();

    const auto copy = sent_copy(dovecot_port(), "sent1", subject);
    ASSERT_TRUE(copy) << "no copy in Sent";
    EXPECT_TRUE((*copy)["defects"].toArray().isEmpty());
    EXPECT_TRUE((*copy)["flags"].toArray().contains("\\Seen"));
    EXPECT_TRUE((*copy)["text"].toString().contains("déjà vu"));
    const auto delivered = smtp_peers::sunk_with(subject.toUtf8());
    ASSERT_TRUE(delivered);
    EXPECT_EQ((*copy)["message_id"].toString(),
              QString::fromUtf8(delivered->message)
                  .section("Message-ID: ", 1, 1, QString::SectionCaseInsensitiveSeps)
                  .section("\r\n", 0, 0));

    const QStringList replied =
        other_client::flags(dovecot_port(), "sent1", "INBOX", "<msg-2@example.org>");
    const QStringList forwarded =
        other_client::flags(dovecot_port(), "sent1", "INBOX", "<msg-3@example.org>");
    EXPECT_TRUE(replied.contains("\\Answered")) << replied.join(' ').toStdString();
    EXPECT_FALSE(replied.contains("$Forwarded"));
    EXPECT_TRUE(forwarded.contains("$Forwarded")) << forwarded.join(' ').toStdString();
    EXPECT_FALSE(forwarded.contains("\\Answered"));
}

// A server announcing X-GM-EXT-1 files the sent message itself: a copy of
// ours would show twice. The original is still marked.
TEST(SentCopy, AServerThatFilesSentMailGetsNoSecondCopy) {
    REQUIRE_PEERS();
    const quint16 gmext = peers::env("MAIL_TEST_GMEXT_IMAP_PORT").toUShort();
    ASSERT_NE(gmext, 0);
    EngineHandle engine = spawn_worker(std::make_unique<LiveBackend>(options()));
    const QString subject = unique("Re: Gmail");
    DraftData d = draft(subject);
    d.in_reply_to = "msg-4@example.org";
    const Answer sent = run(engine, send_message_command(account("sent2", gmext), d));
    EXPECT_TRUE(sent.delivered);
    EXPECT_TRUE(sent.failures.isEmpty()) << sent.failures.join("; ").toStdString();
    EXPECT_TRUE(smtp_peers::sunk_with(subject.toUtf8()));
    EXPECT_FALSE(sent_copy(dovecot_port(), "sent2", subject));
    EXPECT_TRUE(other_client::flags(dovecot_port(), "sent2", "INBOX", "<msg-4@example.org>")
                    .contains("\\Answered"));
}

// With the IMAP server out of reach the send is still delivered and reported
// so; the copy waits in the account's cache, and the account's next command,
// once the server is back, files it once and marks the message it answers.
TEST(SentCopy, AFailedAppendIsFiledLaterAndNeverFailsTheSend) {
    REQUIRE_PEERS();
    EngineHandle engine = spawn_worker(std::make_unique<LiveBackend>(options()));
    const QString subject = unique("Waiting copy");
    // A port where nothing listens any more.
    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed = probe.serverPort();
    }
    DraftData d = draft(subject);
    d.in_reply_to = "msg-5@example.org";
    const Answer sent = run(engine, send_message_command(account("sent3", closed), d));
    EXPECT_TRUE(sent.delivered);
    EXPECT_TRUE(sent.failures.isEmpty()) << sent.failures.join("; ").toStdString();
    EXPECT_FALSE(sent_copy(dovecot_port(), "sent3", subject));
    {
        auto cache = cache::MailCache::open_for_account(account_key(account("sent3").email));
        ASSERT_TRUE(cache.ok());
        auto waiting = cache.value()->pending_appends();
        ASSERT_TRUE(waiting.ok());
        ASSERT_EQ(waiting.value().size(), 1u);
        EXPECT_TRUE(waiting.value()[0].raw.contains(subject.toUtf8()));
    }

    EXPECT_TRUE(run(engine, connect_command(account("sent3"))).failures.isEmpty());
    const auto copy = sent_copy(dovecot_port(), "sent3", subject);
    ASSERT_TRUE(copy) << "the waiting copy was not filed";
    EXPECT_TRUE((*copy)["defects"].toArray().isEmpty());
    EXPECT_TRUE(other_client::flags(dovecot_port(), "sent3", "INBOX", "<msg-5@example.org>")
                    .contains("\\Answered"));
    EXPECT_TRUE(run(engine, connect_command(account("sent3"))).failures.isEmpty());
    int copies = 0;
    for (const auto& m : other_client::read(dovecot_port(), "sent3", "Sent"))
        copies += m.toObject()["subject"].toString() == subject ? 1 : 0;
    EXPECT_EQ(copies, 1);
}

// A server search and a send with its filing (the copy in Sent, \Answered on
// the original) ride on the account's one signed-in connection: neither signs
// in again.
TEST(SentCopy, SearchAndSentFilingUseTheAccountsKeptConnection) {
    REQUIRE_PEERS();
    LiveBackendOptions counted = options();
    counted.watch_new_mail = false;  // its own connection would sign in too
    LiveBackend backend(counted);
    const StoredConfig c = account("sent4");
    const int before = logins_in_dovecot_log("sent4");
    ASSERT_GE(before, 0) << "no Dovecot log";
    EXPECT_EQ(failures_in(handled(backend, connect_command(c))), QStringList());

    const auto searched = handled(backend, search_server_command(c, FolderRole::Inbox, "message"));
    EXPECT_EQ(failures_in(searched), QStringList());
    QStringList found;
    for (const EngineEvent& e : searched)
        if (const auto* f = e.get<EngineEvent::SearchFound>())
            for (const MailMessage& m : f->messages)
                found << m.message_id.value_or("");
    EXPECT_TRUE(found.contains("msg-2@example.org")) << found.join(' ').toStdString();

    const QString subject = unique("Re: Kept");
    DraftData d = draft(subject);
    d.in_reply_to = "msg-2@example.org";
    const auto sent = handled(backend, send_message_command(c, d));
    EXPECT_EQ(failures_in(sent), QStringList());
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const EngineEvent& e) {
        return e.get<EngineEvent::Delivered>() != nullptr;
    }));
    EXPECT_EQ(backend.session_of(c).sign_ins(), 1);
    // The one more is Connect's listing, on a connection of its own.
    EXPECT_EQ(backend.session_of(c).listing_sign_ins(), 1);
    EXPECT_EQ(logins_in_dovecot_log("sent4"), before + 2);

    ASSERT_TRUE(sent_copy(dovecot_port(), "sent4", subject)) << "no copy in Sent";
    EXPECT_TRUE(other_client::flags(dovecot_port(), "sent4", "INBOX", "<msg-2@example.org>")
                    .contains("\\Answered"));
}

// A connection that drops while the message a sent copy answers is marked
// \Answered leaves the mark to do: the next try sets it and does not file the
// copy a second time. Marking had counted as done, and the mark was lost.
TEST(SentCopy, ASentCopyWhoseMarkWasCutOffSetsItLaterWithoutFilingTwice) {
    REQUIRE_DOVECOT();
    StoredConfig account = peers::account("scripted", peers::scripted_port("MARKDROP"));
    account.email = "markdrop@example.org";
    AccountSession session(account_key(account.email), peers::imap_options());
    auto cache = session.cache();
    ASSERT_TRUE(cache.ok()) << cache.error().toStdString();
    ASSERT_TRUE(cache.value()
                    ->add_pending_append({0, "Subject: s\r\n\r\nx\r\n", "\\Seen",
                                          QDateTime::currentSecsSinceEpoch(), 0, "1@x", ""})
                    .ok());
    SentFiling filing(std::chrono::milliseconds(0));
    const Credentials credentials = PasswordCredentials{account.username, account.password};
    filing.retry(session, account, credentials);
    auto waiting = cache.value()->pending_appends();
    ASSERT_TRUE(waiting.ok());
    ASSERT_EQ(waiting.value().size(), 1u) << "the mark still waits";
    EXPECT_TRUE(waiting.value()[0].raw.isEmpty()) << "the copy is filed";
    EXPECT_EQ(waiting.value()[0].answers, "1@x");

    filing.retry(session, account, credentials);
    EXPECT_TRUE(cache.value()->pending_appends().value().empty());
    const QByteArray log = peers::scripted_log("markdrop");
    EXPECT_EQ(log.count("APPEND \"Sent\""), 1) << log.toStdString();
    EXPECT_EQ(log.count("UID STORE 5 +FLAGS.SILENT (\\Answered)"), 2);
}
