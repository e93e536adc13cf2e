// An account's own server folders (Projects holding 2026, an empty Receipts,
// Old only as the level above 2019, Résumés) in the window over the live
// engine: the listing names them with the counts another client reads, the
// sidebar counts a folder before it is opened, and opening one lists exactly
// what the server holds there. Skips without the peers.
#include <set>

#include "live_window.h"
#include "views/server_folders.h"

using namespace mail;
using namespace mail::testing;

namespace {

std::set<std::string> as_set(const QStringList& list) {
    std::set<std::string> out;
    for (const QString& s : list)
        out.insert(s.toStdString());
    return out;
}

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
}
