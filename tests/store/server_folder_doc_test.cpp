// A message filed in one of the account's server folders without a role: the
// document stores the folder's id ("mailbox:Projects") where a role move
// stores its word, marks it pending the same way, and reads documents holding
// role words only exactly as before.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "doc_fixture.h"
#include "host/core/document/persist.h"
#include "store/doc.h"
#include "store/recorded_states.h"

using namespace mail;
using namespace mail::testing;
using host::crdt::kRoot;

namespace {

MailMessage message(const QString& message_id, FolderRole folder = FolderRole::Inbox,
                    const QByteArray& folder_name = {}) {
    MailMessage m;
    m.message_id = message_id;
    m.id = stable_message_id(m.message_id);
    m.subject = "Subject " + message_id;
    m.folder = folder;
    m.folder_name = folder_name;
    return m;
}

std::optional<std::string> stored_text(const Document& doc, const char* root, const QString& k,
                                       const char* field) {
    auto parent = doc.get_map(kRoot, root);
    if (!parent) return std::nullopt;
    auto entry = doc.get_map(*parent, k.toStdString());
    if (!entry) return std::nullopt;
    return doc.get_text(*entry, field);
}

const QByteArray kProjects = "Projects/2026";

}  // namespace

TEST(ServerFolderDocument, AMoveIsStoredAsTheFolderIdAndPendingUntilTheServerReportsIt) {
    Document doc;
    const MailMessage m = message("<p@x>");
    ASSERT_TRUE(record_server_state(doc, m));
    ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(m)}, server_folder_id(kProjects)}));

    EXPECT_EQ(stored_text(doc, "flags", key(m), "folder"), "mailbox:Projects/2026");
    EXPECT_EQ(folder_of(doc, key(m)), FolderRole::Other);
    EXPECT_EQ(folder_name_of(doc, key(m)), kProjects);
    const auto pending = pending_of(doc, key(m));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->asked.folder, FolderRole::Other);
    EXPECT_EQ(pending->asked.folder_name, kProjects);
    EXPECT_EQ(pending->from, FolderRole::Inbox);
    EXPECT_TRUE(pending->from_name.isEmpty());
    const MailMessage over = shown(doc, m);
    EXPECT_EQ(over.folder, FolderRole::Other);
    EXPECT_EQ(over.folder_name, kProjects);

    // A fetch of the Inbox that still lists it changes nothing while it waits.
    ASSERT_TRUE(record_server_state(doc, m));
    EXPECT_EQ(shown(doc, m).folder_name, kProjects);
    EXPECT_TRUE(pending_of(doc, key(m)));
    // The folder's own answer names it: the move is done.
    ASSERT_TRUE(record_server_state(doc, message("<p@x>", FolderRole::Other, kProjects)));
    EXPECT_FALSE(pending_of(doc, key(m)));
    EXPECT_EQ(folder_name_of(doc, key(m)), kProjects);

    // Then the server decides again: another device moved it to Archive.
    ASSERT_TRUE(record_server_state(doc, message("<p@x>", FolderRole::Archive)));
    const MailMessage archived = shown(doc, message("<p@x>", FolderRole::Other, kProjects));
    EXPECT_EQ(archived.folder, FolderRole::Archive);
    EXPECT_TRUE(archived.folder_name.isEmpty());
}

TEST(ServerFolderDocument, TheCommandThatCarriedTheMailboxConfirmsOnlyThatMailbox) {
    Document doc;
    const MailMessage m = message("<c@x>");
    ASSERT_TRUE(record_server_state(doc, m));
    ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(m)}, server_folder_id(kProjects)}));
    // A move into another server folder is not this one.
    ASSERT_TRUE(
        confirm_change(doc, key(m), {.folder = FolderRole::Other, .folder_name = "Receipts"}));
    auto pending = pending_of(doc, key(m));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->from, FolderRole::Other);  // the server has it there now
    EXPECT_EQ(pending->from_name, "Receipts");
    ASSERT_TRUE(
        confirm_change(doc, key(m), {.folder = FolderRole::Other, .folder_name = kProjects}));
    EXPECT_FALSE(pending_of(doc, key(m)));
    EXPECT_EQ(folder_name_of(doc, key(m)), kProjects);
}

