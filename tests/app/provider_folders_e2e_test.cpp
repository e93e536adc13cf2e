// An account on a server laid out as Gmail lays out its folders
// ("[Gmail]/Sent Mail", "[Gmail]/Trash", "[Gmail]/All Mail" and so on, no plain
// Sent or Trash), in the window over the live engine: the sidebar offers only
// the folders the server has, Sent lists "[Gmail]/Sent Mail", a delete lands
// in "[Gmail]/Trash" on the server (another client looks), Archive, which is
// All Mail here, does not list again what Inbox shows, and sent mail is filed
// in "[Gmail]/Sent Mail". Skips without the peers.
#include "live_window.h"

#include <set>

#include "views/panes/pane.h"

using namespace mail;
using namespace mail::testing;

namespace {

// The window's roles for the server's special-use attributes, as imaplib lists them.
std::vector<FolderRole> roles_the_server_has(const QString& port) {
    const std::pair<const char*, FolderRole> uses[] = {
        {"\\Sent", FolderRole::Sent},       {"\\Drafts", FolderRole::Drafts},
        {"\\Archive", FolderRole::Archive}, {"\\All", FolderRole::Archive},
        {"\\Junk", FolderRole::Junk},       {"\\Trash", FolderRole::Trash}};
    std::set<FolderRole> found = {FolderRole::Inbox, FolderRole::Starred};
    for (const QJsonValue& box : imap_peer_json(port, "gwin", {"roles"}))
        for (const QJsonValue& use : box["roles"].toArray())
            for (const auto& [name, role] : uses)
                if (use.toString() == QLatin1String(name)) found.insert(role);
    std::vector<FolderRole> out;
    for (FolderRole role : sidebar_folders())  // in the sidebar's order
        if (found.count(role)) out.push_back(role);
    return out;
}

}  // namespace

