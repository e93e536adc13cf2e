// Saving a received attachment: hostile names become a safe suggestion, and
// no destination that is not a plain file in a real folder is ever written;
// whatever fails, the file that was there stays whole.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>

#include "attachments/saving.h"

namespace mail {
namespace {

// ---- suggested names --------------------------------------------------------

QString with_char(const char* before, char16_t c, const char* after) {
    // The character is added at run time because a C string would end at the zero, and a lone
    // surrogate has no valid form in a UTF-8 literal.
    return QString(before) + QChar(c) + QString(after);
}

TEST(CleanSaveName, HostileNamesBecomeAPlainNameInTheChosenFolder) {
    struct Case {
        QString name;
        QString expected;
    };
    // The results fit one order of steps: keep what follows the last slash or backslash, drop
    // control characters and lone surrogates, then trim spaces and leading dots. "\x01 \x02" shows
    // why trimming comes last, since removing the controls leaves a single space. Whatever ends up
    // empty becomes "attachment".
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\me\\invoice.pdf", "invoice.pdf"},
        {"folder/", "attachment"},
        {"folder\\", "attachment"},
        {"..", "attachment"},
        {".", "attachment"},
        {"...", "attachment"},
        {".bashrc", "bashrc"},
        {"../.ssh/authorized_keys", "authorized_keys"},
        {". .profile", "profile"},
        {"  spaced out.txt \t", "spaced out.txt"},
        {with_char("a", u'\0', "b.txt"), "ab.txt"},
        {"line\nbreak\r.txt", "linebreak.txt"},
        {"\x01\x02\x1f\x7f", "attachment"},
        {with_char("bell", u'\x85', ".txt"), "bell.txt"},  // a C1 control
        {with_char("esc", u'\x9b', "[2J.txt"), "esc[2J.txt"},
        {"\x01 \x02", "attachment"},
        {with_char("lone", u'\xd800', ".txt"), "lone.txt"},
        {"", "attachment"},
        {"   ", "attachment"},
        {"résumé.pdf", "résumé.pdf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clean_save_name(c.name), c.expected) << c.name.toStdString();
}

TEST(CleanSaveName, LongNamesAreCutAtACharacterBoundaryWithin240Bytes) {
    struct Case {
        QString unit;  // repeated well past the limit
        // This is 240 divided by the UTF-8 size of the unit, so "€" at three bytes is kept 80
        // times. Landing on exactly 240 bytes is allowed.
        int kept_units;
    };
    const Case cases[] = {
        {"a", 240},
        {"é", 120},  // two bytes
        {"€", 80},   // three bytes
        {"😀", 60},   // four bytes, two UTF-16 units
    };
    for (const Case& c : cases) {
        // 300 repeats exceed the limit even for the one-byte unit.
        const QString cleaned = clean_save_name(c.unit.repeated(300));
        const QByteArray utf8 = cleaned.toUtf8();
        EXPECT_LE(utf8.size(), 240) << c.unit.toStdString();
        // A character cut in half would come back from UTF-8 as a replacement character and make
        // the two strings differ.
        EXPECT_EQ(QString::fromUtf8(utf8), cleaned) << c.unit.toStdString();  // no broken char
        EXPECT_EQ(cleaned, c.unit.repeated(c.kept_units)) << c.unit.toStdString();
    }
    // 1 + 80 * 3 bytes would pass the limit inside the last "€": it is left out whole.
    EXPECT_EQ(clean_save_name("a" + QString("€").repeated(100)), "a" + QString("€").repeated(79));
}

// ---- destinations -----------------------------------------------------------

const QByteArray kOld = "the file that was here before";
// Shorter than the old content, so writing over the old bytes without truncating would leave a
// tail that the comparison catches.
const QByteArray kNew = "the attachment's content";

class SaveDestination : public ::testing::Test {
  protected:
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    // A failed assertion leaves this helper and not the test that called it.
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The marker text keeps a missing file from passing for an empty one.
    static QByteArray read(const QString& full) {
        QFile file(full);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    // The target isn't checked, so a link to nothing can be made too. Inside the fixture this name
    // hides the system call, which is why the hard-link test writes ::link.
    void link(const QString& target, const QString& name) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(path(name)).constData()),
                  0);
    }
    // Every entry of a folder: a leftover temporary file shows up here.
    static QStringList entries(const QString& folder) {
        // System is needed for the fifo and the dangling link, which Qt otherwise leaves out.
        // Sorting by name gives the fixed order that the expected lists rely on.
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
};

TEST_F(SaveDestination, ANewFileIsWrittenAndAnExistingOneReplacedKeepingItsPermissions) {
    EXPECT_EQ(save_attachment_file("notes.txt", path("notes.txt"), kNew),
              AttachmentSaveOutcome::saved("Saved notes.txt to " + path("notes.txt")));
    EXPECT_EQ(read(path("notes.txt")), kNew);

    write("old.txt", kOld);
    // chmod isn't subject to the umask, so the file has exactly this mode before it is replaced.
    ASSERT_EQ(::chmod(QFile::encodeName(path("old.txt")).constData(), 0640), 0);
    ASSERT_TRUE(write_attachment_file(path("old.txt"), kNew));
    EXPECT_EQ(read(path("old.txt")), kNew);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path("old.txt")).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), QStringList({"notes.txt", "old.txt"}));
}

