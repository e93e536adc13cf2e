// The rule "the server decides once it has confirmed": a change made in Mail
// wins while it is pending; after the server confirmed it, later server
// values (another device's changes) win.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "doc_fixture.h"
#include "host/core/document/persist.h"
#include "store/doc.h"

using namespace mail;
using namespace mail::testing;
using host::crdt::kRoot;

namespace {

// Builds one sighting of a message. The id comes from message_id alone, so a second call with the
// same message_id and other flags stands for the same message as a later fetch reports it.
MailMessage message(const QString& message_id, FolderRole folder = FolderRole::Inbox,
                    bool read = false, bool starred = false) {
    MailMessage m;
    m.message_id = message_id;
    m.id = stable_message_id(m.message_id);
    m.subject = "Subject " + message_id;
    m.folder = folder;
    m.read = read;
    m.starred = starred;
    return m;
}

// One row of the table below. The message is first recorded as unread in Inbox, then local runs,
// then later is recorded, and the remaining fields say what must be shown and what must still
// wait.
struct Case {
    const char* name;
    // What Mail does after the first sighting (unread, unstarred, in Inbox).
    std::function<void(Document&, const QString&)> local;
    // The message as a later fetch reports it.
    MailMessage later;
    // Expected from shown() after the later fetch, not from the fetch itself: a pending change
    // makes the two differ.
    bool read, starred;
    FolderRole folder;
    // Compared with the whole of what is still asked, so naming one field also requires that no
    // other field waits. nullopt means nothing waits at all.
    std::optional<ChangedFields> pending;
};

// A fatal gtest assertion needs a function returning void and leaves only that function, so a
// failure here is reported but the calling case carries on.
void set_read(Document& doc, const QString& k) {
    ASSERT_TRUE(apply_mail_action(doc, action::SetRead{{k}, true}));
}
void archive(Document& doc, const QString& k) {
    ASSERT_TRUE(apply_mail_action(doc, action::Move{{k}, "archive"}));
}
void star(Document& doc, const QString& k) {
    ASSERT_TRUE(apply_mail_action(doc, action::SetStarred{{k}, true}));
}

}  // namespace

