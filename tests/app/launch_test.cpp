// Runs the real program the way a user or a script does.
#include <gtest/gtest.h>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Starts the built program as a child process and checks what a caller sees from outside: the exit
// status, the two output streams and the PNG left on disk. Each test hands its arguments to
// run_mail, which waits for the process and returns the results in one ProgramRun. The files the
// tests do get written live in a temporary directory that goes away with the test.
struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

ProgramRun run_mail(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display and no platform chosen: the program must manage on its own.
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(env);
    process.start(MAIL_BINARY_DIR "/mail", arguments);
    process.waitForFinished(60000);
    // A crash has no meaningful exit code, so it is reported as -1 and cannot satisfy a check for
    // 0 or 1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace

TEST(Launch, ScreenshotWritesAPngOfTheSceneSize) {
    QTemporaryDir dir;
    // An unknown scene name is no error: "not-a-scene" must exit with 0 and give a picture of the
    // same size as "wide".
    const std::pair<QString, QSize> cases[] = {
        {"wide", {1280, 800}},        {"narrow", {560, 860}},    {"html_mail", {1280, 820}},
        {"not-a-scene", {1280, 800}}, {"firstrun", {1100, 780}},
    };
    for (const auto& [scene, size] : cases) {
        const QString file = dir.filePath(scene + ".png");
        const ProgramRun run = run_mail({"--scene", scene, "--screenshot", file});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        QImage image(file);
        ASSERT_FALSE(image.isNull()) << scene.toStdString();
        EXPECT_EQ(image.size(), size) << scene.toStdString();
        // A real frame, not a blank canvas: more than a handful of distinct colours.
        QSet<QRgb> colours;
        // Every seventh pixel both ways is enough: 1280 by 800 gives 183 × 115 = 21,045 samples
        // instead of about a million.
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8) << scene.toStdString();
    }
}

TEST(Launch, HelpListsTheScenesAndBadInputFails) {
    const ProgramRun help = run_mail({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("--scene")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("bulk_purge_confirmation"));

    EXPECT_NE(run_mail({"--no-such-option"}).status, 0);
    const ProgramRun unwritable =
        run_mail({"--scene", "wide", "--screenshot", "/nonexistent/dir/x.png"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(unwritable.err.contains("could not write")) << unwritable.err.toStdString();
}

TEST(Launch, OpensAMessageFileReadOnlyAndRefusesWhatIsNotMail) {
    QTemporaryDir dir;
    const QString eml = dir.filePath("note.eml");
    {
        // The inner block ends the QFile's life, which flushes and closes the message before the
        // program opens it.
        QFile file(eml);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "From: Ada <ada@example.org>\r\nSubject: Hello\r\nMessage-ID: <v1@example.org>\r\n"
            "Content-Type: text/html; charset=utf-8\r\n\r\n<h1>Hello</h1><p>Body</p>\r\n");
    }
    const QString png = dir.filePath("note.png");
    const ProgramRun shown = run_mail({eml, "--screenshot", png});
    ASSERT_EQ(shown.status, 0) << shown.err.toStdString();
    EXPECT_EQ(QImage(png).size(), QSize(1280, 800));

    const QString empty = dir.filePath("empty.eml");
    // The temporary QFile leaves a file that exists but holds no bytes, so this run fails on the
    // content, while the absent file below fails on opening.
    QFile(empty).open(QIODevice::WriteOnly);
    const ProgramRun refused = run_mail({empty, "--screenshot", dir.filePath("x.png")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("does not hold a mail message")) << refused.err.toStdString();
    const ProgramRun missing =
        run_mail({dir.filePath("absent.eml"), "--screenshot", dir.filePath("y.png")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains("cannot open")) << missing.err.toStdString();
}
