/*
 * Checks the sample data against fixed expected values: the mailbox, the accounts and the
 * temporary state directory. The mailbox tests read messages by position, so the order of
 * sample_mailbox() is part of what they pin down. The other two tests call their function twice,
 * to show that a second call gives new ids or a new directory.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <map>

#include "engine/sample/sample.h"

namespace mail {
namespace {

TEST(SampleMailbox, FolderCountsStarsAndThreads) {
    const std::vector<MailMessage> messages = sample_mailbox();
    ASSERT_EQ(messages.size(), 15u);
    std::map<FolderRole, int> per_folder;
    for (const MailMessage& m : messages)
        ++per_folder[m.folder];
    // The four counts add up to 15, so no message can sit in another folder.
    EXPECT_EQ(per_folder[FolderRole::Inbox], 11);
    EXPECT_EQ(per_folder[FolderRole::Sent], 2);
    EXPECT_EQ(per_folder[FolderRole::Archive], 1);
    EXPECT_EQ(per_folder[FolderRole::Junk], 1);

    std::vector<std::size_t> starred;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].starred) starred.push_back(i + 1);
    }
    EXPECT_EQ(starred, (std::vector<std::size_t>{1, 5, 15}));

    // Without this check, two empty optionals would compare equal below and replies without a
    // thread would pass.
    ASSERT_TRUE(messages[0].message_id.has_value());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i == 1 || i == 2) {
            EXPECT_EQ(messages[i].thread_ref, messages[0].message_id) << "message " << i + 1;
            EXPECT_EQ(messages[i].subject, "Re: " + messages[0].subject);
        } else {
            EXPECT_FALSE(messages[i].thread_ref.has_value()) << "message " << i + 1;
        }
    }
    // Message 9 has the reply subject but, by the loop above, no thread_ref: a matching subject
    // alone does not link it to message 1.
    EXPECT_EQ(messages[8].subject, "Re: " + messages[0].subject);
}

TEST(SampleMailbox, ShapesOfTheTable) {
    const std::vector<MailMessage> m = sample_mailbox();
    // Both tables hold one entry for each of the 15 messages in mailbox order, so a message added
    // or moved needs the same change here.
    const std::int64_t ages[] = {143, 107, 38,    14,  300, 3,   1560, 540,
                                 50,  270, 12960, 420, 30,  420, 52};
    const bool read[] = {1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0};
    for (std::size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].date, kSampleNow - ages[i]) << "message " << i + 1;
        EXPECT_EQ(m[i].read, read[i]) << "message " << i + 1;
        EXPECT_TRUE(m[i].labels.isEmpty());
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(m[i].id, m[j].id);
    }
    // n counts from 1, as the failure messages do, while m counts from 0: attachment(14) belongs
    // to m[13]. at(0) throws if the message has no attachment.
    auto attachment = [&](std::size_t n) { return m[n - 1].attachments.at(0); };
    EXPECT_EQ(attachment(3).mime, "application/pdf");
    EXPECT_EQ(attachment(3).size, 184320u);
    EXPECT_EQ(attachment(4).size, 28716u);
    EXPECT_EQ(attachment(4).mime, "text/plain");
    EXPECT_EQ(attachment(5).mime, "text/csv");
    EXPECT_EQ(attachment(5).size, 9204u);
    EXPECT_EQ(attachment(8).mime, "text/calendar");
    EXPECT_EQ(attachment(8).size, 1842u);
    EXPECT_EQ(attachment(11).size, 512000u);
    // The size is known although the content is not loaded, unlike attachment(14), which carries
    // its bytes.
    EXPECT_FALSE(attachment(11).loaded);

    // The raw texts went through the decoder.
    EXPECT_TRUE(m[12].attachments.empty());
    EXPECT_FALSE(m[12].html_body.has_value());
    EXPECT_EQ(attachment(14).mime, "application/pdf");
    EXPECT_TRUE(attachment(14).loaded);
    EXPECT_TRUE(attachment(14).data.startsWith("%PDF"));
    ASSERT_TRUE(m[14].html_body.has_value());
    EXPECT_TRUE(m[14].html_body->contains("width=\"1\" height=\"1\""));
    EXPECT_TRUE(m[14].html_body->contains("<a href=\"https://"));
    EXPECT_FALSE(m[14].body.isEmpty());
}

TEST(SampleAccounts, TwoPasswordAccountsWithFreshIds) {
    const std::vector<AccountRecord> first = sample_accounts();
    const std::vector<AccountRecord> second = sample_accounts();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].config.display_name, "You");
    EXPECT_TRUE(first[1].config.display_name.startsWith("You at "));
    EXPECT_FALSE(first[0].collapsed);
    EXPECT_TRUE(first[1].collapsed);
    for (const AccountRecord& a : first) {
        EXPECT_TRUE(a.id.startsWith("account-"));
        EXPECT_EQ(a.config.imap_port, 993);
        EXPECT_EQ(a.config.smtp_port, 587);
        EXPECT_TRUE(a.config.imap_tls && a.config.smtp_tls);
        EXPECT_EQ(a.config.auth, AuthKind::Password);
        EXPECT_EQ(a.config.password.size(), 8);
    }
    // Ids differ from call to call, so they cannot be compared with fixed values.
    EXPECT_NE(first[0].id, second[0].id);
}

TEST(SampleStateDir, FreshDirectoryRemovedWithItsOwner) {
    QString path;
    {
        std::unique_ptr<QTemporaryDir> dir = sample_state_dir();
        ASSERT_TRUE(dir);
        path = dir->path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith("quor-mail-sample-"));
        EXPECT_TRUE(QDir(path).exists());
        // The second directory lives until the end of this statement, while the first still
        // exists, so the two paths must differ.
        EXPECT_NE(sample_state_dir()->path(), path);
    }
    // The unique_ptr went out of scope at the brace above, and QTemporaryDir removes its directory
    // when destroyed. Only the copied path is left to test.
    EXPECT_FALSE(QDir(path).exists());
}

}  // namespace
}  // namespace mail
