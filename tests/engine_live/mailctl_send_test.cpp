// mailctl send as a user runs it, against the SMTP peer and hostile servers.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include "../engine/strict_read.h"
#include "engine/decode/decode.h"
#include "smtp_peers.h"

namespace {

// exit_code stays -1 when the process does not finish, so such a run matches none of the expected
// codes. events holds one JSON object for each non-empty line of standard output.
struct CtlRun {
    int exit_code = -1;
    std::vector<QJsonObject> events;
};

CtlRun mailctl_send(quint16 port, const QStringList& extra) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password goes in through the environment, added to a copy of the test's own, so it does
    // not appear among the process arguments.
    environment.insert("MAIL_PASSWORD", smtp_peers::env("MAIL_TEST_SMTP_PASSWORD"));
    process.setProcessEnvironment(environment);
    process.start(QString(MAIL_BINARY_DIR) + "/mailctl",
                  QStringList{"send", "--email", "alice@example.org", "--user", "alice",
                              "--smtp-host", "localhost", "--smtp-port", QString::number(port),
                              "--ca-file", smtp_peers::env("MAIL_TEST_SMTP_CA_FILE")} +
                      extra);
    CtlRun run;
    // False on a time-out and also when the program could not be started; the caller then gets -1
    // and no events. The QProcess destructor ends a process that is still running.
    if (!process.waitForFinished(60000)) return run;
    run.exit_code = process.exitCode();
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        // A line that is not JSON becomes an empty object and still counts, so stray output makes
        // the tests' check for exactly two events fail.
        if (!line.isEmpty()) run.events.push_back(QJsonDocument::fromJson(line).object());
    }
    return run;
}

// Raw output of a run whose text is for people, with the two streams kept apart because the help
// test checks which one was used. As in CtlRun, -1 means that it did not finish.
struct Plain {
    int exit_code = -1;
    QByteArray out, err;
};

