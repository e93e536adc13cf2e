/*
 * Takes files through the staging path and back: a path is opened with open_for_staging, the open
 * file is moved into stage_file or bytes go straight to stage_bytes, and the DraftAttachment that
 * results is read back from the blob store with load_attachment. Each fixture test gets its own
 * temporary directory holding both the source files and the store, so blob counts start at zero.
 * The plain tests check the helpers that clean names and media types and the rules for adding to a
 * draft's list.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include "attachments/staging.h"

namespace mail {
namespace {

using host::blobstore::BlobStore;

class StagingTest : public ::testing::Test {
  protected:
    // The QFile is closed and flushed by its destructor on return, so the bytes are on disk before
    // a caller opens the path again.
    QString write_file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Growing the file with resize gives it the wanted length without building that many bytes in
    // memory.
    QString sparse_file(const QString& name, qint64 size) {
        const QString path = dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }
    // An error from opening is passed on unchanged, so a test can compare the exact text of
    // whichever step refused.
    host::Result<DraftAttachment> stage_path(const QString& path, const QString& name) {
        auto file = open_for_staging(path);
        if (!file) return host::Error{file.error()};
        return stage_file(store, std::move(file).value(), name);
    }
    std::size_t blob_count() const { return store.list().size(); }

    // Must stay above store: members are initialised in declaration order, and the store's root is
    // built from dir.path().
    QTemporaryDir dir;
    BlobStore store{dir.path() + "/blobs"};
};

TEST_F(StagingTest, AStagedFileIsDescribedByItsDigestNameTypeAndSize) {
    const QString path = write_file("report.PDF", "%PDF-1.4 tiny");
    // The name given is a full path that differs from where the file lies, so the record can only
    // say "report.PDF" if the folders were cut off. The upper-case extension must still lead to
    // application/pdf.
    auto staged = stage_path(path, "/home/me/Documents/report.PDF");
    ASSERT_TRUE(staged) << staged.error().toStdString();
    const DraftAttachment& a = staged.value();
    EXPECT_EQ(a.filename, "report.PDF");
    EXPECT_EQ(a.mime, "application/pdf");
    EXPECT_EQ(a.size, 13u);
    EXPECT_EQ(a.content_id,
              QString(kContentIdPrefix) + host::blobstore::blake3_hex("%PDF-1.4 tiny"));
    EXPECT_TRUE(attachment_is_valid(a));
    auto loaded = load_attachment(store, a);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.value(), QByteArray("%PDF-1.4 tiny"));
}

TEST_F(StagingTest, ExactlyThirtyTwoMebibytesStagesAndOneByteMoreIsRefused) {
    // 33554432 is 32 * 1024 * 1024, the largest size accepted.
    auto at_limit = stage_path(sparse_file("big.bin", 33554432), "big.bin");
    ASSERT_TRUE(at_limit) << at_limit.error().toStdString();
    EXPECT_EQ(at_limit.value().size, 33554432u);
    // Counted after the file at the limit was stored, so the later comparison sees only what the
    // refused one might leave.
    const std::size_t before = blob_count();
    auto over = stage_path(sparse_file("bigger.bin", 33554433), "bigger.bin");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "attachments are limited to 32 MiB");
    EXPECT_EQ(blob_count(), before) << "nothing half-staged is left behind";
    // Bytes handed over in memory meet the same limit as a file.
    EXPECT_EQ(stage_bytes(store, QByteArray(33554433, 'x'), "x").error(),
              "attachments are limited to 32 MiB");
}

TEST_F(StagingTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    const QString fifo = dir.path() + "/pipe";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a plain
    // blocking open would hang the test. Reading /dev/zero would never reach an end.
    for (const QString& path : {dir.path(), fifo, QString("/dev/null"), QString("/dev/zero")}) {
        auto staged = stage_path(path, "x");
        ASSERT_FALSE(staged) << path.toStdString();
        EXPECT_EQ(staged.error(), "the selected item is not a regular file") << path.toStdString();
    }
    EXPECT_EQ(blob_count(), 0u);
}

TEST_F(StagingTest, VanishedAndUnreadableFilesSayWhy) {
    auto gone = open_for_staging(dir.path() + "/gone.txt");
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().startsWith("could not inspect selected file: "))
        << gone.error().toStdString();
    // Root may read a file whatever its mode bits say, so the unreadable case proves something
    // only for other users.
    if (::geteuid() != 0) {
        const QString path = write_file("secret.txt", "x");
        ::chmod(QFile::encodeName(path).constData(), 0);
        EXPECT_TRUE(open_for_staging(path).error().startsWith("could not inspect selected file: "));
    }
}

TEST_F(StagingTest, StoredContentThatChangedIsCaughtWhenLoaded) {
    DraftAttachment a = stage_bytes(store, "original", "a.txt").value();
    // The store's key is the content id without its prefix, and the blob lies in a subfolder named
    // by the key's first two characters. A change to that layout breaks the path built here.
    const QString key = a.content_id.mid(QString(kContentIdPrefix).size());
    QFile blob(store.root() + "/" + key.left(2) + "/" + key);
    ASSERT_TRUE(blob.open(QIODevice::WriteOnly));
    // Same length as "original", so comparing sizes would miss the change and only the digest can
    // reveal it.
    blob.write("0riginal");
    blob.close();
    EXPECT_EQ(load_attachment(store, a).error(), "attachment a.txt failed integrity validation");

    DraftAttachment wrong_size = stage_bytes(store, "sized", "b.txt").value();
    // The blob is intact and its digest matches, but it holds 5 bytes while the record claims 4.
    wrong_size.size = 4;
    EXPECT_EQ(load_attachment(store, wrong_size).error(),
              "attachment b.txt failed integrity validation");

    DraftAttachment elsewhere = a;
    // A well-formed id that no blob has: the record passes as valid and the answer is that the
    // content is absent, not damaged.
    elsewhere.content_id = QString(kContentIdPrefix) + QString(64, 'e');
    EXPECT_EQ(load_attachment(store, elsewhere).error(),
              "attachment a.txt is not available on this device yet");

    DraftAttachment bad = a;
    // The blob behind this record was overwritten above, yet the error names the metadata, so the
    // record is checked before its content.
    bad.filename = "a/b";
    EXPECT_EQ(load_attachment(store, bad).error(), "attachment a/b has invalid metadata");
}

TEST(CleanFileName, KeepsTheLastPartTrimmedAndBounded) {
    // Blank names and the dot entries fall back to "attachment", and 200 characters are cut to
    // 180.
    const std::pair<QString, QString> cases[] = {
        {"C:\\Users\\me\\notes.txt", "notes.txt"},
        {"/tmp/a/b/photo.jpg", "photo.jpg"},
        {"   ", "attachment"},
        {"dir/..", "attachment"},
        {".", "attachment"},
        {"  spaced name.txt  ", "spaced name.txt"},
        {QString(200, 'n'), QString(180, 'n')},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(clean_file_name(in), out) << in.toStdString();
}

TEST(CleanMediaType, LowerCasesAndFallsBackToOctetStream) {
    const std::pair<QString, QString> cases[] = {
        {"  Text/PLAIN ", "text/plain"},        {"text/", "application/octet-stream"},
        {"/plain", "application/octet-stream"}, {"a/b/c", "application/octet-stream"},
        {"plain", "application/octet-stream"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(clean_media_type(in), out) << in.toStdString();
}

DraftAttachment record(int n, std::uint64_t size) {
    // The number is written in hexadecimal and padded with zeros to 64 digits, so 17 ends in "11"
    // and different numbers give different ids.
    return {QString(kContentIdPrefix) + QString("%1").arg(n, 64, 16, QChar('0')), "f.bin",
            "application/octet-stream", size};
}

TEST(AddAttachment, DuplicatesTheSeventeenthAndTheTotalOverflowAreRefused) {
    std::vector<DraftAttachment> list;
    ASSERT_TRUE(add_attachment(list, record(1, 10)));
    EXPECT_EQ(add_attachment(list, record(1, 10)).error(), kAttachmentRefusedText);
    for (int i = 2; i <= 16; ++i)
        ASSERT_TRUE(add_attachment(list, record(i, 10)));
    // The list holds 16 entries of 10 bytes, 160 in all, so the count refuses this one and not the
    // total.
    EXPECT_FALSE(add_attachment(list, record(17, 10)));
    EXPECT_EQ(list.size(), 16u);

    std::vector<DraftAttachment> large;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(add_attachment(large, record(100 + i, 33554432)));
    // Four times 33554432 is 134217728 bytes, exactly the total allowed. One byte more is refused
    // although only 4 entries are in the list.
    EXPECT_FALSE(add_attachment(large, record(200, 1))) << "128 MiB is the draft's total";
    EXPECT_EQ(large.size(), 4u);
}

TEST_F(StagingTest, SameFileTwiceHasOneContentIdAndTheSecondAddIsRefused) {
    const QString path = write_file("same.txt", "same");
    const DraftAttachment first = stage_path(path, "same.txt").value();
    const DraftAttachment second = stage_path(path, "same.txt").value();
    // The id follows from the content alone, which is what lets the list recognise the second copy
    // as a duplicate.
    EXPECT_EQ(first.content_id, second.content_id);
    std::vector<DraftAttachment> list;
    ASSERT_TRUE(add_attachment(list, first));
    EXPECT_FALSE(add_attachment(list, second));
}

TEST_F(StagingTest, CollectionKeepsReferencedAndYoungBlobsOnly) {
    const DraftAttachment kept = stage_bytes(store, "kept", "k").value();
    (void)stage_bytes(store, "orphan", "o").value();
    const QDateTime soon = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(collect_unused_blobs(store, {kept}, soon), 0u) << "young blobs may be in a compose";
    // The clock is passed in, so moving it 30 days ahead ages both blobs without waiting. Only the
    // one missing from the kept list may then go.
    const QDateTime later = soon.addDays(30);
    EXPECT_EQ(collect_unused_blobs(store, {kept}, later), 1u);
    ASSERT_EQ(blob_count(), 1u);
    EXPECT_TRUE(load_attachment(store, kept));
}

}  // namespace
}  // namespace mail
