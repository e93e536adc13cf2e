// mailctl folders against real servers: Dovecot with its default names, and a
// Dovecot laid out as a big provider ("[Gmail]/..." with \All and no plain
// Sent, Trash or Drafts), where fixed names would miss every folder; each
// mailbox with the server's counts.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "../engine_live/peers.h"

namespace {

using peers::env;

// The defaults mark a run that never finished: -1 matches neither exit code the tests expect, and
// out is empty.
struct CtlRun {
    int exit_code = -1;
    QJsonObject out;
};

// Signs in with the password, or with the access token when one is given.
CtlRun mailctl_folders(const QString& port, const QString& user, const QString& password,
                       const QString& token = {}) {
    // If the wait below times out, leaving this scope destroys the QProcess, which kills a child
    // that is still running.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MAIL_PASSWORD", password);
    // A token inherited from the shell would otherwise reach mailctl, and the password tests might
    // then not be testing the password.
    environment.remove("MAIL_ACCESS_TOKEN");
    if (!token.isEmpty()) environment.insert("MAIL_ACCESS_TOKEN", token);
    process.setProcessEnvironment(environment);
    process.start(QString(MAIL_BINARY_DIR) + "/mailctl",
                  {"folders", "--email", user + "@example.org", "--user", user, "--imap-host",
                   "localhost", "--imap-port", port, "--ca-file", env("MAIL_TEST_CA_FILE")});
    CtlRun run;
    // Covers a program that could not be started as well as one still running after 90 seconds;
    // the caller sees the -1.
    if (!process.waitForFinished(90000)) return run;
    run.exit_code = process.exitCode();
    // Output that is not a JSON object parses to an empty one, so bad output shows up as missing
    // keys in the tests rather than as a crash.
    run.out = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    return run;
}

// Looks up by the raw name, not the display name. An unknown name gives an empty object, whose
// fields read as undefined.
QJsonObject mailbox_named(const QJsonObject& out, const QString& name) {
    for (const QJsonValue& m : out["mailboxes"].toArray()) {
        if (m["name"].toString() == name) return m.toObject();
    }
    return {};
}

TEST(MailctlFolders, EachServerLayoutNamesItsOwnRoleMailboxes) {
    // Both servers are needed, because the table below compares the two layouts in a single test.
    if (env("MAIL_TEST_IMAP_PORT").isEmpty() || env("MAIL_TEST_PROVIDER_IMAP_PORT").isEmpty()) {
        GTEST_SKIP() << "no Dovecot peers (run ./test.sh)";
    }
    // The provider layout has no plain names to fall back on: archive, for example, must resolve
    // to "[Gmail]/All Mail", and junk to a folder called Spam.
    const struct {
        const char* what;
        QString port;
        QString user;
        QJsonObject roles;
    } kServers[] = {
        {"Dovecot defaults",
         env("MAIL_TEST_IMAP_PORT"),
         "alice",
         {{"inbox", "INBOX"},
          {"sent", "Sent"},
          {"drafts", "Drafts"},
          {"trash", "Trash"},
          {"junk", "Junk"},
          {"archive", "Archive"}}},
        {"provider layout",
         env("MAIL_TEST_PROVIDER_IMAP_PORT"),
         "gmail",
         {{"inbox", "INBOX"},
          {"sent", "[Gmail]/Sent Mail"},
          {"drafts", "[Gmail]/Drafts"},
          {"trash", "[Gmail]/Trash"},
          {"junk", "[Gmail]/Spam"},
          {"archive", "[Gmail]/All Mail"}}},
    };
    for (const auto& server : kServers) {
        const CtlRun run = mailctl_folders(server.port, server.user, "secret");
        ASSERT_EQ(run.exit_code, 0) << server.what;
        // Whole objects are compared, so an extra role fails just as a missing or wrong one does.
        EXPECT_EQ(run.out["roles"].toObject(), server.roles) << server.what;
        // Checks the opposite direction: each mailbox named in the roles must itself carry that
        // role. A mailbox absent from the list gives an empty string here and fails too.
        for (auto role = server.roles.begin(); role != server.roles.end(); ++role) {
            const QJsonObject m = mailbox_named(run.out, role.value().toString());
            EXPECT_EQ(m["role"].toString(), role.key()) << server.what;
        }
    }
}

TEST(MailctlFolders, NamesAreKeptRawForCommandsAndDecodedForPeople) {
    if (env("MAIL_TEST_PROVIDER_IMAP_PORT").isEmpty()) GTEST_SKIP() << "no Dovecot peers";
    const CtlRun run = mailctl_folders(env("MAIL_TEST_PROVIDER_IMAP_PORT"), "gmail", "secret");
    ASSERT_EQ(run.exit_code, 0);
    // APw is modified base64 for the 16 bits 00FC, the letter ü, followed by two zero padding
    // bits; the raw spelling is what a command to the server needs.
    const QJsonObject drafts = mailbox_named(run.out, "Entw&APw-rfe");
    EXPECT_EQ(drafts["display_name"].toString(), QString::fromUtf8("Entwürfe"));
    // Qt tells null from undefined, so isNull passes only if the key is present with an explicit
    // null; a mailbox that was not found would fail.
    EXPECT_TRUE(drafts["role"].isNull()) << "a user's folder plays no role";
    // The server's counts beside each mailbox: three in the inbox, the odd
    // ones seen; none for the level that holds no mail.
    EXPECT_EQ(drafts["messages"], QJsonValue(0));
    const QJsonObject inbox = mailbox_named(run.out, "INBOX");
    EXPECT_EQ(inbox["messages"], QJsonValue(3));
    // Of messages 1 to 3, the first and third are seen, which leaves one unread.
    EXPECT_EQ(inbox["unread"], QJsonValue(1));
    const QJsonObject level = mailbox_named(run.out, "[Gmail]");
    // Shows that the level is listed at all before its missing count is examined.
    ASSERT_FALSE(level.isEmpty());
    EXPECT_TRUE(level["messages"].isNull());
    const QJsonObject all = mailbox_named(run.out, "[Gmail]/All Mail");
    EXPECT_EQ(all["delimiter"].toString(), "/");
    EXPECT_EQ(all["parent"].toString(), "[Gmail]");
    EXPECT_TRUE(all["attributes"].toArray().contains(QJsonValue("\\All")));
}

TEST(MailctlFolders, AnAccessTokenSignsInInPlaceOfThePassword) {
    if (env("MAIL_TEST_JWT_KEY").isEmpty()) GTEST_SKIP() << "no Dovecot peers";
    // The token expires an hour from now, well beyond the 90 seconds a run may take. The password
    // passed below is empty, so the sign-in has to come from the token.
    const QString token = peers::jwt("alice", QDateTime::currentSecsSinceEpoch() + 3600);
    const CtlRun run = mailctl_folders(env("MAIL_TEST_IMAP_PORT"), "alice", "", token);
    ASSERT_EQ(run.exit_code, 0) << run.out["error"].toString().toStdString();
    EXPECT_EQ(run.out["roles"].toObject()["trash"].toString(), "Trash");
}

// A failed sign-in still prints a JSON object on standard output, so a caller can read the reason
// there. The mailboxes key must be absent altogether, since an empty list could be taken for an
// account without folders.
TEST(MailctlFolders, AWrongPasswordIsAnErrorObjectAndExitOne) {
    if (env("MAIL_TEST_IMAP_PORT").isEmpty()) GTEST_SKIP() << "no Dovecot peers";
    const CtlRun run = mailctl_folders(env("MAIL_TEST_IMAP_PORT"), "alice", "wrong");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out["error"].toString().contains("authentication failed"))
        << run.out["error"].toString().toStdString();
    EXPECT_FALSE(run.out.contains("mailboxes"));
}

}  // namespace
