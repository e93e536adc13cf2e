// overlay over a stored document, which is read on demand and visited in the
// order of its records, must give what it gives over a document held in memory.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <random>

#include "host/core/document/persist.h"
#include "store/doc.h"

using namespace mail;

namespace {

MailMessage message(int i) {
    MailMessage m;
    m.message_id = QString("<%1@overlay.example>").arg(i);
    m.id = stable_message_id(m.message_id);
    m.subject = QString("Message %1").arg(i);
    m.read = i % 2 == 0;
    m.starred = i % 5 == 0;
    m.folder = kFolderRoles[std::size_t(i % 7)];
    return m;
}

// One random change, made the same way on both documents.
void random_change(Document& doc, std::mt19937& rng, int messages) {
    const QString key = message_key(message(int(rng() % unsigned(messages))).id);
    switch (rng() % 7) {
        case 0:
            (void)write_read(doc, key, true);
            break;
        case 1:
            (void)write_starred(doc, key, false);
            break;
        case 2:
            (void)write_folder(doc, key, FolderRole::Archive);
            break;
        case 3:
            (void)add_label(doc, key, "work");
            break;
        case 4:
            (void)remove_label(doc, key, "work");
            break;
        case 5:
            (void)mark_purged(doc, key);
            break;
        default:
            (void)add_label(doc, key, "home");
            break;
    }
}

// What overlay decided, message by message, and whether it renewed the revision.
std::string overlaid(const Document& doc, MessageCollection collection) {
    const std::uint64_t before = collection.revision;
    overlay(doc, collection);
    std::string out = collection.revision != before ? "renewed\n" : "kept\n";
    for (const auto& m : collection.messages)
        out += (message_key(m.id) + ' ' + (m.read ? 'r' : '-') + (m.starred ? 's' : '-') + ' ' +
                folder_role_word(m.folder) + ' ' + m.labels.join(',') + '\n')
                   .toStdString();
    return out;
}

// The messages overlay leaves, read in one pass for a large collection, must
// be what laying the document over small parts of it, message by message,
// leaves.
std::string overlaid_in_small_parts(const Document& doc, const MessageCollection& collection) {
    std::string out;
    for (std::size_t from = 0; from < collection.messages.size(); from += 100) {
        MessageCollection part;
        const std::size_t to = std::min(collection.messages.size(), from + 100);
        part.messages.assign(collection.messages.begin() + std::ptrdiff_t(from),
                             collection.messages.begin() + std::ptrdiff_t(to));
        const std::string text = overlaid(doc, part);
        out += text.substr(text.find('\n') + 1);
    }
    return out;
}

std::string messages_of(const std::string& overlaid_text) {
    return overlaid_text.substr(overlaid_text.find('\n') + 1);
}

}  // namespace

TEST(StoredOverlay, AStoredDocumentOverlaysLikeOneHeldInMemory) {
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.sqlite3");
    auto store = host::persist::open(path);
    ASSERT_TRUE(store) << store.error().toStdString();
    Document* stored = &store.value()->document();
    // A small cache: a collection of a few hundred messages is visited in the
    // order of the stored records, batch by batch, with trims in between.
    stored->set_cache_limit(2000);
    Document memory(stored->actor());
    constexpr int kMessages = 700;
    std::vector<MailMessage> seen;
    for (int i = 0; i < kMessages; ++i)
        seen.push_back(message(i));
    ASSERT_TRUE(record_server_states(*stored, seen));
    ASSERT_TRUE(record_server_states(memory, seen));
    std::mt19937 rng(2027);
    for (int i = 0; i < 600; ++i) {
        std::mt19937 same = rng;
        random_change(*stored, rng, kMessages);
        random_change(memory, same, kMessages);
    }
    // The server disagrees here and there, reports some messages twice, and
    // some the document has never seen.
    MessageCollection collection;
    for (int i = 0; i < kMessages + 50; ++i) {
        MailMessage m = message(i);
        if (i % 3 == 0) m.read = !m.read;
        collection.messages.push_back(m);
        if (i % 97 == 0) collection.messages.push_back(m);
    }
    const std::string expected = overlaid(memory, collection);
    EXPECT_NE(expected.find(" work"), std::string::npos);
    EXPECT_LT(std::count(expected.begin(), expected.end(), '\n'), kMessages + 50)
        << "no message was hidden";
    EXPECT_EQ(overlaid(*stored, collection), expected);
    EXPECT_EQ(messages_of(expected), overlaid_in_small_parts(memory, collection));
    EXPECT_EQ(messages_of(expected), overlaid_in_small_parts(*stored, collection));

    // Writes of an open transaction are newer than what is stored, and some
    // file messages the document had never seen.
    {
        auto tx_stored = stored->transaction();
        auto tx_memory = memory.transaction();
        for (int i = 0; i < 200; ++i) {
            std::mt19937 same = rng;
            random_change(*stored, rng, kMessages + 50);
            random_change(memory, same, kMessages + 50);
        }
        EXPECT_EQ(overlaid(*stored, collection), overlaid(memory, collection));
        EXPECT_EQ(messages_of(overlaid(*stored, collection)),
                  overlaid_in_small_parts(*stored, collection));
    }  // abandoned
    EXPECT_EQ(overlaid(*stored, collection), expected);

    // Every ninth message: the objects of a batch lie far apart in storage,
    // and are read one by one.
    MessageCollection sparse;
    for (std::size_t i = 0; i < collection.messages.size(); i += 9)
        sparse.messages.push_back(collection.messages[i]);
    const std::string expected_sparse = overlaid(memory, sparse);
    EXPECT_EQ(overlaid(*stored, sparse), expected_sparse);

    // Reopened, with the cache as large as it is in use.
    store.value().reset();
    store = host::persist::open(path);
    ASSERT_TRUE(store) << store.error().toStdString();
    EXPECT_EQ(overlaid(store.value()->document(), collection), expected);
    EXPECT_EQ(overlaid(store.value()->document(), sparse), expected_sparse);
}
