// An account's own server folders (Projects holding 2026, an empty Receipts,
// Old only as the level above 2019, Résumés) in the window over the live
// engine: the listing names them with the counts another client reads, the
// sidebar counts a folder before it is opened, opening one lists exactly what
// the server holds there, and a message moved into one through the context
// menu's folder list lands there on the server, and back again on undo.
// Skips without the peers.
#include <set>

#include "app/admission.h"
#include "live_window.h"
#include "views/server_folders.h"

using namespace mail;
using namespace mail::testing;

namespace {

const ServerMailbox* listed(const MailState& state, const QString& key, const char* name) {
    return listed_mailbox(state, key, QByteArray(name));
}

}  // namespace

TEST(ServerFoldersEndToEnd, AnAccountsOwnFoldersAreListedCountedAndOpenedAsTheServerHoldsThem) {
    const QString port = env("MAIL_TEST_IMAP_PORT");
    if (port.isEmpty()) GTEST_SKIP() << "no Dovecot peer (run ./test.sh)";
    const StoredConfig account = live_account("folders5", port);
    LiveWindow window({account});
    MailState& state = window.state();
    const QString key = account_key(account.email);
    ASSERT_TRUE(window.idle_until(
        [&] {
            return state.mailbox.folder_count(FolderRole::Inbox) == 4 &&
                   state.server_mailboxes.contains(key) && window.app().pending_requests().empty();
        },
        120))
        << state.status_text.value_or("").toStdString();

    const ServerMailbox* projects = listed(state, key, "Projects");
    const ServerMailbox* plans = listed(state, key, "Projects.2026");
    const ServerMailbox* old = listed(state, key, "Old");
    const ServerMailbox* resumes = listed(state, key, "R&AOk-sum&AOk-s");
    ASSERT_TRUE(projects && plans && old && resumes);
    EXPECT_EQ(projects->total, 5);
    EXPECT_EQ(projects->unread, 2);
    EXPECT_EQ(plans->path, (QStringList{"Projects", "2026"}));
    EXPECT_FALSE(old->selectable);
    EXPECT_EQ(resumes->path, QStringList{QString::fromUtf8("Résumés")});
    // Counted from the listing before anything was opened.
    EXPECT_EQ(server_folder_unread(state, 0, "Projects"), std::optional<std::size_t>(2));

    ASSERT_TRUE(window.act("mail.folder:0:mailbox:Projects"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(state.folder, FolderRole::Other);
    EXPECT_EQ(as_set(window.rows()),
              as_set({"Project 1", "Project 2", "Project 3", "Project 4", "Project 5"}))
        << state.status_text.value_or("").toStdString();
    for (const VisibleEntry& entry : state.visible_messages()) {
        const MailMessage* m = state.mailbox.find(entry.representative);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->mailbox, "Projects");
        EXPECT_EQ(m->folder_name, "Projects");
    }
    EXPECT_EQ(server_folder_unread(state, 0, "Projects"), std::optional<std::size_t>(2));

    // The folder below it lists only its own, and Inbox still only its four.
    ASSERT_TRUE(window.act("mail.folder:0:mailbox:Projects.2026"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(as_set(window.rows()), as_set({"Plan 1", "Plan 2"}));
    EXPECT_FALSE(window.act("mail.folder:0:mailbox:Old")) << "Old holds no mail of its own";
    ASSERT_TRUE(window.act("mail.folder:0:inbox"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(as_set(window.rows()), as_set({"Message 1", "Message 2", "Message 3", "Message 4"}));

    // Message 2 goes to Receipts through the context menu's "Move to…" list.
    const MailMessage* moved = window.find("Message 2");
    ASSERT_TRUE(moved);
    const MessageId id = moved->id;
    window.app().open_context_menu(id, {300, 200});
    const auto& items = window.app().admission().context_menu->items;
    const auto move_to = std::find(items.begin(), items.end(), ContextAction::MoveTo);
    ASSERT_NE(move_to, items.end());
    const QString row = message_key(id);
    ASSERT_TRUE(window.act(QString("mail.context:%1:%2").arg(row).arg(move_to - items.begin())));
    ASSERT_TRUE(window.app().admission().context_menu &&
                window.app().admission().context_menu->folders);
    const FolderChoice& choice = *window.app().admission().context_menu->folders;
    const std::vector<std::size_t> shown = choice.shown();
    std::optional<std::size_t> receipts;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (choice.all[shown[i]].mailbox == "Receipts") receipts = i;
    ASSERT_TRUE(receipts);
    ASSERT_TRUE(window.act(QString("mail.context:%1:%2").arg(row).arg(*receipts)));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(as_set(window.rows()), as_set({"Message 1", "Message 3", "Message 4"}));
    QString where = imap_peer(port, "folders5", {"where", "<msg-2@example.org>"});
    EXPECT_TRUE(where.startsWith("Receipts")) << where.toStdString();
    EXPECT_FALSE(where.contains("INBOX")) << where.toStdString();
    ASSERT_TRUE(window.act("mail.folder:0:mailbox:Receipts"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(window.rows(), QStringList{"Message 2"})
        << state.status_text.value_or("").toStdString();

    // Undo puts it back in INBOX, on the server too.
    ASSERT_TRUE(window.app().undo_last_change(window.doc()));
    ASSERT_TRUE(window.settle());
    where = imap_peer(port, "folders5", {"where", "<msg-2@example.org>"});
    EXPECT_TRUE(where.startsWith("INBOX")) << where.toStdString();
    EXPECT_FALSE(where.contains("Receipts")) << where.toStdString();
    EXPECT_TRUE(window.rows().isEmpty()) << window.rows().join(", ").toStdString();
}
