/*
 * Stores content in files named by the BLAKE3 hash of their bytes, so equal content gets the same
 * key and shares one file. Content arrives either whole in memory or in pieces from a source; both
 * ways write under a temporary name and move the file to its final path when it is complete.
 * Reading copies the bytes or maps the file, and neither compares them with the key: that is
 * verify's job. Methods that take a key check its form before they build a path from it.
 */
#include "host/core/blob_store.h"

#include <blake3.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "host/core/paths.h"

namespace host::blobstore {

namespace {

QString hex_of(blake3_hasher& hasher) {
    std::uint8_t digest[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
    // The 32 digest bytes become 64 lower-case hex digits, the only letter case key_is_valid
    // accepts.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), BLAKE3_OUT_LEN).toHex());
}

}  // namespace

QString blake3_hex(QByteArrayView bytes) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), std::size_t(bytes.size()));
    return hex_of(hasher);
}

// Hex digits alone also rule out slashes and dots, so a valid key cannot lead path_for out of its
// folder.
bool key_is_valid(const QString& key) {
    if (key.size() != kKeyLength) return false;
    for (QChar c : key) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))) return false;
    }
    return true;
}

Result<BlobStore> BlobStore::open_default() {
    const auto data = host::data_root();
    if (!data) return Error{"the data folder is not available"};
    return BlobStore(*data + "/blobs");
}

// Two-digit fan-out keeps folders small however many blobs there are.
QString BlobStore::path_for(const QString& key) const {
    // A key that starts with "ab12" lands in root/ab/ under its full name. The key is not checked
    // here; callers do that or pass a fresh hash.
    return root_ + '/' + key.left(2) + '/' + key;
}

Result<QString> BlobStore::put(QByteArrayView bytes) const {
    if (bytes.size() > kMaxBlobBytes) return Error{"the content is too large to store"};
    const QString key = blake3_hex(bytes);
    const QString path = path_for(key);
    // The cheap size test comes before the full read and hash. A damaged file of the right size
    // fails verify and is written anew. A missing file has size 0, so empty content passes the
    // size test, but get then finds nothing and the write goes ahead.
    if (QFileInfo(path).size() == bytes.size())
        if (auto existing = get(key); existing && verify(key, *existing)) return key;
    if (!QDir().mkpath(QFileInfo(path).path()))
        return Error{"could not create the blob folder " + QFileInfo(path).path()};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Error{file.errorString()};
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        file.cancelWriting();
        return Error{file.errorString()};
    }
    if (!file.commit()) return Error{file.errorString()};
    return key;
}

namespace {

// The piece put_stream copies at a time: one buffer, reused, so the copy
// touches no fresh memory.
constexpr qsizetype kStreamPiece = 1 << 20;

}  // namespace

// The key is known only after the last piece, so the bytes first go to a temporary file inside the
// root, on the same file system as the usual target, where a rename needs no copy. Each early
// return leaves that file to be removed by its destructor.
Result<QString> BlobStore::put_stream(const ByteSource& source) const {
    if (!QDir().mkpath(root_)) return Error{"could not create the blob folder " + root_};
    // Named unlike any key, so list() never takes a half-written file for a blob.
    QTemporaryFile file(root_ + "/incoming-XXXXXX");
    if (!file.open()) return Error{file.errorString()};
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    std::vector<char> piece(static_cast<std::size_t>(kStreamPiece));
    qint64 total = 0;
    for (;;) {
        // The source fills the buffer and returns the byte count, which must not exceed the size
        // passed. Zero or less ends the content.
        auto got = source(piece.data(), kStreamPiece);
        if (!got) return Error{got.error()};
        if (got.value() <= 0) break;
        total += got.value();
        // Tested before the piece is hashed or written; content of exactly kMaxBlobBytes is still
        // accepted.
        if (total > kMaxBlobBytes) return Error{"the content is too large to store"};
        blake3_hasher_update(&hasher, piece.data(), std::size_t(got.value()));
        if (file.write(piece.data(), got.value()) != got.value()) return Error{file.errorString()};
    }
    const QString key = hex_of(hasher);
    const QString path = path_for(key);
    if (QFileInfo(path).size() == total) {
        // Mapped instead of read, so checking a large existing blob needs no second copy in
        // memory.
        if (auto existing = map(key); existing && verify(key, existing->bytes())) return key;
    }
    if (!QDir().mkpath(QFileInfo(path).path()))
        return Error{"could not create the blob folder " + QFileInfo(path).path()};
    // As durable as put(): the bytes reach the disk before the name does.
    if (!file.flush() || ::fdatasync(file.handle()) != 0) return Error{file.errorString()};
    // rename replaces a file already at the target, such as one that just failed verify.
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        return Error{"could not store the content as " + path};
    }
    // The file now belongs to the store under its new name, so the temporary object must no longer
    // try to delete it.
    file.setAutoRemove(false);
    return key;
}

// The result carries the open QFile along, because the mapping ends when that object is destroyed.
std::optional<MappedBlob> BlobStore::map(const QString& key) const {
    if (!key_is_valid(key)) return std::nullopt;
    MappedBlob out;
    out.file_ = std::make_unique<QFile>(path_for(key));
    if (!out.file_->open(QIODevice::ReadOnly)) return std::nullopt;
    out.size_ = out.file_->size();
    if (out.size_ > kMaxBlobBytes) return std::nullopt;
    // A mapping of zero length is not possible, so an empty blob returns here as a success with
    // size 0.
    if (out.size_ == 0) return out;
    out.data_ = reinterpret_cast<const char*>(out.file_->map(0, out.size_));
    if (!out.data_) return std::nullopt;
    return out;
}

std::optional<QByteArray> BlobStore::get(const QString& key) const {
    if (!key_is_valid(key)) return std::nullopt;
    QFile file(path_for(key));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 size = file.size();
    if (size > kMaxBlobBytes) return std::nullopt;
    // Sized by the file (a read buffer of the whole bound would cost its pages
    // every time), one byte past it so a file that grew meanwhile is noticed.
    QByteArray bytes = file.read(size + 1);
    // For a file of 10 bytes up to 11 are requested; receiving 11 means it grew after size() was
    // read.
    if (bytes.size() > size || file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

bool BlobStore::verify(const QString& key, QByteArrayView bytes) const {
    return key_is_valid(key) && blake3_hex(bytes) == key;
}

// Tells only that a file with this name exists; its content may still fail verify.
bool BlobStore::contains(const QString& key) const {
    return key_is_valid(key) && QFileInfo::exists(path_for(key));
}

// Removing a blob that is not there succeeds, so the call can be repeated.
Status BlobStore::remove(const QString& key) const {
    if (!key_is_valid(key)) return Error{"invalid blob key"};
    QFile file(path_for(key));
    if (file.exists() && !file.remove()) return Error{file.errorString()};
    return ok_status();
}

// The order is whatever the directory walk yields, and a root that does not exist gives an empty
// list. A file counts only where path_for would place it.
std::vector<BlobInfo> BlobStore::list() const {
    std::vector<BlobInfo> out;
    QDirIterator it(root_, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Temporary files of an interrupted write and strangers are not blobs.
        if (!key_is_valid(info.fileName()) || info.dir().dirName() != info.fileName().left(2))
            continue;
        out.push_back({info.fileName(), info.size(), info.lastModified()});
    }
    return out;
}

}  // namespace host::blobstore
