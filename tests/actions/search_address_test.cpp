// Desktop search results name messages and well-known folders only.
#include "actions/search_address.h"

#include <gtest/gtest.h>

using namespace mail;

namespace {

// The id derives from n alone, so a message that was never loaded still has a well-formed key.
MailMessage message(int n, FolderRole folder) {
    MailMessage m;
    m.message_id = QString("<sa%1@example.com>").arg(n);
    m.id = stable_message_id(m.message_id);
    m.subject = QString("Subject %1").arg(n);
    m.folder = folder;
    return m;
}

}  // namespace

TEST(SearchAddressTest, OnlyLoadedMessagesAndRoleFoldersResolve) {
    std::vector<AccountRecord> accounts;
    StoredConfig config;
    config.email = "me@example.com";
    accounts.push_back(new_account_record("account-1", config));
    MessageCollection mailbox;
    const MailMessage inbox = message(1, FolderRole::Inbox);
    mailbox.insert(inbox);
    // This folder is part of the snapshot, so refusing "mail.folder:custom-1" below is a
    // deliberate limit and not a failed lookup.
    const std::pair<QString, QString> custom{"custom-1", "Receipts"};
    const MailboxSnapshot snapshot{accounts, 0,     mailbox, FolderRole::Inbox,
                                   {custom}, false, true,    {}};
    const QString key = message_key(inbox.id);
    // Never inserted into the mailbox, so its address has the right form but names nothing.
    const QString absent = message_key(message(2, FolderRole::Inbox).id);

    struct Case {
        QString address;
        const char* kind;  // nullptr: resolves to nothing
    };
    // Addresses must match exactly: a capital letter in the prefix or folder name, or extra text
    // at the end, gives no result. Threads, drafts, accounts and attachments are turned away even
    // where the identifier has a proper form.
    const std::vector<Case> cases = {
        {"mail.message:" + key, "mail.message"},
        {"mail.message:" + absent, nullptr},
        {"mail.message:" + key.toUpper() + "x", nullptr},
        {"mail.message:", nullptr},
        {"mail.folder:inbox", "mail.folder"},
        {"mail.folder:trash", "mail.folder"},
        {"mail.folder:junk", "mail.folder"},
        {"mail.folder:Inbox", nullptr},
        {"mail.folder:inbox:x", nullptr},
        {"mail.folder:custom-1", nullptr},  // a resource of the tree, but not published
        {"mail.folder:", nullptr},
        {"mail.mailbox", nullptr},
        {"mail.accounts", nullptr},
        {"mail.account:account-1", nullptr},
        {"mail.thread:inbox:" + key, nullptr},
        {"mail.draft:current", nullptr},
        {"mail.search-status", nullptr},
        {"mail.attachment:" + key + ":0", nullptr},
        {"MAIL.MESSAGE:" + key, nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const std::string address = c.address.toStdString();
        const auto resolved = resolve_search_address(snapshot, address);
        // A null kind marks an address that must not resolve, so there is nothing more to inspect.
        if (!c.kind) {
            EXPECT_FALSE(resolved) << address;
            continue;
        }
        ASSERT_TRUE(resolved) << address;
        // The result carries the same identifier that was asked for, so it can be used to look the
        // resource up again.
        EXPECT_EQ(resolved->id, address);
        EXPECT_EQ(resolved->kind, c.kind) << address;
        // A search result has to be something the user can open.
        EXPECT_NE(host::actions::find_action(*resolved, "open"), nullptr) << address;
    }
}