// Each case goes through the same steps in a new document: a first fetch, the local change, a
// later fetch, then checks on the shown values and on what still waits. The outcome depends on
// whether the change was confirmed before the later fetch arrived.
TEST(PendingRule, APendingChangeWinsAndAConfirmedOneYieldsToTheServer) {
    const QString id = "<table@x>";
    const MailMessage unread_inbox = message(id);
    const std::vector<Case> cases = {
        {"a read mark waiting for the server stays read", set_read, unread_inbox, true, false,
         FolderRole::Inbox, ChangedFields{.read = true}},
        {"a confirmed read mark yields to another device's unread",
         [](Document& doc, const QString& k) {
             set_read(doc, k);
             // No star was ever asked for. With the read mark confirmed nothing holds it any more,
             // so the unread fetch that follows wins.
             ASSERT_TRUE(confirm_change(doc, k, {.read = true, .starred = false}));
         },
         unread_inbox, false, false, FolderRole::Inbox, std::nullopt},
        {"a fetch reporting what was asked confirms it", set_read,
         message(id, FolderRole::Inbox, true), true, false, FolderRole::Inbox, std::nullopt},
        {"an archive waiting for the server stays in Archive", archive, unread_inbox, false, false,
         FolderRole::Archive, ChangedFields{.folder = FolderRole::Archive}},
        {"a confirmed archive moved back by another device shows in Inbox",
         [](Document& doc, const QString& k) {
             archive(doc, k);
             ASSERT_TRUE(confirm_change(doc, k, {.folder = FolderRole::Archive}));
         },
         unread_inbox, false, false, FolderRole::Inbox, std::nullopt},
        {"a star waiting for the server stays", star, unread_inbox, false, true, FolderRole::Inbox,
         ChangedFields{.starred = true}},
        {"a confirmed star removed elsewhere goes",
         [](Document& doc, const QString& k) {
             star(doc, k);
             ASSERT_TRUE(confirm_change(doc, k, {.read = false, .starred = true}));
         },
         unread_inbox, false, false, FolderRole::Inbox, std::nullopt},
        {"an untouched message follows every server change", [](Document&, const QString&) {},
         message(id, FolderRole::Junk, true, true), true, true, FolderRole::Junk, std::nullopt},
        {"a Starred listing does not move the message there", [](Document&, const QString&) {},
         message(id, FolderRole::Starred, false, true), false, true, FolderRole::Inbox,
         std::nullopt},
        {"confirming one field leaves the other pending",
         [](Document& doc, const QString& k) {
             set_read(doc, k);
             archive(doc, k);
             // Only the read mark stops waiting. The later fetch says unread in Inbox, so read
             // falls back to false while the folder still shows Archive.
             ASSERT_TRUE(confirm_change(doc, k, {.read = true, .starred = false}));
         },
         unread_inbox, false, false, FolderRole::Archive,
         ChangedFields{.folder = FolderRole::Archive}},
        {"a refused change given up shows the server's value",
         [](Document& doc, const QString& k) {
             archive(doc, k);
             // Giving up needs no word from the server: once the folder is no longer asked for,
             // the Inbox of the next fetch shows again.
             ASSERT_TRUE(drop_pending(doc, k, {.folder = FolderRole::Archive}));
         },
         unread_inbox, false, false, FolderRole::Inbox, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        const QString k = key(unread_inbox);
        // The first sighting gives the document a server state, which the local change then
        // departs from.
        ASSERT_TRUE(record_server_state(doc, unread_inbox));
        c.local(doc, k);
        ASSERT_TRUE(record_server_state(doc, c.later));
        // The folder comes from the document and not from the message passed in: in the Starred
        // listing case later says Starred and the result must still be Inbox.
        const MailMessage after = shown(doc, c.later);
        EXPECT_EQ(after.read, c.read);
        EXPECT_EQ(after.starred, c.starred);
        EXPECT_EQ(after.folder, c.folder);
        const auto pending = pending_of(doc, k);
        // Compares only what was asked; where a move starts from is left to the next test. The
        // wrapping lets a message with nothing pending compare equal to nullopt.
        EXPECT_EQ(pending ? std::optional(pending->asked) : std::nullopt, c.pending);
    }
}

// Follows the starting folder of one waiting move, from, through a second move, a confirmation and
// a fetch. What is asked stays Trash throughout; from goes from Inbox to Archive to Junk.
TEST(PendingRule, AMoveKeepsWhereTheServerHasTheMessageUntilItIsConfirmed) {
    Document doc;
    const MailMessage m = message("<moves@x>");
    ASSERT_TRUE(record_server_state(doc, m));
    ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(m)}, "archive"}));
    ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(m)}, "trash"}));
    // Two moves waiting: the server still has it in Inbox.
    EXPECT_EQ(pending_of(doc, key(m))->from, FolderRole::Inbox);
    // The first is confirmed: the second now starts from Archive.
    ASSERT_TRUE(confirm_change(doc, key(m), {.folder = FolderRole::Archive}));
    auto pending = pending_of(doc, key(m));
    ASSERT_TRUE(pending);
    // Archive was confirmed but Trash is what is asked now, so the confirmation moves only the
    // start and must not end the change.
    EXPECT_EQ(pending->asked.folder, FolderRole::Trash);
    EXPECT_EQ(pending->from, FolderRole::Archive);
    // A fetch finds it in Junk (another device): the move starts there now.
    ASSERT_TRUE(record_server_state(doc, message("<moves@x>", FolderRole::Junk)));
    EXPECT_EQ(pending_of(doc, key(m))->from, FolderRole::Junk);
    // The fetch changed where the move starts, not what the user sees: the waiting Trash still
    // wins over Junk.
    EXPECT_EQ(folder_of(doc, key(m)), FolderRole::Trash);
    // An older value confirmed late leaves a newer star pending.
    ASSERT_TRUE(apply_mail_action(doc, action::SetStarred{{key(m)}, true}));
    ASSERT_TRUE(apply_mail_action(doc, action::SetStarred{{key(m)}, false}));
    ASSERT_TRUE(confirm_change(doc, key(m), {.read = false, .starred = true}));
    // The confirmation is for true, the newest request is for false. Taking one for the other
    // would drop the unstarring before the server had done it.
    EXPECT_EQ(pending_of(doc, key(m))->asked.starred, false);
}

