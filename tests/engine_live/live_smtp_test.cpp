// Sending on the wire: the live backend and the SMTP client against the
// aiosmtpd peer and against scripted servers that misbehave.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

#include "engine/decode/decode.h"
#include "engine/engine.h"
#include "engine/live/live_backend.h"
#include "peers.h"
#include "smtp_peers.h"

using namespace mail;

namespace {

// Gives repeatable bytes that run through all values, line ends and zero included, when n is
// large. The i / 251 term keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is
// 13 but byte 256 is (1792 + 13 + 1) % 256 = 14. A block lost or swapped in transit therefore
// shows up.
QByteArray pattern_bytes(int n, int seed) {
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char((i * 7 + seed * 13 + i / 251) % 256);
    return out;
}

// Gives 32 hexadecimal digits without braces or dashes. They are plain ASCII, so toLatin1 loses
// nothing when a test looks up its own message among those the peer has stored.
QString marker() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Runs one SendMessage through a live backend on its own worker; the events.
std::vector<EngineEvent> send_through_engine(const StoredConfig& settings, DraftData draft,
                                             std::map<QString, QByteArray> attachments = {}) {
    LiveBackendOptions options;
    options.tls = smtp_peers::trusted();
    options.credentials = default_credential_environment();
    options.smtp_timeout_ms = 20000;
    // The implicit TLS port is set to the one the peer really listens on, the same port the
    // IMPLICIT round puts into its account.
    options.smtp_implicit_tls_port = smtp_peers::port("IMPLICIT");
    // The table is keyed by the attachment ids in the draft. The draft itself carries only names,
    // types and sizes, and the bytes come from here.
    options.attachments = attachment_table(std::move(attachments));
    EngineHandle engine = spawn_worker(std::make_unique<LiveBackend>(options));
    engine.send(send_message_command(settings, std::move(draft)));
    std::vector<EngineEvent> events;
    // Reading stops after Finished, which is kept in the result, so a plain success is two events:
    // Delivered and Finished. If the worker ends early, wait_event yields nothing and the list is
    // simply shorter, which the callers' checks then catch.
    while (auto event = engine.wait_event()) {
        events.push_back(*event);
        if (event->get<EngineEvent::Finished>()) break;
    }
    return events;
}

// Calls submit directly, without engine or worker, so a test sees the client's own error text. The
// message is passed ready made, with CRLF line ends, and the default password is the one the peer
// accepts.
host::Status submit_plain(quint16 port, const QString& password = "secret") {
    StoredConfig settings = smtp_peers::account(port);
    Envelope envelope{"alice@example.org", {"bob@example.org"}, {}};
    return submit(settings, PasswordCredentials{"alice", password}, envelope,
                  "Subject: x\r\n\r\nhello\r\n", smtp_peers::options(5000));
}

}  // namespace