Plain mailctl(const QStringList& args) {
    QProcess process;
    process.start(QString(MAIL_BINARY_DIR) + "/mailctl", args);
    Plain run;
    if (!process.waitForFinished(30000)) return run;
    run.exit_code = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace

// Help that is asked for is an answer, not a mistake: usage on standard output
// and exit 0, for mailctl itself and for each subcommand. A real mistake still
// exits 2 with the usage on standard error.
TEST(Mailctl, HelpPrintsTheUsageAndExitsZero) {
    // shows is a piece of the usage text that must appear for those arguments. For a subcommand it
    // begins with that subcommand's own line, so an unrelated text would not pass.
    const struct {
        QStringList args;
        QByteArray shows;
    } cases[] = {
        {{"--help"}, "mailctl send --email ADDR"},
        {{"-h"}, "mailctl decode FILE..."},
        {{"send", "--help"}, "mailctl send --email ADDR --smtp-host H"},
        {{"verify", "-h"}, "mailctl verify --email ADDR"},
        {{"fetch", "--help"}, "mailctl fetch --email ADDR --imap-host H"},
        {{"decode", "--help"}, "mailctl decode FILE..."},
        {{"search", "--help"}, "mailctl search QUERY..."},
        {{"actions", "--help"}, "mailctl actions list"},
        {{"discover", "--help"}, "mailctl discover ADDRESS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Plain run = mailctl(c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err.data();
        EXPECT_TRUE(run.out.startsWith("usage")) << run.out.data();
        EXPECT_TRUE(run.out.contains(c.shows)) << run.out.data();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.data();
    }
    // The opposite case: the complaint goes to standard error and standard output stays empty, so
    // a script reading the output never takes an error for a result.
    const Plain wrong = mailctl({"frobnicate"});
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_TRUE(wrong.err.contains("unknown command \"frobnicate\""));
    EXPECT_TRUE(wrong.out.isEmpty());
}

TEST(MailctlSend, DeliversWithAnAttachmentAndExitsZero) {
    REQUIRE_SMTP_PEER();
    QTemporaryDir dir;
    QFile attachment(dir.filePath("report.pdf"));
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
    // The explicit length is needed because the text holds a zero byte, at which a plain
    // conversion would stop after 9 bytes. The 20 bytes include the literal's closing zero, and
    // 500 repeats make 10000 bytes with zeros, CRLF and lines that start with a dot.
    const QByteArray content = QByteArray("%PDF-1.4\n\0binary\r\n.", 20).repeated(500);
    attachment.write(content);
    // Closing flushes the buffered bytes; mailctl, a separate process, could otherwise read a
    // short file.
    attachment.close();
    const QString subject = "mailctl " + QUuid::createUuid().toString(QUuid::Id128);
    const CtlRun run =
        mailctl_send(smtp_peers::port("STARTTLS"),
                     {"--to", "Bob <bob@example.org>", "--bcc", "carol@example.org", "--subject",
                      subject, "--body", "hello", "--attach", attachment.fileName()});
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[0]["event"].toString(), "Delivered");
    EXPECT_EQ(run.events[1]["event"].toString(), "Finished");
    auto sunk = smtp_peers::sunk_with(subject.toLatin1());
    ASSERT_TRUE(sunk);
    // Bob and the --bcc address: both are envelope recipients.
    EXPECT_EQ(sunk->envelope["rcpt_tos"].toArray().size(), 2);
    EXPECT_EQ(run.events[0]["bytes"].toInteger(), sunk->message.size());
    auto decoded = mail::decode_message(sunk->message, 0, mail::FolderRole::Inbox);
    ASSERT_TRUE(decoded && decoded->attachments.size() == 1);
    EXPECT_EQ(decoded->attachments[0].filename, "report.pdf");
    // Only a path was given on the command line, so the file name and the type are both worked out
    // by mailctl.
    EXPECT_EQ(decoded->attachments[0].mime, "application/pdf");
    EXPECT_EQ(decoded->attachments[0].data, content);
}

// German, Japanese and a dash in one body, sent as a user would: the message the
// server stored must read back exactly through a strict outside parser, text
// and HTML alike (Latin-script text once arrived garbled everywhere).
TEST(MailctlSend, NonAsciiTextAndHtmlReadBackExactlyOutsideMail) {
    REQUIRE_SMTP_PEER();
    QTemporaryDir dir;
    const QString body = QString::fromUtf8("Grüße aus Köln — 東京");
    const QString html = QString::fromUtf8("<p>Grüße aus <b>Köln</b> — 東京</p>");
    // The HTML is handed over as a file and the plain text as an argument, so both ways in are
    // tested with non-ASCII characters.
    QFile html_file(dir.filePath("body.html"));
    ASSERT_TRUE(html_file.open(QIODevice::WriteOnly));
    html_file.write(html.toUtf8());
    html_file.close();
    const QString subject = QString::fromUtf8("Grüße aus Köln");
    // The marker goes where it stays readable on the wire: in an address.
    const QString marker = QUuid::createUuid().toString(QUuid::Id128);
    const CtlRun run = mailctl_send(smtp_peers::port("STARTTLS"),
                                    {"--to", "bob+" + marker + "@example.org", "--subject", subject,
                                     "--body", body, "--html", html_file.fileName()});
    ASSERT_EQ(run.exit_code, 0);
    auto sunk = smtp_peers::sunk_with(marker.toLatin1());
    ASSERT_TRUE(sunk);

    // Read with strict_read and not with decode_message: a mistake shared by the program's own
    // encoder and decoder would cancel out and go unseen. An empty object means that nothing could
    // be read back, so it is ruled out before the fields are compared.
    const QJsonObject read = strict_read::read_back(sunk->message);
    ASSERT_FALSE(read.isEmpty());
    EXPECT_TRUE(read["defects"].toArray().isEmpty()) << QJsonDocument(read).toJson().data();
    EXPECT_EQ(read["subject"].toString(), subject);
    const QJsonObject plain = strict_read::part_of_type(read, "text/plain");
    const QJsonObject rich = strict_read::part_of_type(read, "text/html");
    // The error of each part is checked before its text, so a decoding problem is reported as such
    // and not just as differing text.
    EXPECT_EQ(plain["error"].toString(), "");
    EXPECT_EQ(rich["error"].toString(), "");
    EXPECT_EQ(strict_read::typed_text(plain), body);
    EXPECT_EQ(strict_read::typed_text(rich), html);
}

TEST(MailctlSend, FailsWithoutAuthAgainstMissingOrInjectedStarttls) {
    REQUIRE_SMTP_PEER();
    for (const char* mode : {"NOSTARTTLS", "INJECTION"}) {
        const CtlRun run = mailctl_send(
            smtp_peers::port(mode), {"--to", "bob@example.org", "--subject", "x", "--body", "y"});
        // A refused send exits 1, apart from the 2 for a wrong command line, and still prints
        // Failed followed by Finished.
        EXPECT_EQ(run.exit_code, 1) << mode;
        ASSERT_EQ(run.events.size(), 2u) << mode;
        EXPECT_EQ(run.events[0]["event"].toString(), "Failed");
        EXPECT_EQ(run.events[0]["operation"].toString(), "smtp");
        EXPECT_FALSE(smtp_peers::scripted_log(QByteArray(mode).toLower().constData())
                         .toUpper()
                         .contains("AUTH"))
            << mode;
    }
}
