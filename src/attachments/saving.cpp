#include "attachments/saving.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "attachments/atomic_write.h"

namespace mail {

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

std::size_t utf8_length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The name's characters in order, as code points; unpaired surrogates are no
// characters at all and are left out rather than becoming replacement marks.
std::vector<char32_t> code_points(const QString& text) {
    std::vector<char32_t> points;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            points.push_back(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else if (!c.isSurrogate()) {
            points.push_back(c.unicode());
        }
    }
    return points;
}

QString without_controls(const QString& name) {
    QString kept;
    for (char32_t c : code_points(name))
        if (!is_control(c)) kept += QString::fromUcs4(&c, 1);
    return kept;
}

// The longest prefix of whole characters within `limit` bytes of UTF-8.
QString within_bytes(const QString& text, std::size_t limit) {
    QString kept;
    std::size_t bytes = 0;
    for (char32_t c : code_points(text)) {
        bytes += utf8_length(c);
        if (bytes > limit) break;
        kept += QString::fromUcs4(&c, 1);
    }
    return kept;
}

// A leading dot would hide the saved file, and a sender could use it to drop
// ".profile" or ".bashrc" into the folder the user picks.
QString without_leading_dots(const QString& name) {
    qsizetype start = 0;
    while (start < name.size() && (name[start] == '.' || name[start].isSpace()))
        ++start;
    return name.mid(start);
}

// The path split into its folder and its last component; a trailing "/"
// names the same entry (and must not make the entry's own check follow a link).
struct SplitPath {
    QByteArray entry;   // the whole path without trailing slashes
    QByteArray parent;  // empty when there is no folder part
    QByteArray name;
};

SplitPath split(const QByteArray& path) {
    SplitPath parts;
    parts.entry = path;
    while (parts.entry.size() > 1 && parts.entry.endsWith('/'))
        parts.entry.chop(1);
    const qsizetype slash = parts.entry.lastIndexOf('/');
    if (slash < 0 || parts.entry == "/") return parts;
    parts.parent = slash == 0 ? QByteArray("/") : parts.entry.left(slash);
    parts.name = parts.entry.mid(slash + 1);
    return parts;
}

// The existing destination's permissions when it is a regular file to replace
// (never its set-id bits: the new content is a stranger's); none when there is
// nothing there yet.
host::Result<std::optional<mode_t>> inspect_destination(const QByteArray& entry) {
    struct stat info {};
    if (::lstat(entry.constData(), &info) != 0) {
        if (errno == ENOENT) return std::optional<mode_t>();
        return host::Error{"couldn’t inspect selected destination: " + reason(errno)};
    }
    if (S_ISLNK(info.st_mode))
        return host::Error{"refusing to overwrite a symbolic-link destination"};
    if (!S_ISREG(info.st_mode)) return host::Error{"selected destination is not a regular file"};
    return std::optional<mode_t>(info.st_mode & 0777);
}

// Opens the parent folder after checking, without following a link, that it
// is a directory; the open refuses a link too and must find the same folder,
// so a folder swapped for a link after the check is not written into.
host::Result<int> open_parent(const QByteArray& parent) {
    struct stat checked {};
    if (::lstat(parent.constData(), &checked) != 0)
        return host::Error{"couldn’t inspect selected folder: " + reason(errno)};
    if (!S_ISDIR(checked.st_mode))
        return host::Error{"selected destination is outside a regular folder"};
    const int fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return host::Error{"couldn’t open selected folder: " + reason(errno)};
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != checked.st_dev ||
        opened.st_ino != checked.st_ino) {
        ::close(fd);
        return host::Error{"selected destination is outside a regular folder"};
    }
    return fd;
}

}  // namespace

QString clean_save_name(const QString& name) {
    const qsizetype cut = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    const QString last = cut >= 0 ? name.mid(cut + 1) : name;
    const QString visible = without_leading_dots(without_controls(last.trimmed()).trimmed());
    const QString cleaned = within_bytes(visible, kMaxSaveNameBytes).trimmed();
    if (cleaned.isEmpty() || cleaned == "." || cleaned == "..") return "attachment";
    return cleaned;
}

host::Status write_attachment_file(const QString& destination, const QByteArray& content) {
    if (std::uint64_t(content.size()) > kMaxSaveBytes)
        return host::Error{
            QString("attachment exceeds the %1-byte save limit").arg(qulonglong(kMaxSaveBytes))};
    const SplitPath path = split(QFile::encodeName(destination));
    auto existing = inspect_destination(path.entry);
    if (!existing) return host::Error{existing.error()};
    if (path.parent.isEmpty() || path.name.isEmpty())
        return host::Error{"selected destination has no parent folder"};
    auto folder = open_parent(path.parent);
    if (!folder) return host::Error{folder.error()};
    host::Status written =
        replace_file_atomically(folder.value(), path.name, content, existing.value());
    ::close(folder.value());
    return written;
}

AttachmentSaveOutcome save_attachment_file(const QString& filename, const QString& destination,
                                           const QByteArray& content) {
    host::Status written = write_attachment_file(destination, content);
    if (!written)
        return AttachmentSaveOutcome::failed("Couldn’t save " + filename + ": " + written.error());
    return AttachmentSaveOutcome::saved("Saved " + filename + " to " + destination);
}

}  // namespace mail
