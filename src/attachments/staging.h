#pragma once

// Attachment staging: a picked file's bytes are read once, kept in the blob
// store under their BLAKE3 digest (hashed while they are copied), read back
// and verified, and the draft keeps only a small DraftAttachment record naming
// that content. Everything that later needs the bytes loads them through
// load_attachment, which checks them against the record again.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <chrono>
#include <utility>
#include <vector>

#include "host/core/blob_store.h"
#include "host/core/result.h"
#include "store/draft_bounds.h"
#include "store/message.h"

namespace mail {

inline constexpr const char* kAttachmentLimitText = "attachments are limited to 32 MiB";
inline constexpr const char* kAttachmentRefusedText =
    "Attachment is invalid, duplicated, or exceeds Mail's draft limits";
inline constexpr int kMaxFileNameChars = 180;
inline constexpr int kMaxMediaTypeChars = 127;

// The last path part (after "/" or "\"), at most 180 characters, trimmed;
// "attachment" for an empty result, "." or "..".
QString clean_file_name(const QString& name);
// Trimmed, at most 127 characters, lower-cased; "application/octet-stream"
// unless it holds exactly one "/" and neither starts nor ends with it.
QString clean_media_type(const QString& type);

// An open file descriptor that closes itself.
class OpenedFile {
  public:
    OpenedFile() = default;
    explicit OpenedFile(int fd) : fd_(fd) {}
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void close();

  private:
    int fd_ = -1;
};

// Opens a picked path for staging without ever blocking: a FIFO or a device
// opens at once (and is then refused by stage_file as not a regular file).
// Failure: "could not inspect selected file: {error}".
host::Result<OpenedFile> open_for_staging(const QString& path);

// Inspects the file, copies it into the store in pieces (never more than one
// byte past the limit), hashing as it copies, then reads the stored copy back
// through a mapping and compares it with the file; the file is closed after.
host::Result<DraftAttachment> stage_file(const host::blobstore::BlobStore& store, OpenedFile file,
                                         const QString& picked_name);
// Stores the bytes, reads them back (mapped) and compares them, and describes them.
host::Result<DraftAttachment> stage_bytes(const host::blobstore::BlobStore& store,
                                          const QByteArray& bytes, const QString& picked_name);
// The stored bytes of a record, checked against its size and content id.
host::Result<QByteArray> load_attachment(const host::blobstore::BlobStore& store,
                                         const DraftAttachment& attachment);
// Appends to the draft's list when the list, cleaned, keeps every record;
// otherwise the list is unchanged and the refusal text is the error.
host::Status add_attachment(std::vector<DraftAttachment>& attachments,
                            const DraftAttachment& attachment);

// How long a blob nobody refers to is kept: a file staged into an open compose
// panel is not in any stored draft until the draft is saved, so young blobs are
// never collected.
inline constexpr std::chrono::hours kUnreferencedBlobGrace{24 * 7};

// Removes blobs that no record in `referenced` names and that are older than
// the grace period; returns how many were removed.
std::size_t collect_unused_blobs(const host::blobstore::BlobStore& store,
                                 const std::vector<DraftAttachment>& referenced,
                                 const QDateTime& now);

}  // namespace mail