TEST(LiveSmtp, RichMessageArrivesByteExactOverStarttlsAndImplicitTls) {
    REQUIRE_SMTP_PEER();
    // The lengths must agree with the sizes declared in the draft's attachments below, 300000 and
    // 4097.
    const QByteArray bin = pattern_bytes(300000, 1), second = pattern_bytes(4097, 2);
    for (const char* mode : {"STARTTLS", "IMPLICIT"}) {
        // A new mark for each round keeps the second round from finding the message of the first.
        const QString mark = marker();
        DraftData draft;
        draft.to = QString::fromUtf8("Björn Ødegård <bjorn@example.org>");
        draft.cc = "carol@example.org";
        draft.bcc = "hidden@example.org";
        draft.subject = QString::fromUtf8("Prüfung ✓ ") + mark;
        // SMTP ends a message with a line holding a single dot, so a line that starts with one is
        // doubled on the wire and restored by the receiver. This line shows whether both halves of
        // that work.
        draft.body = "Hello\n.leading dot line\nbye";
        draft.html_body = "<p>Hello <i>there</i></p>";
        draft.attachments = {{"a", "photo.raw", "application/octet-stream", 300000},
                             {"b", "second.dat", "application/x-test", 4097}};
        StoredConfig settings = smtp_peers::account(smtp_peers::port(mode));
        settings.display_name = QString::fromUtf8("Alice Ångström");
        const auto events = send_through_engine(settings, draft, {{"a", bin}, {"b", second}});
        // Exactly Delivered and Finished. On a failure the text of the Failed event is printed by
        // the assertion below.
        ASSERT_EQ(events.size(), 2u) << mode;
        const auto* delivered = events[0].get<EngineEvent::Delivered>();
        ASSERT_TRUE(delivered) << mode << ": "
                               << (events[0].get<EngineEvent::Failed>()
                                       ? events[0].get<EngineEvent::Failed>()->message.toStdString()
                                       : "");
        EXPECT_TRUE(delivered->left_out.isEmpty());

        auto sunk = smtp_peers::sunk_with(mark.toLatin1());
        ASSERT_TRUE(sunk) << mode;
        // The reported size is that of the message as the server stored it, not the size of the
        // draft or of the attachments.
        EXPECT_EQ(delivered->bytes, std::uint64_t(sunk->message.size())) << mode;
        const QJsonArray rcpt = sunk->envelope["rcpt_tos"].toArray();
        // One address each from To, Cc and Bcc, in that order, so the hidden one sits at index 2.
        EXPECT_EQ(rcpt.size(), 3);
        EXPECT_EQ(rcpt[2].toString(), "hidden@example.org");
        EXPECT_EQ(sunk->envelope["mail_from"].toString(), "alice@example.org");
        // The Bcc recipient belongs in the envelope only. If the address appeared anywhere in the
        // message, the other recipients could read it.
        EXPECT_FALSE(sunk->message.contains("hidden@example.org"));

        // Reading the stored message back through the decoder checks the composed headers, body
        // and attachments in one go.
        auto decoded = decode_message(sunk->message, 0, FolderRole::Inbox);
        ASSERT_TRUE(decoded);
        // Delivered names the Message-ID the server received, so the window's
        // Sent entry and the server's copy are one.
        const auto header = QRegularExpression("(?im)^Message-ID:\\s*<([^>\\r\\n]+)>")
                                .match(QString::fromLatin1(sunk->message));
        ASSERT_TRUE(header.hasMatch()) << mode;
        ASSERT_FALSE(delivered->message_id.isEmpty()) << mode;
        // The capture leaves out the angle brackets, the form in which both the event and the
        // decoder give the id.
        EXPECT_EQ(delivered->message_id, header.captured(1)) << mode;
        EXPECT_EQ(std::optional(delivered->message_id), decoded->message_id) << mode;
        EXPECT_EQ(decoded->subject, draft.subject);
        EXPECT_EQ(decoded->from, MailAddress::make(settings.display_name, "alice@example.org"));
        ASSERT_EQ(decoded->to.size(), 1u);
        EXPECT_EQ(decoded->to[0].name, QString::fromUtf8("Björn Ødegård"));
        // The draft uses bare line feeds, while mail travels with CRLF and may gain a final line
        // end, so both differences are removed before comparing.
        EXPECT_EQ(QString(decoded->body).remove('\r').trimmed(), draft.body);
        ASSERT_TRUE(decoded->html_body);
        ASSERT_EQ(decoded->attachments.size(), 2u);
        // Attachments are compared by position, so their order in the draft has to survive as well
        // as their bytes.
        EXPECT_EQ(decoded->attachments[0].data, bin);
        EXPECT_EQ(decoded->attachments[1].data, second);
    }
}

TEST(LiveSmtp, InvalidRecipientIsNamedInTheDeliveryNotHidden) {
    REQUIRE_SMTP_PEER();
    DraftData draft;
    // One good and one malformed address: the message must still go to the good one.
    draft.to = "bob@example.org, bad@@example";
    draft.subject = marker();
    const auto events =
        send_through_engine(smtp_peers::account(smtp_peers::port("STARTTLS")), draft);
    ASSERT_FALSE(events.empty());
    const auto* delivered = events[0].get<EngineEvent::Delivered>();
    ASSERT_TRUE(delivered);
    // The address left out is reported as it was typed, so the user can recognise and correct it.
    EXPECT_EQ(delivered->left_out, QStringList{"bad@@example"});
    auto sunk = smtp_peers::sunk_with(draft.subject.toLatin1());
    ASSERT_TRUE(sunk);
    // Only the valid recipient reached the envelope, so the server was never offered the malformed
    // one as accepted mail.
    EXPECT_EQ(sunk->envelope["rcpt_tos"].toArray().size(), 1);
}

TEST(LiveSmtp, Xoauth2TokensAreCheckedByTheServer) {
    REQUIRE_SMTP_PEER();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const StoredConfig settings = smtp_peers::account(smtp_peers::port("STARTTLS"));
    Envelope envelope{"alice@example.org", {"bob@example.org"}, {}};
    const QByteArray message = "Subject: oauth\r\n\r\nhi\r\n";
    EXPECT_TRUE(submit(settings, OAuthCredentials{"alice", peers::jwt("alice", now + 600)},
                       envelope, message, smtp_peers::options())
                    .ok());
    // The first token is for the right user but expired; the second is still valid but issued to
    // bob while the login names alice. The server has to check both the time and the user.
    for (const QString& bad : {peers::jwt("alice", now - 600), peers::jwt("bob", now + 600)}) {
        auto refused = submit(settings, OAuthCredentials{"alice", bad}, envelope, message,
                              smtp_peers::options());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "authentication failed — check the username and password");
    }
}

