// RecordedStates skips messages whose server state the document already holds;
// after every step of a session the document must be exactly what recording
// every message again gives.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "host/core/document/persist.h"
#include "store/recorded_states.h"

using namespace mail;

namespace {

MailMessage message(int i, bool read = false, FolderRole folder = FolderRole::Inbox) {
    MailMessage m;
    m.message_id = QString("<%1@recorded.example>").arg(i);
    m.id = stable_message_id(m.message_id);
    m.read = read;
    m.starred = i % 4 == 0;
    m.folder = folder;
    return m;
}

QString key(int i) {
    return message_key(message(i).id);
}

std::vector<MailMessage> folder(bool read, FolderRole where = FolderRole::Inbox) {
    std::vector<MailMessage> out;
    for (int i = 0; i < 8; ++i)
        out.push_back(message(i, read, where));
    return out;
}

// One step, made on both documents: `plain` records every message, `memo`
// goes through the RecordedStates.
struct Step {
    const char* name;
    std::function<void(Document& doc, RecordedStates* memo)> run;
};

void fetch(Document& doc, RecordedStates* memo, const std::vector<MailMessage>& messages) {
    if (memo)
        (void)memo->record_server_states(doc, messages);
    else
        (void)record_server_states(doc, messages);
}

void cached(Document& doc, RecordedStates* memo, const std::vector<MailMessage>& messages) {
    if (memo) {
        (void)memo->record_cached_states(doc, messages);
        return;
    }
    for (const auto& m : messages)
        (void)record_cached_state(doc, m);
}

const Step kSession[] = {
    {"cache answer", [](Document& d, RecordedStates* m) { cached(d, m, folder(true)); }},
    {"server answer as the cache said",
     [](Document& d, RecordedStates* m) { fetch(d, m, folder(true)); }},
    {"server answer", [](Document& d, RecordedStates* m) { fetch(d, m, folder(false)); }},
    {"same server answer", [](Document& d, RecordedStates* m) { fetch(d, m, folder(false)); }},
    {"read in Mail, pending",
     [](Document& d, RecordedStates*) {
         (void)apply_mail_action(d, action::SetRead{{key(1), key(2)}, true});
     }},
    {"server still says unread: the pending change wins",
     [](Document& d, RecordedStates* m) { fetch(d, m, folder(false)); }},
    {"asked back to the server's value, still pending",
     [](Document& d, RecordedStates*) {
         (void)apply_mail_action(d, action::SetRead{{key(3)}, false});
     }},
    {"same answer confirms the mark asked for the server's value",
     [](Document& d, RecordedStates* m) { fetch(d, m, folder(false)); }},
    {"another device reads everything",
     [](Document& d, RecordedStates* m) { fetch(d, m, folder(true)); }},
    {"moved in Mail",
     [](Document& d, RecordedStates*) {
         (void)apply_mail_action(d, action::Move{{key(5)}, "archive"});
     }},
    {"Starred listing",
     [](Document& d, RecordedStates* m) {
         fetch(d, m,
               {message(0, true, FolderRole::Starred), message(4, true, FolderRole::Starred)});
     }},
    {"server confirms the move",
     [](Document& d, RecordedStates* m) {
         auto messages = folder(true);
         messages[5].folder = FolderRole::Archive;
         fetch(d, m, messages);
     }},
    {"a merge from another replica",
     [](Document& d, RecordedStates*) {
         Document other(9);
         (void)other.merge(d.state());
         (void)write_read(other, key(6), false);
         (void)d.merge(other.state());
     }},
    {"same answer after the merge",
     [](Document& d, RecordedStates* m) {
         auto messages = folder(true);
         messages[5].folder = FolderRole::Archive;
         fetch(d, m, messages);
     }},
    {"stale cache answer", [](Document& d, RecordedStates* m) { cached(d, m, folder(false)); }},
    {"purged", [](Document& d, RecordedStates*) { (void)mark_purged(d, key(7)); }},
    {"answer after the purge", [](Document& d, RecordedStates* m) { fetch(d, m, folder(false)); }},
};

TEST(RecordedStates, LeavesTheDocumentAsRecordingEveryMessageDoes) {
    Document plain(1);
    Document memo_doc(1);
    RecordedStates memo;
    for (const Step& step : kSession) {
        step.run(plain, nullptr);
        step.run(memo_doc, &memo);
        ASSERT_EQ(memo_doc.dump(), plain.dump()) << "after: " << step.name;
    }
}

TEST(RecordedStates, AnUnchangedAnswerWritesNothing) {
    Document doc(1);
    RecordedStates memo;
    (void)memo.record_server_states(doc, folder(false));
    EXPECT_EQ(memo.size(), 8u);
    const std::uint64_t revision = doc.journal().revision();
    (void)memo.record_server_states(doc, folder(false));
    (void)memo.record_cached_states(doc, folder(true));
    EXPECT_EQ(doc.journal().revision(), revision);
}

}  // namespace

