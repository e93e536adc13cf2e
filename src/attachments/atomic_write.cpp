#include "attachments/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#include "host/core/log.h"

namespace mail {

namespace {

// Each temporary name carries 64 random bits, so a clash is only ever a
// leftover of an earlier run; a few tries are plenty.
constexpr int kTemporaryNameAttempts = 8;
// Writes go to the kernel in pieces of at most this size, so a large
// attachment never asks for one huge write.
constexpr qsizetype kWriteChunk = 1 << 20;

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A short hidden name: the destination's own name may be near the file-name
// limit, so the temporary one is not derived from it.
QByteArray temporary_name() {
    return ".mail-save-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
           ".part";
}

host::Status write_all(int fd, const QByteArray& content) {
    qsizetype written = 0;
    while (written < content.size()) {
        const qsizetype want = std::min(kWriteChunk, content.size() - written);
        const ssize_t got = ::write(fd, content.constData() + written, std::size_t(want));
        if (got < 0) {
            if (errno == EINTR) continue;
            return host::Error{"couldn’t write the attachment: " + reason(errno)};
        }
        written += got;
    }
    return host::ok_status();
}

// Writes, flushes and closes the temporary file; the descriptor is closed in
// every case.
host::Status fill_and_close(int fd, const QByteArray& content, std::optional<mode_t> keep_mode) {
    host::Status status = host::ok_status();
    // fchmod, not the creation mode, so the umask cannot narrow a kept mode.
    if (keep_mode && ::fchmod(fd, *keep_mode) != 0)
        status = host::Error{"couldn’t copy the replaced file’s permissions: " + reason(errno)};
    if (status) status = write_all(fd, content);
    if (status && ::fsync(fd) != 0)
        status = host::Error{"couldn’t flush the attachment to disk: " + reason(errno)};
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd) != 0 && status)
        status = host::Error{"couldn’t write the attachment: " + reason(errno)};
    return status;
}

}  // namespace

host::Status replace_file_atomically(int dir_fd, const QByteArray& name, const QByteArray& content,
                                     std::optional<mode_t> keep_mode) {
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && fd < 0; ++attempt) {
        temporary = temporary_name();
        fd = ::openat(dir_fd, temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0)
        return host::Error{"couldn’t create a temporary file in the selected folder: " +
                           reason(errno)};
    host::Status status = fill_and_close(fd, content, keep_mode);
    if (status && ::renameat(dir_fd, temporary.constData(), dir_fd, name.constData()) != 0)
        status = host::Error{"couldn’t replace the selected destination: " + reason(errno)};
    if (!status) {
        ::unlinkat(dir_fd, temporary.constData(), 0);
        return status;
    }
    // The rename itself is only durable once the folder is flushed. The file
    // is in place either way, so a failure here is logged, not reported.
    if (::fsync(dir_fd) != 0)
        host::log::warn("saved attachment's folder not flushed", {{"error", reason(errno)}});
    return host::ok_status();
}

}  // namespace mail