// Covers two different refusals: the server rejecting the login, and the client rejecting the
// server's certificate.
TEST(LiveSmtp, WrongPasswordAndUntrustedCertificatesFailWithClearSentences) {
    REQUIRE_SMTP_PEER();
    auto wrong = submit_plain(smtp_peers::port("STARTTLS"), "wrong");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), "authentication failed — check the username and password");
    for (const char* mode : {"WRONGHOST", "SELFSIGNED"}) {
        auto r = submit_plain(smtp_peers::port(mode));
        ASSERT_FALSE(r.ok()) << mode;
        EXPECT_EQ(r.error(), "TLS/certificate error — the server's certificate wasn't trusted");
        const QByteArray log = smtp_peers::scripted_log(QByteArray(mode).toLower().constData());
        // STARTTLS in the log shows that the session got as far as asking for encryption. Without
        // this check, the missing AUTH below could just mean that nothing was sent.
        EXPECT_TRUE(log.contains("STARTTLS")) << mode;
        // The log is put in upper case first, so an AUTH command in any spelling would be found.
        EXPECT_FALSE(log.toUpper().contains("AUTH")) << mode;
    }
}

TEST(LiveSmtp, MissingOrInjectedStarttlsFailsBeforeAnyCredentialIsSent) {
    REQUIRE_SMTP_PEER();
    // Each server is paired with the part of the error that tells its case apart; the beginning of
    // the sentence is common to all three.
    const struct {
        const char* mode;
        const char* says;
    } cases[] = {{"NOSTARTTLS", "does not offer STARTTLS"},
                 {"INJECTION", "before the STARTTLS handshake"},
                 {"PREINJECTION", "before the STARTTLS handshake"}};
    for (const auto& c : cases) {
        auto r = submit_plain(smtp_peers::port(c.mode));
        ASSERT_FALSE(r.ok()) << c.mode;
        EXPECT_TRUE(r.error().startsWith("no secure connection — ")) << r.error().toStdString();
        EXPECT_TRUE(r.error().contains(c.says)) << r.error().toStdString();
        const QByteArray log = smtp_peers::scripted_log(QByteArray(c.mode).toLower().constData());
        // EHLO proves that the conversation began, which gives the two absences below their
        // meaning: neither a login nor a sender address went out in the clear.
        EXPECT_TRUE(log.contains("EHLO")) << c.mode;
        EXPECT_FALSE(log.toUpper().contains("AUTH")) << c.mode;
        EXPECT_FALSE(log.contains("MAIL FROM")) << c.mode;
    }
    // A reply already waiting is caught before STARTTLS is even asked.
    EXPECT_FALSE(smtp_peers::scripted_log("preinjection").contains("STARTTLS"));
}

// A server that answers EHLO a byte every half second never trips the two
// seconds' inactivity limit given here; the step's own deadline still ends the
// submission, worded as a time-out, long before the answer would be complete.
TEST(LiveSmtp, TrickleOfBytesTimesOut) {
    REQUIRE_SMTP_PEER();
    const StoredConfig settings = smtp_peers::account(smtp_peers::port("SLOWEHLO"));
    Envelope envelope{"alice@example.org", {"bob@example.org"}, {}};
    auto r = submit(settings, PasswordCredentials{"alice", "secret"}, envelope,
                    "Subject: x\r\n\r\nhello\r\n", smtp_peers::options(2000));
    // The user reads the same sentence as for a server that says nothing at all.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "connection timed out — the server didn't respond");
}

TEST(LiveSmtp, ConnectionDroppedInMidDataIsAFailureNeverDelivered) {
    REQUIRE_SMTP_PEER();
    DraftData draft;
    draft.to = "bob@example.org";
    draft.subject = "dropped";
    // A body of 20000 characters gives the server a stretch of message data in which to drop the
    // connection.
    draft.body = QString(20000, 'x');
    const auto events =
        send_through_engine(smtp_peers::account(smtp_peers::port("DROPDATA")), draft);
    // Failed and then the closing event, which leaves no room for a Delivered next to the failure.
    ASSERT_EQ(events.size(), 2u);
    const auto* failed = events[0].get<EngineEvent::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->operation, "smtp");
    // The sentence has to say that the message was not accepted, so the user knows it still needs
    // sending.
    EXPECT_TRUE(failed->message.startsWith("connection failed: the message was not accepted"))
        << failed->message.toStdString();
}

// These calls pass an empty envelope and default options, yet the error is about the host, so the
// host is checked before either of them matters.
TEST(LiveSmtp, BadHostsAndNoHostAreReportedAsTheyAre) {
    StoredConfig settings = smtp_peers::account(587);
    // A host made of spaces counts as no host, not as an invalid name.
    settings.smtp_host = "  ";
    EXPECT_EQ(submit(settings, PasswordCredentials{"a", "b"}, {}, "x", {}).error(), "no SMTP host");
    // A line break in the host name has to be refused, since it could otherwise carry extra text
    // into whatever is built from the name.
    settings.smtp_host = "evil.example\r\nX";
    EXPECT_TRUE(submit(settings, PasswordCredentials{"a", "b"}, {}, "x", {})
                    .error()
                    .startsWith("invalid SMTP host name: "));
    settings.smtp_port = 0;
    // A stored port of 0 means that none was set, and 465 is used in its place.
    EXPECT_EQ(smtp_port_of(settings), 465);
}
