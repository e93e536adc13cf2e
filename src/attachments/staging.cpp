#include "attachments/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "attachments/media_type.h"
#include "host/core/log.h"

namespace mail {

namespace {

// What the read-back compares at a time, in one buffer that is reused.
constexpr qsizetype kComparePiece = 1 << 20;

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

// One read of at most size bytes; EINTR is retried.
host::Result<qsizetype> read_some(int fd, char* buffer, qsizetype size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, std::size_t(size));
        if (got >= 0) return qsizetype(got);
        if (errno != EINTR) {
            return host::Error{"could not read selected file: " + error_text(errno)};
        }
    }
}

// Whether the file, read again from its start, holds exactly the stored
// bytes. The key is the digest of what was copied, so a stored copy equal to
// the file is intact: a comparison, not a second hash.
bool file_matches(int fd, QByteArrayView stored) {
    std::vector<char> piece(static_cast<std::size_t>(kComparePiece));
    qsizetype at = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, piece.data(), piece.size(), off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return at == stored.size();
        if (at + got > stored.size() ||
            std::memcmp(piece.data(), stored.data() + at, std::size_t(got)) != 0) {
            return false;
        }
        at += got;
    }
}

DraftAttachment describe(const QString& key, const QString& picked_name, qint64 size) {
    DraftAttachment record;
    record.filename = clean_file_name(picked_name);
    record.content_id = QString(kContentIdPrefix) + key;
    record.mime = clean_media_type(QString::fromLatin1(media_type_for_name(record.filename)));
    record.size = std::uint64_t(size);
    return record;
}

host::Error not_retained(const QString& why) {
    host::log::warn("attachment content not stored", {{"error", why}});
    return host::Error{"could not retain attachment content for this draft"};
}

const char* const kNotVerified = "attachment content failed integrity verification";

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
    // Copied into the store in pieces, hashed as it goes: the file is read once
    // and never held whole. The source's own failures keep their sentences.
    qint64 total = 0;
    std::optional<QString> source_error;
    auto key = store.put_stream([&](char* buffer, qsizetype size) -> host::Result<qsizetype> {
        // Never more than one byte past the limit.
        const qint64 room = qint64(kMaxAttachmentBytes) + 1 - total;
        auto got = read_some(file.fd(), buffer, qsizetype(std::min<qint64>(size, room)));
        if (got) total += got.value();
        if (!got) {
            source_error = got.error();
        } else if (std::uint64_t(total) > kMaxAttachmentBytes) {
            source_error = kAttachmentLimitText;  // it grew while it was read
        }
        if (source_error) return host::Error{*source_error};
        return got;
    });
    if (source_error) return host::Error{*source_error};
    if (!key) return not_retained(key.error());
    // Read back through a mapping, without a copy, and compared with the file.
    const auto stored = store.map(key.value());
    if (!stored || stored->bytes().size() != total || !file_matches(file.fd(), stored->bytes()))
        return host::Error{kNotVerified};
    return describe(key.value(), picked_name, total);
}

host::Result<DraftAttachment> stage_bytes(const host::blobstore::BlobStore& store,
                                          const QByteArray& bytes, const QString& picked_name) {
    if (std::uint64_t(bytes.size()) > kMaxAttachmentBytes) return host::Error{kAttachmentLimitText};
    auto key = store.put(bytes);
    if (!key) return not_retained(key.error());
    // The key is the digest of these bytes, so stored bytes equal to them are
    // intact: a comparison, not a second hash.
    const auto stored = store.map(key.value());
    if (!stored || stored->bytes() != QByteArrayView(bytes)) return host::Error{kNotVerified};
    return describe(key.value(), picked_name, bytes.size());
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
