// Account verification without the test peers: the sentences for connection
// errors, the probe credential, the form and cancellation rules, and servers
// made on the spot (nothing listening; a listener that never answers).
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <thread>

#include "accounts/connection_error.h"
#include "accounts/verify.h"

using namespace mail;

namespace {

const QString kAuthSentence = "authentication failed — check the username and password";
const QString kTlsSentence = "TLS/certificate error — the server's certificate wasn't trusted";
const QString kRefusedSentence = "connection refused — check the host and port";
const QString kTimeoutSentence = "connection timed out — the server didn't respond";
const QString kHostSentence = "host not found — check the server address";
const QString kNetworkSentence = "network unreachable — check your connection";

StoredConfig local_account(quint16 imap_port, quint16 smtp_port = 587) {
    StoredConfig config;
    config.email = "alice@example.org";
    config.username = "alice";
    config.password = "secret";
    config.imap_host = "127.0.0.1";
    config.imap_port = imap_port;
    config.smtp_host = "127.0.0.1";
    config.smtp_port = smtp_port;
    return config;
}

// A vault whose entry under key is held in memory only (a pending change,
// which the vault answers before asking any keyring): the secret, or none.
CredentialEnvironment vault_with(const QString& key, std::optional<host::accounts::Secret> secret,
                                 const QString& dir) {
    CredentialEnvironment env = default_credential_environment();
    env.open_vault = [=] {
        auto vault = host::accounts::SecretVault::open_in(dir);
        if (secret) {
            vault.put(key, *secret);
        } else {
            vault.remove(key);
        }
        return vault;
    };
    return env;
}

// A port on which nothing listens.
quint16 closed_port() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Connections complete in the kernel's backlog but nobody ever reads or
// writes: a server that accepts and then says nothing, not even TLS.
struct MuteServer {
    QTcpServer server;
    MuteServer() { EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }
    quint16 port() const { return server.serverPort(); }
};

// A listener whose accept queue is full: the kernel drops further connection
// attempts, so a connect hangs as it does towards a host behind a firewall
// that drops packets.
struct DroppingServer {
    QTcpServer server;
    QTcpSocket filler;
    DroppingServer() {
        server.setListenBacklogSize(0);
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        filler.connectToHost(QHostAddress::LocalHost, server.serverPort());
        EXPECT_TRUE(filler.waitForConnected(2000));
    }
    quint16 port() const { return server.serverPort(); }
};

int open_sockets() {
    int count = 0;
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System)) {
        if (fd.symLinkTarget().contains("socket:")) ++count;
    }
    return count;
}

}  // namespace

TEST(ConnectionError, EachGroupGivesItsSentenceInTableOrder) {
    const std::pair<QString, QString> cases[] = {
        {"535 5.7.8 Authentication credentials invalid", kAuthSentence},
        {"LOGIN failed: NO [AUTHENTICATIONFAILED] Authentication failed.", kAuthSentence},
        {"Invalid Credentials", kAuthSentence},
        {"AUTH rejected by policy", kAuthSentence},
        {"the server denied the AUTH attempt", kAuthSentence},
        {"Login failed.", kAuthSentence},
        // Authentication comes first even when TLS is named too.
        {"authentication failed after TLS handshake", kAuthSentence},
        {"TLS handshake failed: The certificate is self-signed, and untrusted", kTlsSentence},
        {"SSL routines::unexpected eof", kTlsSentence},
        {"Connection refused", kRefusedSentence},
        {"CONNECTION REFUSED", kRefusedSentence},
        {"connection to imap.example.org timed out", kTimeoutSentence},
        {"read Timeout", kTimeoutSentence},
        // "auth" alone is not a failure: nothing says it failed.
        {"auth step timeout", kTimeoutSentence},
        {"DNS lookup failed: Host not found", kHostSentence},
        {"lookup imap.example.org: no such host", kHostSentence},
        {"Name or service not known", kHostSentence},
        {"could not resolve the name", kHostSentence},
        {"Network is unreachable", kNetworkSentence},
        {"No route: host unreachable", kNetworkSentence},
        {"Weird Thing", "connection failed: Weird Thing"},
        {"", "connection failed: "},
        // Only ASCII letters are folded; other text is kept as received.
        {"Ünknown ÉRROR", "connection failed: Ünknown ÉRROR"},
    };
    for (const auto& [error, sentence] : cases)
        EXPECT_EQ(classify_connection_error(error), sentence) << error.toStdString();
}