namespace {

// A large answer over a document that holds most of it already: the window
// reads which messages it holds in storage order first (a fresh start).
TEST(RecordedStates, ALargeAnswerOverAKnownDocumentRecordsWhatRecordingEveryMessageDoes) {
    constexpr int kLarge = 1500;
    auto answer = [](bool flip_some) {
        std::vector<MailMessage> out;
        for (int i = 0; i < kLarge; ++i)
            out.push_back(message(i, flip_some ? i % 7 == 0 : false,
                                  i % 11 == 0 ? FolderRole::Archive : FolderRole::Inbox));
        return out;
    };
    Document plain(1);
    Document memo_doc(1);
    for (Document* doc : {&plain, &memo_doc}) {
        (void)record_server_states(*doc, answer(false));
        (void)apply_mail_action(*doc, action::SetRead{{key(3), key(14)}, true});
        (void)apply_mail_action(*doc, action::Move{{key(5)}, "trash"});
        (void)mark_purged(*doc, key(22));
    }
    RecordedStates memo;  // a window just started: it knows nothing yet
    cached(plain, nullptr, answer(true));
    cached(memo_doc, &memo, answer(true));
    ASSERT_EQ(memo_doc.dump(), plain.dump()) << "after the cache's answer";
    fetch(plain, nullptr, answer(true));
    fetch(memo_doc, &memo, answer(true));
    ASSERT_EQ(memo_doc.dump(), plain.dump()) << "after the server's answer";
    fetch(plain, nullptr, answer(false));
    fetch(memo_doc, &memo, answer(false));
    ASSERT_EQ(memo_doc.dump(), plain.dump()) << "after a second server answer";
    EXPECT_GT(memo.size(), std::size_t(kLarge - 10));
}

}  // namespace

namespace {

// The same over a stored document, read in passes over storage, as a window
// starts: the newest page first (message by message), then the whole folder,
// with parts of the document cached and a small cache trimmed in between.
TEST(RecordedStates, ALargeAnswerOverAStoredDocumentRecordsWhatRecordingEveryMessageDoes) {
    constexpr int kLarge = 1600;
    auto answer = [](bool flip_some, int from = 0) {
        std::vector<MailMessage> out;
        for (int i = from; i < kLarge; ++i)
            out.push_back(message(i, flip_some ? i % 7 == 0 : false,
                                  i % 11 == 0 ? FolderRole::Archive : FolderRole::Inbox));
        return out;
    };
    QTemporaryDir dir;
    auto store = host::persist::open(dir.filePath("doc.sqlite3"));
    ASSERT_TRUE(store) << store.error().toStdString();
    Document& stored = store.value()->document();
    stored.set_cache_limit(3000);
    Document plain(stored.actor());
    for (Document* doc : {&plain, &stored}) {
        (void)record_server_states(*doc, answer(false));
        (void)apply_mail_action(*doc, action::SetRead{{key(3), key(14)}, true});
        (void)apply_mail_action(*doc, action::Move{{key(5)}, "trash"});
        (void)add_label(*doc, key(29), "work");
        (void)mark_purged(*doc, key(22));
    }
    RecordedStates memo;
    cached(plain, nullptr, answer(true, kLarge - 300));
    cached(stored, &memo, answer(true, kLarge - 300));
    ASSERT_EQ(stored.dump(), plain.dump()) << "after the first page";
    // A message listed twice finds what the document holds of it both times.
    std::vector<MailMessage> whole = answer(true);
    whole.push_back(whole[41]);
    whole.push_back(whole[42]);
    whole.back().read = true;
    cached(plain, nullptr, whole);
    cached(stored, &memo, whole);
    ASSERT_EQ(stored.dump(), plain.dump()) << "after the whole folder";
    // Every seventh message's read differs from what the document holds.
    EXPECT_GT(memo.size(), std::size_t(kLarge - kLarge / 7 - 10))
        << "the stored states were not learned";
    EXPECT_FALSE(memo.shown_as_recorded(message(29))) << "a labelled message is overlaid";
    EXPECT_FALSE(memo.shown_as_recorded(message(3, false))) << "a pending read is overlaid";
    fetch(plain, nullptr, answer(false));
    fetch(stored, &memo, answer(false));
    ASSERT_EQ(stored.dump(), plain.dump()) << "after the server's answer";
}

}  // namespace

