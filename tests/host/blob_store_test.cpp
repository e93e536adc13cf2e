/*
 * Checks a store that files content under its own BLAKE3 digest. The hash is first compared with
 * known vectors and the key format tested, since the store tests then use blake3_hex() as their
 * reference. The fixture gives each test an empty store in a temporary folder. Content goes in
 * whole through put() or in pieces through put_stream(), and comes back through get() or map().
 * Damaged files, malformed keys, stray files and failing sources are covered too.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>

#include "host/core/blob_store.h"

namespace host::blobstore {
namespace {

// The published BLAKE3 test vectors: input byte i is i mod 251.
QByteArray vector_input(int length) {
    // The pattern repeats every 251 bytes, a prime, so it never lines up with power-of-two block
    // sizes and swapped blocks would change the hash.
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// BLAKE3 splits input into chunks of 1024 bytes and joins them as a tree, so the lengths sit on
// and just around multiples of 1024, where an off-by-one in the last chunk would show.
TEST(Blake3, MatchesPublishedTestVectorsAcrossChunkAndSimdBoundaries) {
    struct Case {
        int length;
        const char* hash;
    };
    const Case cases[] = {
        {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
        {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
        {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
        {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
        {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
        {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
        {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
        {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
        {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
        {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
        {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
        {5120, "9cadc15fed8b5d854562b26a9536d9707cadeda9b143978f319ab34230535833"},
        {5121, "628bd2cb2004694adaab7bbd778a25df25c47b9d4155a55f8fbd79f2fe154cff"},
        {6144, "3e2e5b74e048f3add6d21faab3f83aa44d3b2278afb83b80b3c35164ebeca205"},
        {6145, "f1323a8631446cc50536a9f705ee5cb619424d46887f3c376c695b70e0f0507f"},
        {7168, "61da957ec2499a95d6b8023e2b0e604ec7f6b50e80a9678b89d2628e99ada77a"},
        {7169, "a003fc7a51754a9b3c7fae0367ab3d782dccf28855a03d435f8cfe74605e7817"},
        {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
        {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
        {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
        {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
        {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blake3_hex(vector_input(c.length)), QString(c.hash)) << c.length;
    // A short text checks the hash without going through vector_input().
    EXPECT_EQ(blake3_hex("abc"),
              QString("6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85"));
}

TEST(BlobKey, OnlySixtyFourLowerCaseHexDigitsNameABlob) {
    const QString good(64, 'a');
    EXPECT_TRUE(key_is_valid(good));
    EXPECT_FALSE(key_is_valid(QString(63, 'a')));
    EXPECT_FALSE(key_is_valid(QString(65, 'a')));
    EXPECT_FALSE(key_is_valid(QString(64, 'A')));
    // Three characters plus 61 make exactly 64, so this one is refused for its characters and not
    // for its length.
    EXPECT_FALSE(key_is_valid("../" + QString(61, 'a')));
}

class BlobStoreTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // Declared after dir because its initializer uses dir.path(); it is also destroyed first,
    // before the folder is removed.
    BlobStore store{dir.path() + "/blobs"};
};

TEST_F(BlobStoreTest, PutReturnsTheDigestAndGetReturnsTheSameBytes) {
    const QByteArray bytes = vector_input(70000);
    auto key = store.put(bytes);
    ASSERT_TRUE(key) << key.error().toStdString();
    EXPECT_EQ(key.value(), blake3_hex(bytes));
    const auto read = store.get(key.value());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, bytes);
    EXPECT_TRUE(store.verify(key.value(), *read));
    // A prefix of the right content must fail, so verify() can't accept bytes merely for being
    // undamaged as far as they go.
    EXPECT_FALSE(store.verify(key.value(), bytes.left(100)));
    // Content addressing: the same bytes land under the same key, once.
    EXPECT_EQ(store.put(bytes).value(), key.value());
    EXPECT_EQ(store.list().size(), 1u);
}

// Finding a file under the key is not enough for put() to skip writing: it has to notice that the
// content no longer matches.
TEST_F(BlobStoreTest, ADamagedBlobIsRewrittenByTheNextPutOfItsContent) {
    const QByteArray bytes("attachment bytes");
    const QString key = store.put(bytes).value();
    // Spells out the layout on disk: a folder named by the key's first two digits, holding a file
    // named by the whole key.
    QFile file(store.root() + "/" + key.left(2) + "/" + key);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Has the same 16 bytes in length as the original, so a comparison of sizes would not notice
    // the damage.
    file.write("attachment byteZ");
    file.close();
    EXPECT_FALSE(store.verify(key, *store.get(key)));
    ASSERT_TRUE(store.put(bytes));
    EXPECT_EQ(*store.get(key), bytes);
}

TEST_F(BlobStoreTest, MalformedOrMissingKeysReadNothingAndTouchNoPath) {
    EXPECT_FALSE(store.get(QString(64, '0')));
    EXPECT_FALSE(store.get("../../etc/passwd"));
    // A malformed key is an error, whereas removing a well-formed key that isn't there succeeds,
    // which makes removal repeatable.
    EXPECT_FALSE(store.remove("..").ok());
    EXPECT_TRUE(store.remove(QString(64, '0')).ok());
}

TEST_F(BlobStoreTest, ListSkipsTemporaryAndStrayFiles) {
    const QString key = store.put("x").value();
    // Sits in the right folder and starts with a real key, so only a check of the complete name
    // keeps it out of the list.
    QFile stray(store.root() + "/" + key.left(2) + "/" + key + ".tmp123");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    const auto blobs = store.list();
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].key, key);
    EXPECT_EQ(blobs[0].size, 1);
}

// Content that arrives in pieces of any size lands under the same key as the
// same bytes stored at once, reads back the same through a mapping, and
// leaves no half-written file beside it.
TEST_F(BlobStoreTest, StreamedContentMatchesContentStoredAtOnce) {
    const qsizetype mib = 1 << 20;
    // Sizes lie around one mebibyte, with pieces that divide them evenly or not. Size 1 with piece
    // 7 asks for more than there is.
    const struct {
        qsizetype size, piece;
    } cases[] = {{0, 7}, {1, 7}, {mib - 1, 4096}, {mib, mib}, {mib + 1, 1000}, {3 * mib + 5, mib}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray bytes = vector_input(int(c.size));
        qsizetype at = 0;
        // The source may deliver less than the buffer holds and signals the end by returning 0.
        // With size 1 and piece 7 it returns 1, then 0.
        auto key = store.put_stream([&](char* buffer, qsizetype size) -> Result<qsizetype> {
            const qsizetype n = std::min({size, c.piece, bytes.size() - at});
            std::memcpy(buffer, bytes.constData() + at, std::size_t(n));
            at += n;
            return n;
        });
        ASSERT_TRUE(key) << key.error().toStdString();
        EXPECT_EQ(key.value(), blake3_hex(bytes));
        const auto mapped = store.map(key.value());
        ASSERT_TRUE(mapped);
        EXPECT_TRUE(mapped->bytes() == QByteArrayView(bytes));
        EXPECT_EQ(*store.get(key.value()), bytes);
        // Stored again, it is found intact and not written twice.
        EXPECT_EQ(store.put(bytes).value(), key.value());
    }
    // Every case has a different length and so different content, hence one blob per case even
    // though each was stored twice.
    EXPECT_EQ(store.list().size(), std::size(cases));
    EXPECT_TRUE(QDir(store.root()).entryList({"incoming-*"}, QDir::Files).isEmpty());
}

// A source that fails or runs past the largest blob stores nothing, and its
// own error is the one returned.
TEST_F(BlobStoreTest, StreamThatFailsOrOverrunsStoresNothing) {
    // Fails on the first read, and its text must come back unchanged.
    auto failed = store.put_stream([](char*, qsizetype) -> Result<qsizetype> {
        return Error{"could not read selected file: Input/output error"};
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "could not read selected file: Input/output error");
    // Fills every buffer and never returns 0, so only the store's own size limit can end the loop.
    auto endless = store.put_stream([](char* buffer, qsizetype size) -> Result<qsizetype> {
        std::memset(buffer, 'x', std::size_t(size));
        return size;
    });
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), "the content is too large to store");
    EXPECT_TRUE(store.list().empty());
    // Looks at the root folder directly, since list() skips temporary files and would hide a
    // leftover.
    EXPECT_TRUE(QDir(store.root()).entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace host::blobstore