// A server that will not encrypt is no certificate problem: telling people to
// check a certificate would send them the wrong way.
TEST(ConnectionError, MissingOrRefusedStarttlsIsNotCalledACertificateError) {
    for (const QString error :
         {"the server does not offer STARTTLS, so the connection cannot be encrypted",
          "the server refused STARTTLS: 454 not now",
          "the server sent data before the STARTTLS handshake (a possible injection attack)"}) {
        EXPECT_EQ(classify_connection_error(error), "no secure connection — " + error)
            << error.toStdString();
    }
}

TEST(VerificationCredential, PasswordAccountsNeedAPasswordAndUseTheLoginRule) {
    QTemporaryDir dir;
    const CredentialEnvironment env = vault_with("unused", std::nullopt, dir.path());
    StoredConfig config = local_account(993);
    config.username = "   ";
    auto credential = verification_credential(config, env);
    ASSERT_TRUE(credential.ok());
    EXPECT_EQ(credential.value(), Credentials(PasswordCredentials{"alice@example.org", "secret"}));
    config.password.clear();
    EXPECT_EQ(verification_credential(config, env).error(),
              "enter a password to verify the account");
}

TEST(VerificationCredential, OAuthAccountsReadTheVaultEntryUnderTheAddress) {
    QTemporaryDir dir;
    using host::accounts::Secret;
    const OAuthTokens expired{"old-token", "refresh", 3600, 1000};
    struct Case {
        const char* what;
        std::optional<Secret> entry;
        QString expected;  // an error, or the token itself
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, "sign in first — no OAuth token stored yet"},
        {"a plain password", Secret{"hunter2", std::nullopt},
         "stored credential is not an OAuth token"},
        {"a document of another kind", Secret{"", nlohmann::ordered_json{{"x", 1}}},
         "stored credential is not an OAuth token"},
        {"an empty token", token_secret(OAuthTokens{"", "r", 0, 0}),
         "stored OAuth token is empty; sign in again"},
        // Expired or not, the token is used as it is: no refresh, no vault write.
        {"an expired token", token_secret(expired), "old-token"},
    };
    for (const Case& c : cases) {
        StoredConfig config = local_account(993);
        config.auth = AuthKind::OAuth;
        config.password = "ignored";
        const auto credential =
            verification_credential(config, vault_with(config.email, c.entry, dir.path()));
        if (credential.ok()) {
            EXPECT_EQ(credential.value(), Credentials(OAuthCredentials{"alice", c.expected}))
                << c.what;
        } else {
            EXPECT_EQ(credential.error(), c.expected) << c.what;
        }
    }
}

TEST(VerifyAccount, StopsBeforeTheNetworkForCancelInvalidFormsAndMissingCredentials) {
    QTemporaryDir dir;
    VerifyEnvironment env;
    env.credentials = vault_with("x", host::accounts::Secret{"plain", std::nullopt}, dir.path());
    const std::atomic<bool> go{false};
    const std::atomic<bool> cancelled{true};

    StoredConfig invalid = local_account(993);
    invalid.email = "no-at-sign";
    invalid.imap_host = " ";
    EXPECT_EQ(verify_account(invalid, cancelled, env),
              (VerifyOutcome{VerifyOutcome::Kind::Failed, {}, "Account verification cancelled"}));
    // Only the first problem is returned, though the host is missing too.
    EXPECT_EQ(
        verify_account(invalid, go, env),
        (VerifyOutcome{VerifyOutcome::Kind::Invalid, "email", "Enter a valid email address"}));

    StoredConfig no_password = local_account(closed_port());
    no_password.password.clear();
    EXPECT_EQ(verify_account(no_password, go, env).message,
              "IMAP login failed: enter a password to verify the account");

    StoredConfig oauth = local_account(closed_port());
    oauth.auth = AuthKind::OAuth;
    env.credentials =
        vault_with(oauth.email, host::accounts::Secret{"plain", std::nullopt}, dir.path());
    EXPECT_EQ(verify_account(oauth, go, env).message,
              "IMAP login failed: stored credential is not an OAuth token");
}

TEST(VerifyAccount, NothingListeningIsReportedAsARefusedConnection) {
    const std::atomic<bool> go{false};
    const VerifyOutcome outcome = verify_account(local_account(closed_port()), go);
    EXPECT_EQ(outcome.kind, VerifyOutcome::Kind::Failed);
    EXPECT_EQ(outcome.message, "IMAP login failed: " + kRefusedSentence);
}