TEST_F(SaveDestination, AReplacedFileIsANewFileSoItsOtherNamesKeepTheOldContent) {
    write("old.txt", kOld);
    ASSERT_EQ(::link(QFile::encodeName(path("old.txt")).constData(),
                     QFile::encodeName(path("hardlink.txt")).constData()),
              0);
    ASSERT_TRUE(write_attachment_file(path("old.txt"), kNew));
    EXPECT_EQ(read(path("old.txt")), kNew);
    // Writing into the existing file would have changed this name too, since both point to the
    // same inode. The old content here shows that a new file took over the name old.txt.
    EXPECT_EQ(read(path("hardlink.txt")), kOld);
}

TEST_F(SaveDestination, AnythingButAPlainFileInARealFolderIsRefusedAndLeftAlone) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + "/target.txt";
    {
        // The block closes the file, so its content is on disk before the cases run.
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOld);
    }
    write("plain.txt", kOld);
    link(target, "link-to-file");
    link(elsewhere.path(), "link-to-folder");
    link(elsewhere.path() + "/nothing-yet", "dangling-link");
    // Nothing reads from this fifo, so an ordinary open for writing would block and hang the test.
    // The refusal has to come before that.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));

    struct Case {
        QString destination;
        QString reason;
    };
    // A trailing slash makes the system follow a link, so "link-to-folder/" must still be
    // recognised as one. A missing destination is fine in itself, because a new file is allowed,
    // so "missing/new.txt" fails at the folder instead. "plain.txt/new.txt" fails one step
    // earlier, as a file can't be a parent.
    const Case cases[] = {
        {path("link-to-file"), "refusing to overwrite a symbolic-link destination"},
        {path("link-to-folder"), "refusing to overwrite a symbolic-link destination"},
        {path("link-to-folder") + "/", "refusing to overwrite a symbolic-link destination"},
        {path("dangling-link"), "refusing to overwrite a symbolic-link destination"},
        {path("fifo"), "selected destination is not a regular file"},
        {"/dev/null", "selected destination is not a regular file"},
        {"/dev/full", "selected destination is not a regular file"},
        {path("folder"), "selected destination is not a regular file"},
        {path("folder/.."), "selected destination is not a regular file"},
        {path("link-to-folder/new.txt"), "selected destination is outside a regular folder"},
        {path("link-to-folder/target.txt"), "selected destination is outside a regular folder"},
        {path("plain.txt/new.txt"), "couldn’t inspect selected destination: Not a directory"},
        {path("missing/new.txt"), "couldn’t inspect selected folder: No such file or directory"},
        {"relative.txt", "selected destination has no parent folder"},
        {"", "selected destination has no parent folder"},
    };
    for (const Case& c : cases) {
        const host::Status written = write_attachment_file(c.destination, kNew);
        // Stops on an unexpected success, because the error is read on the next line.
        ASSERT_FALSE(written) << c.destination.toStdString();
        EXPECT_EQ(written.error(), c.reason) << c.destination.toStdString();
    }
    // The refused writes must leave no trace on either side of the links: no changed content, no
    // file created through the dangling link, and no temporary file in the two folders.
    EXPECT_EQ(read(target), kOld);
    EXPECT_EQ(read(path("plain.txt")), kOld);
    EXPECT_FALSE(QFile::exists(elsewhere.path() + "/nothing-yet"));
    EXPECT_FALSE(QFile::exists(elsewhere.path() + "/new.txt"));
    EXPECT_EQ(entries(elsewhere.path()), QStringList({"target.txt"}));
    EXPECT_EQ(entries(dir.path()), QStringList({"dangling-link", "fifo", "folder", "link-to-file",
                                                "link-to-folder", "plain.txt"}));
    EXPECT_EQ(save_attachment_file("a.txt", path("link-to-file"), kNew),
              AttachmentSaveOutcome::failed(
                  "Couldn’t save a.txt: refusing to overwrite a symbolic-link destination"));
}

