// A large answer's look at what the document holds is answered on another
// thread through a reader of its own while the window goes on writing; the
// states it lets the window skip must leave the document, and what the
// window shows without laying the document over it, as recording every
// message one by one does.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <future>

#include "host/core/document/persist.h"
#include "store/recorded_states.h"

using namespace mail;

namespace {

constexpr int kLarge = 4000;

MailMessage message(int i, bool read) {
    MailMessage m;
    m.message_id = QString("<%1@looked.example>").arg(i);
    m.id = stable_message_id(m.message_id);
    m.read = read;
    m.starred = i % 5 == 0;
    m.folder = i % 11 == 0 ? FolderRole::Archive : FolderRole::Inbox;
    return m;
}

QString key(int i) {
    return message_key(message(i, false).id);
}

std::vector<MailMessage> answer(int from = 0) {
    std::vector<MailMessage> out;
    for (int i = from; i < kLarge; ++i)
        out.push_back(message(i, i % 3 == 0));
    return out;
}

// Answered on a thread of its own, as the window does, handed over by value.
HeldLook answered(HeldLook look) {
    return std::async(std::launch::async,
                      [look = std::move(look)]() mutable {
                          look.answer();
                          return std::move(look);
                      })
        .get();
}

struct Stored {
    QTemporaryDir dir;
    std::unique_ptr<host::persist::Store> store;
    Document& doc() { return store->document(); }
};

std::unique_ptr<Stored> stored_document() {
    auto out = std::make_unique<Stored>();
    auto store = host::persist::open(out->dir.filePath("doc.sqlite3"));
    if (!store) return nullptr;
    out->store = std::move(store).value();
    // Smaller than the folder, as with a folder of 100,000 messages.
    out->doc().set_cache_limit(3000);
    return out;
}

// Changes made on both documents after the look read the file: none of them
// may be taken from the look.
void change_since_the_look(Document& doc) {
    (void)apply_mail_action(doc, action::SetRead{{key(10)}, true});  // pending, unlike the answer
    (void)write_read(doc, key(12), false);                           // not pending
    (void)add_label(doc, key(30), "work");
    (void)apply_mail_action(doc, action::SetRead{{key(kLarge - 8)}, true});
}

TEST(HeldLook, AnAnswerLookedAtWhileTheWindowWroteRecordsWhatRecordingEveryMessageDoes) {
    auto stored = stored_document();
    ASSERT_TRUE(stored);
    Document& doc = stored->doc();
    Document plain(doc.actor());
    for (Document* d : {&plain, &doc}) {
        (void)record_server_states(*d, answer());
        (void)apply_mail_action(*d, action::SetRead{{key(3)}, false});
        (void)mark_purged(*d, key(22));
    }
    RecordedStates memo;  // a window just started: it knows nothing yet
    auto look = memo.ask_held(doc, answer());
    ASSERT_TRUE(look) << "a whole folder is looked at on another thread";
    const HeldLook done = answered(std::move(*look));
    ASSERT_EQ(done.held.size(), std::size_t(kLarge)) << "the reader could not read the file";
    for (Document* d : {&plain, &doc})
        change_since_the_look(*d);
    const std::vector<MailMessage> whole = answer();
    for (const auto& m : whole)
        (void)record_cached_state(plain, m);
    ASSERT_TRUE(memo.record_cached_states(doc, whole, &done));
    ASSERT_EQ(doc.dump(), plain.dump()) << "after the cache's answer";
    EXPECT_GT(memo.size(), std::size_t(kLarge - 20)) << "the look's states were not taken";
    // What was written since the look is laid over what the answer says.
    for (int written : {3, 10, 12, 30, kLarge - 8})
        EXPECT_FALSE(memo.shown_as_recorded(whole[std::size_t(written)])) << written;
    EXPECT_TRUE(memo.shown_as_recorded(whole[40])) << "a plainly held message is overlaid";
    // The server's answer then records message 12's state again.
    ASSERT_TRUE(record_server_states(plain, whole));
    ASSERT_TRUE(memo.record_server_states(doc, whole));
    ASSERT_EQ(doc.dump(), plain.dump()) << "after the server's answer";
}

// A first start: the look finds nothing stored of most of the folder; what is
// written of those meanwhile is not taken as absent, and a pending change
// made meanwhile still wins, in the file too.
TEST(HeldLook, AWholeFolderLookedAtOverANewDocumentKeepsAChangeMadeMeanwhile) {
    auto stored = stored_document();
    ASSERT_TRUE(stored);
    Document& doc = stored->doc();
    Document plain(doc.actor());
    RecordedStates memo;
    const std::vector<MailMessage> page = answer(kLarge - 300);
    for (const auto& m : page)
        (void)record_cached_state(plain, m);
    ASSERT_TRUE(memo.record_cached_states(doc, page));
    auto look = memo.ask_held(doc, answer());
    ASSERT_TRUE(look);
    const HeldLook done = answered(std::move(*look));
    for (Document* d : {&plain, &doc})
        change_since_the_look(*d);
    for (const auto& m : answer())
        (void)record_cached_state(plain, m);
    ASSERT_TRUE(memo.record_cached_states(doc, answer(), &done));
    ASSERT_EQ(doc.dump(), plain.dump()) << "after the whole folder";
    const QString path = stored->store->path();
    stored->store.reset();
    auto reopened = host::persist::open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened.value()->document().dump(), plain.dump()) << "after reopening";
    // Only a message shown (the page's) takes a change made in Mail.
    const auto still = pending_of(reopened.value()->document(), key(kLarge - 8));
    ASSERT_TRUE(still);
    EXPECT_EQ(still->asked.read, true);
}

// A look that could not be answered, or that the journal can no longer
// place (a merge came since), is not taken: the states are learned here.
TEST(HeldLook, ALookThatCannotBeTrustedIsNotTaken) {
    const std::vector<std::pair<const char*, bool>> cases = {{"unanswered", false},
                                                             {"merged since", true}};
    for (const auto& [name, merge] : cases) {
        auto stored = stored_document();
        ASSERT_TRUE(stored);
        Document& doc = stored->doc();
        Document plain(doc.actor());
        for (Document* d : {&plain, &doc})
            (void)record_server_states(*d, answer());
        RecordedStates memo;
        auto look = memo.ask_held(doc, answer());
        ASSERT_TRUE(look) << name;
        HeldLook done = merge ? answered(std::move(*look)) : std::move(*look);
        for (Document* d : {&plain, &doc}) {
            if (!merge) {
                (void)write_read(*d, key(12), false);
                continue;
            }
            Document other(9);
            (void)other.merge(d->state());
            (void)write_read(other, key(12), false);
            (void)d->merge(other.state());
        }
        for (const auto& m : answer())
            (void)record_cached_state(plain, m);
        ASSERT_TRUE(memo.record_cached_states(doc, answer(), &done)) << name;
        EXPECT_EQ(doc.dump(), plain.dump()) << name;
        EXPECT_FALSE(memo.shown_as_recorded(answer()[12])) << name;
        EXPECT_TRUE(memo.shown_as_recorded(answer()[40])) << name << ": learned here instead";
    }
}

// A document kept in memory has no reader to offer: its answer is taken in
// at once, as before.
TEST(HeldLook, ADocumentWithoutAFileIsNotLookedAtElsewhere) {
    Document doc(1);
    (void)record_server_states(doc, answer());
    RecordedStates memo;
    EXPECT_FALSE(memo.ask_held(doc, answer()));
}

}  // namespace