TEST(ProviderFoldersEndToEnd, AGmailStyleAccountShowsSendsDeletesAndArchivesInItsOwnFolders) {
    const QString port = env("MAIL_TEST_PROVIDER_IMAP_PORT");
    if (port.isEmpty() || env("MAIL_TEST_SMTP_STARTTLS_PORT").isEmpty())
        GTEST_SKIP() << "no provider-style Dovecot or SMTP peer (run ./test.sh)";
    StoredConfig account = live_account("gwin", port);
    account.smtp_host = "localhost";
    account.smtp_port = env("MAIL_TEST_SMTP_STARTTLS_PORT").toUShort();
    LiveWindow window({account}, {env("MAIL_TEST_CA_FILE"), env("MAIL_TEST_SMTP_CA_FILE")});
    MailState& state = window.state();
    const QString key = account_key("gwin@example.org");
    ASSERT_TRUE(window.idle_until(
        [&] {
            return state.mailbox.folder_count(FolderRole::Inbox) == 3 &&
                   state.server_roles.contains(key) && window.app().pending_requests().empty();
        },
        120))
        << state.status_text.value_or("").toStdString();
    EXPECT_EQ(sidebar_folders(state, 0), roles_the_server_has(port));
    EXPECT_EQ(as_set(window.rows()), as_set({"Message 1", "Message 2", "Message 3"}));

    // Sent is "[Gmail]/Sent Mail".
    ASSERT_TRUE(window.act("mail.folder:0:sent"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(as_set(window.rows()), as_set({"Sent 1", "Sent 2"}))
        << state.status_text.value_or("").toStdString();
    for (const VisibleEntry& entry : state.visible_messages())
        EXPECT_EQ(state.mailbox.find(entry.representative)->mailbox, "[Gmail]/Sent Mail");

    // Archive is All Mail, which holds the inbox's three as well: only the two
    // archived ones are listed.
    ASSERT_TRUE(window.act("mail.folder:0:archive"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(as_set(window.rows()), as_set({"Message 4", "Message 5"}))
        << state.status_text.value_or("").toStdString();

    // A delete in Inbox goes to "[Gmail]/Trash"; no plain Trash is made.
    ASSERT_TRUE(window.act("mail.folder:0:inbox"));
    ASSERT_TRUE(window.settle());
    const MailMessage* doomed = window.find("Message 1");
    ASSERT_TRUE(doomed && doomed->folder == FolderRole::Inbox);
    ASSERT_TRUE(window.context_action(doomed->id, ReaderCommand::Delete));
    ASSERT_TRUE(window.settle());
    EXPECT_FALSE(state.status_text.value_or("").contains("fail"))
        << state.status_text->toStdString();
    const QString where = imap_peer(port, "gwin", {"where", "<msg-1@example.org>"});
    EXPECT_TRUE(where.contains("[Gmail]/Trash")) << where.toStdString();
    EXPECT_FALSE(where.contains("INBOX")) << where.toStdString();
    for (const QJsonValue& box : imap_peer_json(port, "gwin", {"roles"}))
        EXPECT_NE(box["name"].toString(), "Trash") << "a Trash beside [Gmail]/Trash was made";
    ASSERT_TRUE(window.act("mail.folder:0:trash"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(as_set(window.rows()), as_set({"Binned 1", "Message 1"}))
        << state.status_text.value_or("").toStdString();

    // Archiving leaves INBOX for All Mail, which already holds a copy, as
    // Gmail's does: Archive lists it once, and not the one now in Trash.
    ASSERT_TRUE(window.act("mail.folder:0:inbox"));
    ASSERT_TRUE(window.settle());
    const MailMessage* archived = window.find("Message 2");
    ASSERT_TRUE(archived);
    ASSERT_TRUE(window.context_action(archived->id, ReaderCommand::Archive));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(as_set(window.rows()), as_set({"Message 3"}));
    const QString archived_where = imap_peer(port, "gwin", {"where", "<msg-2@example.org>"});
    EXPECT_FALSE(archived_where.contains("INBOX")) << archived_where.toStdString();
    EXPECT_TRUE(archived_where.contains("[Gmail]/All Mail")) << archived_where.toStdString();
    ASSERT_TRUE(window.act("mail.folder:0:archive"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(window.rows().size(), 3) << window.rows().join(", ").toStdString();
    EXPECT_EQ(as_set(window.rows()), as_set({"Message 2", "Message 4", "Message 5"}))
        << state.status_text.value_or("").toStdString();

    // A message sent from the account is filed in "[Gmail]/Sent Mail", listed
    // once in Sent, and no plain Sent is made.
    window.app().compose().prefill("bob@example.org", "Sent from the window", "Hello.");
    window.app().send_message();
    ASSERT_TRUE(window.idle_until(
        [&] {
            return state.status_text.value_or("").startsWith("Delivered (") &&
                   window.app().pending_requests().empty();
        },
        120))
        << state.status_text.value_or("").toStdString();
    QStringList filed;
    for (int i = 0; i < 60 && !filed.contains("Sent from the window"); ++i) {
        filed.clear();
        for (const QJsonValue& m : imap_peer_json(port, "gwin", {"messages", "[Gmail]/Sent Mail"}))
            filed << m["subject"].toString();
        if (!filed.contains("Sent from the window")) window.idle_until([] { return false; }, 1);
    }
    EXPECT_EQ(as_set(filed), as_set({"Sent 1", "Sent 2", "Sent from the window"}));
    for (const QJsonValue& box : imap_peer_json(port, "gwin", {"roles"}))
        EXPECT_NE(box["name"].toString(), "Sent") << "a Sent beside [Gmail]/Sent Mail was made";
    ASSERT_TRUE(window.act("mail.folder:0:sent"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(window.rows().size(), 3) << window.rows().join(", ").toStdString();
    EXPECT_EQ(as_set(window.rows()), as_set({"Sent 1", "Sent 2", "Sent from the window"}));
}