TEST_F(SaveDestination, ContentUpTo32MiBIsSavedAndOneByteMoreIsRefused) {
    // 32 * 1024 * 1024 is 33554432 bytes, and this exact size must still be accepted. Adding "y"
    // below makes 33554433, the smallest size that is refused.
    const QByteArray limit(qsizetype(kMaxSaveBytes), 'x');
    ASSERT_TRUE(write_attachment_file(path("big.bin"), limit));
    EXPECT_EQ(QFileInfo(path("big.bin")).size(), qint64(kMaxSaveBytes));
    write("old.bin", kOld);
    const host::Status refused = write_attachment_file(path("old.bin"), limit + "y");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "attachment exceeds the 33554432-byte save limit");
    EXPECT_EQ(read(path("old.bin")), kOld);
}

// Travels through the pipe like an ordinary answer, and the caller compares against it to skip the
// test.
constexpr const char* kCannotDrop = "<cannot drop privileges>";

// Runs `body` in a child process without root's power to write anywhere, and
// returns what it wrote to its pipe. Root passes every permission check, so a
// read-only folder only stops an ordinary user.
QString as_unprivileged_user(const std::function<QString()>& body) {
    // The child has its own copy of memory, so text in this pipe is the way for the result to come
    // back. Changes that the body makes to captured variables stay in the child.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        constexpr uid_t kNobody = 65534;
        // Groups go first, because a process that has given up root as its user may no longer
        // change them. A test already run by an ordinary user skips the whole step.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0)) {
            if (::write(pipe_fds[1], kCannotDrop, std::strlen(kCannotDrop)) < 0) ::_exit(3);
            ::_exit(0);
        }
        // The child leaves through _exit on each path. A normal return would continue the test run
        // in a second process, and its fixture would delete the folder that the parent still uses.
        const QByteArray answer = body().toUtf8();
        if (::write(pipe_fds[1], answer.constData(), std::size_t(answer.size())) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    QByteArray answer;
    char buffer[512];
    // Reading ends when no write end is left open, which is why the parent closed its own copy
    // above. It also comes before waitpid, so a child with a long answer can't block on a full
    // pipe.
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, got);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A crash or a failed write gives a text that no expected reason matches, so the caller's
    // check fails.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
    return QString::fromUtf8(answer);
}

TEST_F(SaveDestination, AReadOnlyFolderRefusesTheWriteAndKeepsTheOldFile) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("read-only"));
    write("read-only/old.txt", kOld);
    // The test folder itself must be passable for the unprivileged child.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // The folder's mode is what counts here. The new content goes into a temporary file beside the
    // old one, and creating that needs write permission on the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(path("read-only")).constData(), 0555), 0);
    const QString reason = as_unprivileged_user([&] {
        const host::Status written = write_attachment_file(path("read-only/old.txt"), kNew);
        return written ? QString("written") : written.error();
    });
    ::chmod(QFile::encodeName(path("read-only")).constData(), 0755);
    // Skipping waits until the folder is writable again, so the fixture can delete it.
    if (reason == kCannotDrop) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(reason, "couldn’t create a temporary file in the selected folder: Permission denied");
    EXPECT_EQ(read(path("read-only/old.txt")), kOld);
    EXPECT_EQ(entries(path("read-only")), QStringList({"old.txt"}));
}

// A 64 KiB tmpfs, mounted only where the test may mount (as root); elsewhere
// the disk-full case is skipped.
class FullDisk : public SaveDestination {
  protected:
    // A skip in SetUp keeps the test body from running, but TearDown still runs. The flag is
    // therefore set after the mount has succeeded.
    void SetUp() override {
        mount_point = path("small");
        ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
        if (::mount("tmpfs", QFile::encodeName(mount_point).constData(), "tmpfs", MS_NOSUID,
                    "size=64k,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        // Must happen before the fixture's folder is deleted, since a mount point can't be
        // removed. MNT_DETACH unhooks it even if something still has it open.
        if (mounted) ::umount2(QFile::encodeName(mount_point).constData(), MNT_DETACH);
    }
    QString mount_point;
    bool mounted = false;
};

TEST_F(FullDisk, AWriteThatRunsOutOfSpaceLeavesTheOldFileWholeAndNoTemporaryFile) {
    const QString old_path = mount_point + "/old.txt";
    {
        QFile file(old_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOld);
    }
    // Four times the size of the disk but far below the 32 MiB save limit, so it is the lack of
    // space that stops the write and not the size check.
    const QByteArray too_big(256 * 1024, 'z');
    const host::Status written = write_attachment_file(old_path, too_big);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "couldn’t write the attachment: No space left on device");
    EXPECT_EQ(read(old_path), kOld);
    // The temporary file is created on the same small disk, so a leftover would show up in this
    // list beside old.txt.
    EXPECT_EQ(entries(mount_point), QStringList({"old.txt"}));
}

}  // namespace
}  // namespace mail