namespace {

// A first start: the document holds only what the newest page recorded, and
// the whole folder's other messages are recorded without asking the store
// for each; the document must be what recording every message gives, and a
// state the document does hold (a pending read) still wins.
TEST(RecordedStates,
     AWholeFolderTheStoredDocumentHoldsNothingOfRecordsWhatRecordingEveryMessageDoes) {
    constexpr int kLarge = 1600;
    std::vector<MailMessage> whole;
    for (int i = 0; i < kLarge; ++i)
        whole.push_back(
            message(i, i % 3 == 0, i % 13 == 0 ? FolderRole::Archive : FolderRole::Inbox));
    const std::vector<MailMessage> page(whole.end() - 300, whole.end());
    QTemporaryDir dir;
    auto store = host::persist::open(dir.filePath("doc.sqlite3"));
    ASSERT_TRUE(store) << store.error().toStdString();
    Document& stored = store.value()->document();
    // A cache smaller than the folder, as with a folder of 100,000 messages.
    stored.set_cache_limit(3000);
    Document plain(stored.actor());
    RecordedStates memo;
    cached(plain, nullptr, page);
    cached(stored, &memo, page);
    for (Document* doc : {&plain, &stored}) {
        (void)apply_mail_action(*doc, action::SetRead{{key(1), key(kLarge - 2)}, true});
        (void)add_label(*doc, key(2), "work");
    }
    cached(plain, nullptr, whole);
    cached(stored, &memo, whole);
    ASSERT_EQ(stored.dump(), plain.dump()) << "after the whole folder";
    // Reopened, the file holds the same.
    store.value().reset();
    store = host::persist::open(dir.filePath("doc.sqlite3"));
    ASSERT_TRUE(store) << store.error().toStdString();
    EXPECT_EQ(store.value()->document().dump(), plain.dump()) << "after reopening";
    const auto still = pending_of(store.value()->document(), key(kLarge - 2));
    ASSERT_TRUE(still);
    EXPECT_EQ(still->asked.read, true);
}

}  // namespace

namespace {

// A folder larger than one transaction records its states a part at a time:
// the document must still be what recording every message gives, whatever
// part a pending change, a label or a purge falls in, and a state the
// document holds in a later part still wins over the cache's copy.
TEST(RecordedStates, AFolderRecordedInSeveralPartsRecordsWhatRecordingEveryMessageDoes) {
    constexpr int kLarge = 12000;
    std::vector<MailMessage> whole;
    for (int i = 0; i < kLarge; ++i)
        whole.push_back(
            message(i, i % 3 == 0, i % 13 == 0 ? FolderRole::Archive : FolderRole::Inbox));
    QTemporaryDir dir;
    auto store = host::persist::open(dir.filePath("doc.sqlite3"));
    ASSERT_TRUE(store) << store.error().toStdString();
    Document& stored = store.value()->document();
    Document plain(stored.actor());
    for (Document* doc : {&plain, &stored}) {
        (void)apply_mail_action(*doc, action::SetRead{{key(1), key(kLarge - 2)}, true});
        (void)mark_present(*doc, key(5001));
        (void)add_label(*doc, key(5001), "work");
        (void)mark_present(*doc, key(11000));
        (void)mark_purged(*doc, key(11000));
    }
    RecordedStates memo;
    cached(plain, nullptr, whole);
    cached(stored, &memo, whole);
    ASSERT_EQ(stored.dump(), plain.dump()) << "after the cache's answer";
    EXPECT_FALSE(memo.shown_as_recorded(whole[5001])) << "a labelled message is overlaid";
    fetch(plain, nullptr, whole);
    fetch(stored, &memo, whole);
    ASSERT_EQ(stored.dump(), plain.dump()) << "after the server's answer";
    store.value().reset();
    store = host::persist::open(dir.filePath("doc.sqlite3"));
    ASSERT_TRUE(store) << store.error().toStdString();
    EXPECT_EQ(store.value()->document().dump(), plain.dump()) << "after reopening";
}

}  // namespace