TEST(PendingRule, ARestartKeepsEveryPendingChange) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mail.sqlite3");
    const MailMessage a = message("<a@x>"), b = message("<b@x>");
    {
        // The store lives only inside this block, so the document read below comes from the file
        // and not from memory.
        auto store = host::persist::open(path);
        ASSERT_TRUE(store);
        Document& doc = store.value()->document();
        ASSERT_TRUE(record_server_states(doc, {a, b}));
        ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(a)}, "archive"}));
        ASSERT_TRUE(apply_mail_action(doc, action::SetRead{{key(a), key(b)}, true}));
        ASSERT_TRUE(confirm_change(doc, key(b), {.read = true, .starred = false}));
    }
    auto store = host::persist::open(path);
    ASSERT_TRUE(store);
    Document& doc = store.value()->document();
    // The move and the read mark of the first message are joined in one entry. The second message
    // has none, as its read mark was confirmed before the restart.
    const std::vector<PendingChange> expected = {
        {key(a), {.read = true, .folder = FolderRole::Archive}, FolderRole::Inbox}};
    EXPECT_EQ(pending_changes(doc), expected);
    // The first fetch after the start still reports the old server state.
    ASSERT_TRUE(record_server_states(doc, {a, b}));
    // Unread in Inbox matches neither thing asked, so the fetch confirms nothing and the list
    // stays as it was.
    EXPECT_EQ(pending_changes(doc), expected);
    EXPECT_EQ(shown(doc, a).folder, FolderRole::Archive);
    EXPECT_TRUE(shown(doc, a).read);
    EXPECT_FALSE(shown(doc, b).read);  // confirmed before: the server decides
}

TEST(PendingRule, ValuesOfOlderDocumentsReadAsConfirmed) {
    Document doc;
    const MailMessage m = message("<old@x>");
    {
        // As documents were written before changes were marked pending.
        auto tx = doc.transaction();
        // Writes the flags entry directly, under the same key the store functions use, because
        // apply_mail_action would add the pending marks this test has to do without.
        const auto entry = tx.ensure_map(tx.ensure_map(kRoot, "flags"), key(m).toStdString());
        tx.put(entry, "read", true);
        tx.put(entry, "starred", true);
        tx.put(entry, "folder", std::string("archive"));
        ASSERT_TRUE(tx.commit());
    }
    EXPECT_TRUE(pending_changes(doc).empty());
    EXPECT_EQ(shown(doc, m).folder, FolderRole::Archive);  // until the server speaks
    ASSERT_TRUE(record_server_state(doc, m));
    const MailMessage after = shown(doc, m);
    // With no marks to protect them, all three old values give way to the first fetch.
    EXPECT_EQ(after.folder, FolderRole::Inbox);
    EXPECT_FALSE(after.read);
    EXPECT_FALSE(after.starred);
}

TEST(PendingRule, AChangeAndItsPendingMarksAreOneTransaction) {
    Document doc;
    const MailMessage a = message("<ta@x>"), b = message("<tb@x>");
    ASSERT_TRUE(record_server_states(doc, {a, b}));
    int commits = 0;
    // Set after the first fetch is recorded, so the count starts at zero with the move.
    doc.set_sink([&](const host::crdt::Change&) {
        ++commits;
        return host::ok_status();
    });
    ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(a), key(b)}, "trash"}));
    // Two messages, each with a new folder and its pending mark, still make one commit: a stop
    // halfway can't leave a change without its mark.
    EXPECT_EQ(commits, 1);
    ASSERT_TRUE(confirm_change(doc, key(a), {.folder = FolderRole::Trash}));
    EXPECT_EQ(commits, 2);
    // A fetch that changes nothing writes nothing.
    ASSERT_TRUE(record_server_state(doc, b));
    // The server reports the Trash it has already confirmed, so there is nothing to write. The
    // other message is still pending and was reported in the Inbox its move already starts from.
    ASSERT_TRUE(record_server_state(doc, message("<ta@x>", FolderRole::Trash)));
    EXPECT_EQ(commits, 2);
    // Labels stay local and are never pending.
    ASSERT_TRUE(apply_mail_action(doc, action::AddLabel{{key(a)}, "kept"}));
    EXPECT_FALSE(pending_of(doc, key(a)));
}

TEST(PendingRule, AnOlderCopyFromTheCacheNeverUndoesWhatTheServerSaidSince) {
    Document doc;
    const MailMessage cached = message("<cached@x>");  // unread in Inbox, as cached
    // The document knows nothing of the message yet, so here the cached copy does fill in the
    // folder and the read flag.
    ASSERT_TRUE(record_cached_state(doc, cached));
    EXPECT_EQ(folder_of(doc, key(cached)), FolderRole::Inbox);
    EXPECT_EQ(read_of(doc, key(cached)), false);
    // The server since said it was read and archived (another device).
    ASSERT_TRUE(record_server_state(doc, message("<cached@x>", FolderRole::Archive, true)));
    // The next start shows the cache's older copy first.
    ASSERT_TRUE(record_cached_state(doc, cached));
    // Even when handed the stale copy itself, shown() must answer with what the server said last.
    const MailMessage after = shown(doc, cached);
    EXPECT_EQ(after.folder, FolderRole::Archive);
    EXPECT_TRUE(after.read);
}
