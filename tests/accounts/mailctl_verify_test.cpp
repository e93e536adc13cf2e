// mailctl verify as a user runs it: flags for the account, the password from
// MAIL_PASSWORD, one JSON object out, exit 0 only when both servers said yes.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// Both ports are needed because each run names an IMAP and an SMTP server.
bool have_peers() {
    return !env("MAIL_TEST_IMAP_PORT").isEmpty() && !env("MAIL_TEST_SMTP_STARTTLS_PORT").isEmpty();
}

struct CtlRun {
    // Stays -1, with an empty outcome, when mailctl doesn't finish in time, so a hung run can't
    // match an expected result.
    int exit_code = -1;
    QJsonObject outcome;
    QByteArray output;
};

CtlRun mailctl_verify(const QString& password, const QStringList& ca_files) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MAIL_PASSWORD", password);
    // Removed so that a token or extra authority set in the developer's own environment can't
    // change the result; each case then depends only on its password and its --ca-file flags.
    environment.remove("MAIL_ACCESS_TOKEN");
    environment.remove("MAIL_EXTRA_CA_FILE");
    process.setProcessEnvironment(environment);
    QStringList args{"verify",
                     "--email",
                     "alice@example.org",
                     "--user",
                     "alice",
                     "--imap-host",
                     "localhost",
                     "--imap-port",
                     env("MAIL_TEST_IMAP_PORT"),
                     "--smtp-host",
                     "localhost",
                     "--smtp-port",
                     env("MAIL_TEST_SMTP_STARTTLS_PORT")};
    for (const QString& file : ca_files)
        args << "--ca-file" << file;
    process.start(QString(MAIL_BINARY_DIR) + "/mailctl", args);
    CtlRun run;
    // Returning early destroys the QProcess, which kills a mailctl that is still running.
    if (!process.waitForFinished(90000)) return run;
    run.exit_code = process.exitCode();
    run.output = process.readAllStandardOutput();
    // Output that isn't a JSON object parses to an empty one, which matches no expected outcome,
    // so the raw text is kept for the failure message.
    run.outcome = QJsonDocument::fromJson(run.output).object();
    return run;
}

}  // namespace

TEST(MailctlVerify, SucceedsFailsOnAWrongPasswordAndOnAnUntrustedCertificate) {
    if (!have_peers()) GTEST_SKIP() << "no Dovecot and SMTP peers (run ./test.sh)";
    // The two servers have separate authorities, so leaving out one file makes just that server
    // untrusted.
    const QStringList both{env("MAIL_TEST_CA_FILE"), env("MAIL_TEST_SMTP_CA_FILE")};
    struct Case {
        const char* what;
        QString password;
        QStringList ca_files;
        int exit_code;
        QJsonObject outcome;
    };
    // Every failure here is expected at the IMAP step. The certificate case still trusts the SMTP
    // authority and uses the right password, so only the IMAP certificate can be the cause. In the
    // last case MAIL_PASSWORD is set but empty.
    const Case cases[] = {
        {"good settings", "secret", both, 0, {{"outcome", "Verified"}}},
        {"wrong password",
         "wrong",
         both,
         1,
         {{"outcome", "Failed"},
          {"message",
           "IMAP login failed: authentication failed — check the username and password"}}},
        {"IMAP authority not trusted",
         "secret",
         {env("MAIL_TEST_SMTP_CA_FILE")},
         1,
         {{"outcome", "Failed"},
          {"message",
           "IMAP login failed: TLS/certificate error — the server's certificate wasn't "
           "trusted"}}},
        {"no password",
         "",
         both,
         1,
         {{"outcome", "Failed"},
          {"message", "IMAP login failed: enter a password to verify the account"}}},
    };
    for (const Case& c : cases) {
        const CtlRun run = mailctl_verify(c.password, c.ca_files);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
        EXPECT_EQ(run.outcome, c.outcome) << c.what << ": " << run.output.toStdString();
        // One newline means that the JSON object is printed on a single line with nothing around
        // it.
        EXPECT_EQ(run.output.count('\n'), 1) << c.what;
    }
}

// Needs no peers and so is never skipped. Names under .invalid are reserved and don't resolve, so
// an attempt to connect would end in a different outcome from the field error expected here.
TEST(MailctlVerify, AnInvalidFormNamesTheFieldWithoutTouchingTheNetwork) {
    QProcess process;
    process.start(QString(MAIL_BINARY_DIR) + "/mailctl",
                  {"verify", "--email", "no-at-sign", "--imap-host", "imap.invalid", "--smtp-host",
                   "smtp.invalid"});
    // The exit code means nothing until the process has ended, so a timeout stops the test here.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(process.readAllStandardOutput()).object(),
              (QJsonObject{{"outcome", "Invalid"},
                           {"field", "email"},
                           {"message", "Enter a valid email address"}}));
}
