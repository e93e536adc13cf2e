#include "attachments/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "attachments/media_type.h"
#include "host/core/log.h"

namespace mail {

namespace {

constexpr qsizetype kReadChunk = 1 << 20;

QString error_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// At most `limit` characters (code points), never splitting a surrogate pair.
QString first_chars(const QString& text, int limit) {
    int kept = 0;
    qsizetype i = 0;
    while (i < text.size() && kept < limit) {
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2
                                                                                                : 1;
        ++kept;
    }
    return text.left(i);
}

// Reads to the end, but never more than max bytes; EINTR is retried. The
// expected size is reserved up front so a large file is not copied as it grows.
host::Result<QByteArray> read_bounded(int fd, qsizetype max, qsizetype expected) {
    QByteArray bytes;
    bytes.reserve(std::min(max, expected + 1));
    while (bytes.size() < max) {
        const qsizetype want = std::min(kReadChunk, max - bytes.size());
        const qsizetype at = bytes.size();
        bytes.resize(at + want);
        const ssize_t got = ::read(fd, bytes.data() + at, std::size_t(want));
        if (got < 0) {
            const int error = errno;
            bytes.resize(at);
            if (error == EINTR) continue;
            return host::Error{"could not read selected file: " + error_text(error)};
        }
        bytes.resize(at + got);
        if (got == 0) break;
    }
    return bytes;
}

}  // namespace

OpenedFile::~OpenedFile() {
    close();
}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void OpenedFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

QString clean_file_name(const QString& name) {
    const qsizetype cut = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    const QString last = cut >= 0 ? name.mid(cut + 1) : name;
    const QString cleaned = first_chars(last, kMaxFileNameChars).trimmed();
    if (cleaned.isEmpty() || cleaned == "." || cleaned == "..") return "attachment";
    return cleaned;
}

QString clean_media_type(const QString& type) {
    const QString cleaned = first_chars(type.trimmed(), kMaxMediaTypeChars).toLower();
    if (cleaned.count('/') == 1 && !cleaned.startsWith('/') && !cleaned.endsWith('/'))
        return cleaned;
    return "application/octet-stream";
}

host::Result<OpenedFile> open_for_staging(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return host::Error{"could not inspect selected file: " + error_text(errno)};
    return OpenedFile(fd);
}

host::Result<DraftAttachment> stage_file(const host::blobstore::BlobStore& store, OpenedFile file,
                                         const QString& picked_name) {
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        return host::Error{"could not inspect selected file: " + error_text(errno)};
    if (!S_ISREG(info.st_mode)) return host::Error{"the selected item is not a regular file"};
    if (std::uint64_t(info.st_size) > kMaxAttachmentBytes) return host::Error{kAttachmentLimitText};
    // A regular file never blocks; the flag only mattered for opening.
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags >= 0) ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK);
    auto bytes =
        read_bounded(file.fd(), qsizetype(kMaxAttachmentBytes) + 1, qsizetype(info.st_size));
    file.close();
    if (!bytes) return host::Error{bytes.error()};
    if (std::uint64_t(bytes.value().size()) > kMaxAttachmentBytes)
        return host::Error{kAttachmentLimitText};  // it grew while it was read
    return stage_bytes(store, bytes.value(), picked_name);
}

host::Result<DraftAttachment> stage_bytes(const host::blobstore::BlobStore& store,
                                          const QByteArray& bytes, const QString& picked_name) {
    if (std::uint64_t(bytes.size()) > kMaxAttachmentBytes) return host::Error{kAttachmentLimitText};
    auto key = store.put(bytes);
    if (!key) {
        host::log::warn("attachment content not stored", {{"error", key.error()}});
        return host::Error{"could not retain attachment content for this draft"};
    }
    const auto stored = store.get(key.value());
    if (!stored || stored->size() != bytes.size() || *stored != bytes ||
        !store.verify(key.value(), *stored))
        return host::Error{"attachment content failed integrity verification"};
    DraftAttachment record;
    record.filename = clean_file_name(picked_name);
    record.content_id = QString(kContentIdPrefix) + key.value();
    record.mime = clean_media_type(QString::fromLatin1(media_type_for_name(record.filename)));
    record.size = std::uint64_t(bytes.size());
    return record;
}

host::Result<QByteArray> load_attachment(const host::blobstore::BlobStore& store,
                                         const DraftAttachment& attachment) {
    const QString& name = attachment.filename;
    if (!attachment_is_valid(attachment))
        return host::Error{"attachment " + name + " has invalid metadata"};
    const QString prefix = kContentIdPrefix;
    if (!attachment.content_id.startsWith(prefix))
        return host::Error{"attachment " + name + " has invalid content identity"};
    const QString key = attachment.content_id.mid(prefix.size());
    const auto bytes = store.get(key);
    if (!bytes) return host::Error{"attachment " + name + " is not available on this device yet"};
    if (std::uint64_t(bytes->size()) > kMaxAttachmentBytes ||
        std::uint64_t(bytes->size()) != attachment.size || !store.verify(key, *bytes))
        return host::Error{"attachment " + name + " failed integrity validation"};
    return *bytes;
}

host::Status add_attachment(std::vector<DraftAttachment>& attachments,
                            const DraftAttachment& attachment) {
    std::vector<DraftAttachment> appended = attachments;
    appended.push_back(attachment);
    std::vector<DraftAttachment> cleaned = clean_attachment_list(appended);
    if (cleaned.size() < appended.size()) return host::Error{kAttachmentRefusedText};
    attachments = std::move(cleaned);
    return host::ok_status();
}

std::size_t collect_unused_blobs(const host::blobstore::BlobStore& store,
                                 const std::vector<DraftAttachment>& referenced,
                                 const QDateTime& now) {
    const QString prefix = kContentIdPrefix;
    std::set<QString> kept;
    for (const DraftAttachment& a : referenced)
        if (a.content_id.startsWith(prefix)) kept.insert(a.content_id.mid(prefix.size()));
    const QDateTime cutoff = now.addSecs(-std::chrono::seconds(kUnreferencedBlobGrace).count());
    std::size_t removed = 0;
    for (const host::blobstore::BlobInfo& blob : store.list()) {
        if (kept.count(blob.key) || blob.modified > cutoff) continue;
        if (store.remove(blob.key)) ++removed;
    }
    if (removed > 0)
        host::log::info("unused attachment content removed", {{"count", int(removed)}});
    return removed;
}

}  // namespace mail
