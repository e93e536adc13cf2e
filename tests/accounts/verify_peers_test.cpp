// Account verification against the real peers: Dovecot over implicit TLS, the
// aiosmtpd submission server (implicit TLS and STARTTLS) and the scripted
// servers that misbehave on purpose. Skips without them (run ./test.sh).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <thread>

#include "accounts/verify.h"
#include "host/core/net.h"

using namespace mail;

namespace {

const QString kAuthSentence = "authentication failed — check the username and password";
const QString kTlsSentence = "TLS/certificate error — the server's certificate wasn't trusted";
const QString kRefusedSentence = "connection refused — check the host and port";

QString env(const QByteArray& name) {
    return qEnvironmentVariable(name.constData());
}

bool have_peers() {
    return !env("MAIL_TEST_IMAP_PORT").isEmpty() && !env("MAIL_TEST_SMTP_STARTTLS_PORT").isEmpty();
}

quint16 port(const QByteArray& name) {
    return env("MAIL_TEST_" + name + "_PORT").toUShort();
}

// Each peer has its own authority; a verification that reaches both trusts both.
host::net::TlsSettings trusting(const QStringList& variables) {
    QStringList files;
    for (const QString& v : variables)
        files << env(v.toLatin1());
    auto loaded = host::net::load_tls_settings(files);
    EXPECT_TRUE(loaded.ok()) << loaded.error().toStdString();
    return loaded ? loaded.value() : host::net::TlsSettings{};
}

VerifyEnvironment peer_environment(const QStringList& authorities = {"MAIL_TEST_CA_FILE",
                                                                     "MAIL_TEST_SMTP_CA_FILE"}) {
    VerifyEnvironment environment;
    environment.credentials.tls = trusting(authorities);
    environment.smtp_implicit_tls_port = port("SMTP_IMPLICIT");
    return environment;
}

StoredConfig peer_account() {
    StoredConfig config;
    config.display_name = "Alice";
    config.email = "alice@example.org";
    config.username = "alice";
    config.password = "secret";
    config.imap_host = "localhost";
    config.imap_port = port("IMAP");
    config.smtp_host = "localhost";
    config.smtp_port = port("SMTP_STARTTLS");
    return config;
}

// An HS256 JWT that both peers validate against their shared key.
QString jwt(const QString& subject, qint64 expires_at) {
    const auto b64 = [](const QByteArray& b) {
        return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QByteArray head = b64(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray body =
        b64(QString(R"({"sub":"%1","exp":%2})").arg(subject).arg(expires_at).toUtf8());
    const QByteArray key = QByteArray::fromBase64(env("MAIL_TEST_JWT_KEY").toLatin1());
    const QByteArray mac =
        QMessageAuthenticationCode::hash(head + "." + body, key, QCryptographicHash::Sha256);
    return QString::fromLatin1(head + "." + body + "." + b64(mac));
}

// The token lives in a vault held in memory for this test only.
CredentialEnvironment token_vault(const QString& email, const QString& token, const QString& dir,
                                  const host::net::TlsSettings& tls) {
    CredentialEnvironment credentials = default_credential_environment();
    credentials.open_vault = [=] {
        auto vault = host::accounts::SecretVault::open_in(dir);
        vault.put(email, token_secret(OAuthTokens{token, "", 3600, 0}));
        return vault;
    };
    credentials.tls = tls;
    return credentials;
}

QByteArray log_of(const QByteArray& dir_variable, const char* mode) {
    QFile file(env(dir_variable) + "/" + mode + ".log");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const std::atomic<bool> kGo{false};

quint16 closed_port() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 free = probe.serverPort();
    probe.close();
    return free;
}

}  // namespace

#define REQUIRE_PEERS() \
    if (!have_peers()) GTEST_SKIP() << "no Dovecot and SMTP peers (run ./test.sh)"

TEST(VerifyPeers, GoodSettingsAreVerifiedOverStarttlsAndImplicitTls) {
    REQUIRE_PEERS();
    for (const QByteArray smtp : {"SMTP_STARTTLS", "SMTP_IMPLICIT"}) {
        StoredConfig config = peer_account();
        config.smtp_port = port(smtp);
        const VerifyOutcome outcome = verify_account(config, kGo, peer_environment());
        EXPECT_EQ(outcome.kind, VerifyOutcome::Kind::Verified)
            << smtp.constData() << ": " << outcome.message.toStdString();
    }
}

// The seam the setup sheet uses: its own thread, no running event loop, the
// environment left at its defaults apart from the peers' authorities.
TEST(VerifyPeers, VerifiesOnAWorkerThreadWithoutAnEventLoop) {
    REQUIRE_PEERS();
    const StoredConfig config = peer_account();
    const VerifyEnvironment environment = peer_environment();
    VerifyOutcome outcome;
    std::unique_ptr<QThread> worker(
        QThread::create([&] { outcome = verify_account(config, kGo, environment); }));
    worker->setObjectName("mail-account-validation");
    worker->start();
    ASSERT_TRUE(worker->wait(60000));
    EXPECT_EQ(outcome.kind, VerifyOutcome::Kind::Verified) << outcome.message.toStdString();
}

TEST(VerifyPeers, OAuthAccountsSignInWithTheStoredTokenOnBothServers) {
    REQUIRE_PEERS();
    QTemporaryDir dir;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    StoredConfig config = peer_account();
    config.auth = AuthKind::OAuth;
    config.password.clear();
    VerifyEnvironment environment = peer_environment();
    environment.credentials =
        token_vault(config.email, jwt("alice", now + 600), dir.path(), environment.credentials.tls);
    const VerifyOutcome good = verify_account(config, kGo, environment);
    EXPECT_EQ(good.kind, VerifyOutcome::Kind::Verified) << good.message.toStdString();

    // An expired token is sent as it is (no refresh here) and refused.
    environment.credentials =
        token_vault(config.email, jwt("alice", now - 600), dir.path(), environment.credentials.tls);
    EXPECT_EQ(verify_account(config, kGo, environment).message,
              "IMAP login failed: " + kAuthSentence);
}

TEST(VerifyPeers, WrongPasswordAndWrongPortsGiveTheirSentences) {
    REQUIRE_PEERS();
    StoredConfig wrong_password = peer_account();
    wrong_password.password = "not-the-password";
    EXPECT_EQ(verify_account(wrong_password, kGo, peer_environment()).message,
              "IMAP login failed: " + kAuthSentence);

    StoredConfig wrong_imap_port = peer_account();
    wrong_imap_port.imap_port = closed_port();
    EXPECT_EQ(verify_account(wrong_imap_port, kGo, peer_environment()).message,
              "IMAP login failed: " + kRefusedSentence);

    StoredConfig wrong_smtp_port = peer_account();
    wrong_smtp_port.smtp_port = closed_port();
    EXPECT_EQ(verify_account(wrong_smtp_port, kGo, peer_environment()).message,
              "SMTP handshake failed: " + kRefusedSentence);
}

// Certificates are always checked: an issuer nobody trusts (Dovecot's own
// authority left out, or a self-signed server) and a certificate for another
// host all fail, before any password is sent.
TEST(VerifyPeers, UntrustedCertificatesAreRefusedBeforeSigningIn) {
    REQUIRE_PEERS();
    const VerifyEnvironment only_smtp_authority = peer_environment({"MAIL_TEST_SMTP_CA_FILE"});
    EXPECT_EQ(verify_account(peer_account(), kGo, only_smtp_authority).message,
              "IMAP login failed: " + kTlsSentence);

    for (const char* mode : {"selfsigned", "wronghost"}) {
        StoredConfig config = peer_account();
        config.imap_port = port("SCRIPTED_" + QByteArray(mode).toUpper());
        EXPECT_EQ(verify_account(config, kGo, peer_environment()).message,
                  "IMAP login failed: " + kTlsSentence)
            << mode;
        EXPECT_FALSE(log_of("MAIL_TEST_SCRIPTED_DIR", mode).contains("secret")) << mode;
    }
    for (const char* mode : {"selfsigned", "wronghost"}) {
        StoredConfig config = peer_account();
        config.smtp_port = port("SMTP_" + QByteArray(mode).toUpper());
        EXPECT_EQ(verify_account(config, kGo, peer_environment()).message,
                  "SMTP handshake failed: " + kTlsSentence)
            << mode;
        EXPECT_FALSE(log_of("MAIL_TEST_SMTP_DIR", mode).toUpper().contains("AUTH")) << mode;
    }
}

// STARTTLS must succeed before AUTH: a server that does not offer it, or
// slips a reply in ahead of the handshake, never sees the credentials.
TEST(VerifyPeers, SmtpWithoutWorkingStarttlsFailsWithoutSendingCredentials) {
    REQUIRE_PEERS();
    for (const char* mode : {"nostarttls", "injection", "preinjection"}) {
        StoredConfig config = peer_account();
        config.smtp_port = port("SMTP_" + QByteArray(mode).toUpper());
        const VerifyOutcome outcome = verify_account(config, kGo, peer_environment());
        EXPECT_TRUE(outcome.message.startsWith("SMTP handshake failed: no secure connection — "))
            << mode << ": " << outcome.message.toStdString();
        EXPECT_FALSE(log_of("MAIL_TEST_SMTP_DIR", mode).toUpper().contains("AUTH")) << mode;
    }
}

TEST(VerifyPeers, AServerThatTurnsTheClientAwayDidNotAcceptTheConnection) {
    REQUIRE_PEERS();
    StoredConfig config = peer_account();
    config.smtp_port = port("SMTP_BUSY");
    EXPECT_EQ(verify_account(config, kGo, peer_environment()).message,
              "SMTP handshake failed: SMTP server did not accept the connection");
}

// The port alone decides: speaking implicit TLS to the STARTTLS listener
// fails the handshake, it is never retried in the clear.
TEST(VerifyPeers, SmtpSecurityFollowsThePortNotTheTlsFlag) {
    REQUIRE_PEERS();
    StoredConfig config = peer_account();
    config.smtp_tls = false;
    VerifyEnvironment environment = peer_environment();
    const VerifyOutcome starttls = verify_account(config, kGo, environment);
    EXPECT_EQ(starttls.kind, VerifyOutcome::Kind::Verified) << starttls.message.toStdString();
    environment.smtp_implicit_tls_port = config.smtp_port;
    EXPECT_EQ(verify_account(config, kGo, environment).message,
              "SMTP handshake failed: " + kTlsSentence);
}

// The mistake that ends in a timeout: STARTTLS towards a server that speaks TLS
// from the first byte. Both wait for the other, so the sentence must say what
// was tried and that the other kind of TLS start is worth a try.
TEST(VerifyPeers, StarttlsTowardsAnImplicitTlsServerTimesOutAndSuggestsTheOtherPort) {
    REQUIRE_PEERS();
    StoredConfig config = peer_account();
    config.smtp_port = port("SMTP_IMPLICIT");
    VerifyEnvironment environment = peer_environment();
    environment.smtp_implicit_tls_port = 465;
    environment.probe_limit = std::chrono::milliseconds(5000);
    EXPECT_EQ(verify_account(config, kGo, environment).message,
              QString("SMTP handshake failed: Account verification timed out. Mail tried SMTP with "
                      "STARTTLS on port %1 of localhost and got no answer. If the server expects "
                      "TLS from the first byte (SSL/TLS), try port 465.")
                  .arg(config.smtp_port));
}

// The server greets and then never answers the sign-in: cancelling returns at
// once (well inside the 30-second limit) with the cancel sentence.
TEST(VerifyPeers, CancellingWhileTheServerNeverAnswersReturnsPromptly) {
    REQUIRE_PEERS();
    StoredConfig config = peer_account();
    config.imap_port = port("SCRIPTED_SILENT");
    std::atomic<bool> cancel{false};
    QElapsedTimer clock;
    clock.start();
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const VerifyOutcome outcome = verify_account(config, cancel, peer_environment());
    user.join();
    EXPECT_EQ(outcome.message, "IMAP login failed: Account verification cancelled");
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(log_of("MAIL_TEST_SCRIPTED_DIR", "silent").contains("LOGIN"));
}