TEST(ServerFolderDocument, AMoveOutOfAServerFolderRemembersItAsWhereTheServerHasIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mail.sqlite3");
    const MailMessage filed = message("<f@x>", FolderRole::Other, "Receipts");
    {
        auto store = host::persist::open(path);
        ASSERT_TRUE(store);
        Document& doc = store.value()->document();
        ASSERT_TRUE(record_server_state(doc, filed));
        ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(filed)}, "trash"}));
    }
    // After a restart the move can be asked again from the right mailbox.
    auto store = host::persist::open(path);
    ASSERT_TRUE(store);
    Document& doc = store.value()->document();
    const std::vector<PendingChange> expected = {
        {key(filed), {.folder = FolderRole::Trash}, FolderRole::Other, "Receipts"}};
    EXPECT_EQ(pending_changes(doc), expected);
    const MailMessage over = shown(doc, filed);
    EXPECT_EQ(over.folder, FolderRole::Trash);
    EXPECT_TRUE(over.folder_name.isEmpty());
    // Purge still asks for Trash, and this one is there.
    ASSERT_TRUE(apply_mail_action(doc, action::Purge{{key(filed)}}));
}

TEST(ServerFolderDocument, OnlyRoleWordsAndServerFolderIdsAreFolders) {
    Document doc;
    const MailMessage m = message("<u@x>", FolderRole::Archive);
    ASSERT_TRUE(record_server_state(doc, m));
    // Neither a role nor a server folder: the document leaves the message be.
    for (const char* folder : {"mailbox:", "Projects", "other", "MAILBOX:Projects", ""})
        ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(m)}, folder})) << folder;
    EXPECT_EQ(stored_text(doc, "flags", key(m), "folder"), "archive");
    EXPECT_FALSE(pending_of(doc, key(m)));
    // A message in a server folder is not in Trash.
    ASSERT_TRUE(apply_mail_action(doc, action::Move{{key(m)}, server_folder_id("Trash/Old")}));
    EXPECT_EQ(apply_mail_action(doc, action::Purge{{key(m)}}).error(), kPurgeRefused);
    // A server folder with no name is never written, not even as "other".
    const MailMessage nameless = message("<n@x>", FolderRole::Other);
    ASSERT_TRUE(record_server_state(doc, nameless));
    ASSERT_TRUE(record_cached_state(doc, nameless));
    EXPECT_FALSE(stored_text(doc, "flags", key(nameless), "folder"));
}

TEST(ServerFolderDocument, DocumentsOfRoleWordsOnlyReadAsBefore) {
    Document doc;
    const MailMessage m = message("<old@x>", FolderRole::Inbox, "stale");
    {
        auto tx = doc.transaction();
        const auto flags = tx.ensure_map(tx.ensure_map(kRoot, "flags"), key(m).toStdString());
        tx.put(flags, "folder", std::string("junk"));
        const auto pending = tx.ensure_map(tx.ensure_map(kRoot, "pending"), key(m).toStdString());
        tx.put(pending, "folder", std::string("junk"));
        tx.put(pending, "from", std::string("inbox"));
        ASSERT_TRUE(tx.commit());
    }
    EXPECT_EQ(folder_of(doc, key(m)), FolderRole::Junk);
    EXPECT_TRUE(folder_name_of(doc, key(m)).isEmpty());
    const std::vector<PendingChange> expected = {
        {key(m), {.folder = FolderRole::Junk}, FolderRole::Inbox}};
    EXPECT_EQ(pending_changes(doc), expected);
    // A role leaves no server folder beside it on the message.
    const MailMessage over = shown(doc, m);
    EXPECT_EQ(over.folder, FolderRole::Junk);
    EXPECT_TRUE(over.folder_name.isEmpty());
}

TEST(ServerFolderDocument, RecordedStatesTellTwoServerFoldersApart) {
    Document doc;
    RecordedStates recorded;
    const MailMessage in_projects = message("<r@x>", FolderRole::Other, "Projects");
    ASSERT_TRUE(recorded.record_server_states(doc, {in_projects}));
    // Another device moved it to another server folder: the role is the same.
    ASSERT_TRUE(
        recorded.record_server_states(doc, {message("<r@x>", FolderRole::Other, "Receipts")}));
    EXPECT_EQ(folder_name_of(doc, key(in_projects)), "Receipts");
    EXPECT_EQ(shown(doc, in_projects).folder_name, "Receipts");
}