TEST(VerifyAccount, ABadHostNameIsRefusedBeforeAnyConnection) {
    const std::atomic<bool> go{false};
    StoredConfig config = local_account(993);
    config.imap_host = "imap example.org";
    EXPECT_TRUE(verify_account(config, go)
                    .message.startsWith("IMAP login failed: invalid IMAP host name: "));
}

struct CancelledRun {
    VerifyOutcome outcome;
    qint64 elapsed_ms = 0;
};

// Verifies an account on the local port while the user cancels after 200 ms.
CancelledRun verify_cancelled_after_200ms(quint16 port) {
    std::atomic<bool> cancel{false};
    QElapsedTimer clock;
    clock.start();
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    CancelledRun run{verify_account(local_account(port), cancel)};
    user.join();
    run.elapsed_ms = clock.elapsed();
    return run;
}

// The user gives up on a server that accepted the connection and then said
// nothing: the verification must end at once, not after its 30 seconds, and
// leave no connection behind.
TEST(VerifyAccount, CancellingWhileTheServerIsSilentEndsPromptlyAndClosesEverything) {
    MuteServer mute;
    const int sockets_before = open_sockets();
    const CancelledRun run = verify_cancelled_after_200ms(mute.port());
    EXPECT_EQ(run.outcome.message, "IMAP login failed: Account verification cancelled");
    EXPECT_LT(run.elapsed_ms, 2000) << "the 30-second limit ran instead of the cancel";
    EXPECT_EQ(open_sockets(), sockets_before);
}

TEST(VerifyAccount, CancellingWhileTheConnectionIsStillPendingEndsPromptly) {
    DroppingServer dropping;
    const CancelledRun run = verify_cancelled_after_200ms(dropping.port());
    EXPECT_EQ(run.outcome.message, "IMAP login failed: Account verification cancelled");
    EXPECT_LT(run.elapsed_ms, 2000) << "the connect ran its course instead of the cancel";
}

TEST(VerifyAccount, AProbeThatOutlivesItsLimitSaysItTimedOut) {
    MuteServer mute;
    VerifyEnvironment env;
    env.probe_limit = std::chrono::milliseconds(300);
    const std::atomic<bool> go{false};
    EXPECT_EQ(verify_account(local_account(mute.port()), go, env).message,
              QString("IMAP login failed: Account verification timed out. Mail tried IMAP with TLS "
                      "from the first byte (SSL/TLS) on port %1 of 127.0.0.1 and got no answer. If "
                      "that port expects STARTTLS, try port 993, where servers speak TLS from the "
                      "first byte.")
                  .arg(mute.port()));
}

// A server that waits for the other kind of TLS start says nothing at all, so
// a bare "timed out" left people guessing: the sentence names what was tried
// and the other setting worth trying.
TEST(ConnectionError, ATimeoutSaysWhichSecurityWasTriedOnWhichPortAndWhatToTryNext) {
    using P = ConnectionAttempt::Protocol;
    const struct {
        ConnectionAttempt attempt;
        QString sentence;
    } cases[] = {
        {{P::Imap, "imap.example.org", 993, true, 993, 143},
         "Mail tried IMAP with TLS from the first byte (SSL/TLS) on port 993 of imap.example.org "
         "and got no answer. Check the server name, and that no firewall blocks the port."},
        {{P::Imap, "imap.example.org", 143, true, 993, 143},
         "Mail tried IMAP with TLS from the first byte (SSL/TLS) on port 143 of imap.example.org "
         "and got no answer. Port 143 usually expects STARTTLS, which Mail doesn't use for IMAP: "
         "try port 993."},
        {{P::Smtp, "smtp.example.org", 587, false, 465, 587},
         "Mail tried SMTP with STARTTLS on port 587 of smtp.example.org and got no answer. If the "
         "server expects TLS from the first byte (SSL/TLS), try port 465."},
        {{P::Smtp, "smtp.example.org", 2525, false, 465, 587},
         "Mail tried SMTP with STARTTLS on port 2525 of smtp.example.org and got no answer. If "
         "the server expects TLS from the first byte (SSL/TLS), try port 465."},
        {{P::Smtp, "smtp.example.org", 465, true, 465, 587},
         "Mail tried SMTP with TLS from the first byte (SSL/TLS) on port 465 of smtp.example.org "
         "and got no answer. If the server expects STARTTLS, try port 587."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeout_explanation(c.attempt), c.sentence) << c.attempt.port;
}
