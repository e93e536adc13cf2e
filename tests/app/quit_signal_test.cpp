// The window quits through its event loop on SIGTERM and SIGINT, so a scene's
// temporary sample folder is removed as on any ordinary close.
#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

namespace {

QStringList sample_folders(const QString& tmp) {
    return QDir(tmp).entryList({"quor-mail-sample-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(QuitOnSignals, SceneFolderIsRemovedOnTermAndInt) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir tmp;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", tmp.path());
        process.setProcessEnvironment(env);
        process.start(MAIL_BINARY_DIR "/mail", {"--scene", "wide"});
        ASSERT_TRUE(process.waitForStarted(10000));

        // Wait until the window runs its loop (it says so once shown).
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        while (!err.contains("window shown") && clock.elapsed() < 30000) {
            process.waitForReadyRead(200);
            err += process.readAllStandardError();
        }
        ASSERT_TRUE(err.contains("window shown")) << err.toStdString();
        ASSERT_EQ(sample_folders(tmp.path()).size(), 1);

        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(sample_folders(tmp.path()).isEmpty())
            << sample_folders(tmp.path()).join(' ').toStdString();
    }
}
