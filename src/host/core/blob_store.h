#pragma once

// The host's content-addressed blob store: bytes kept under the BLAKE3 digest
// of their content, one file per blob in the application's data folder. A key
// is the digest as 64 lower-case hexadecimal digits; anything else is refused
// before it can name a path.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/core/result.h"

namespace host::blobstore {

// Reads never return more than this: the largest content any caller stores
// (an attachment of 32 MiB) with room to spare, so a damaged or planted file
// cannot make a read allocate without bound.
inline constexpr qint64 kMaxBlobBytes = 64 * 1024 * 1024;
inline constexpr int kKeyLength = 64;

// The BLAKE3 digest of the bytes as 64 lower-case hexadecimal digits.
QString blake3_hex(QByteArrayView bytes);
// Exactly 64 characters, each 0-9 or a-f.
bool key_is_valid(const QString& key);

struct BlobInfo {
    QString key;
    qint64 size = 0;
    QDateTime modified;
};

// Fills the buffer with up to size bytes of the content and says how many;
// 0 at its end, or an error that ends the store.
using ByteSource = std::function<Result<qsizetype>(char* buffer, qsizetype size)>;

// A stored blob's bytes mapped read-only, so reading them back costs no copy.
class MappedBlob {
  public:
    QByteArrayView bytes() const { return {data_, size_}; }

  private:
    friend class BlobStore;
    std::unique_ptr<QFile> file_;
    const char* data_ = nullptr;
    qint64 size_ = 0;
};

class BlobStore {
  public:
    explicit BlobStore(QString root) : root_(std::move(root)) {}
    // "<data folder>/blobs"; an error when the data folder is unknown.
    static Result<BlobStore> open_default();

    const QString& root() const { return root_; }

    // Stores the bytes and returns their key. The file is written beside its
    // final name and renamed into place, so a crash leaves either the whole
    // blob or none; content already stored intact is not written again.
    Result<QString> put(QByteArrayView bytes) const;
    // The same for content that arrives in pieces: each piece is hashed as it
    // is written, so the content is read once and never held whole. The
    // source's own error is returned as it is.
    Result<QString> put_stream(const ByteSource& source) const;
    // The stored bytes mapped read-only, under the same conditions as get().
    std::optional<MappedBlob> map(const QString& key) const;
    // The stored bytes, or none when the key is malformed, the blob is absent,
    // unreadable or larger than kMaxBlobBytes.
    std::optional<QByteArray> get(const QString& key) const;
    // Whether the bytes are the content the key names.
    bool verify(const QString& key, QByteArrayView bytes) const;
    bool contains(const QString& key) const;
    // Removes a blob; removing an absent one succeeds.
    Status remove(const QString& key) const;
    // Every well-formed blob file, with its size and modification time.
    std::vector<BlobInfo> list() const;

  private:
    QString path_for(const QString& key) const;

    QString root_;
};

}  // namespace host::blobstore
