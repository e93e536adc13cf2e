#include "store/collection.h"

#include <gtest/gtest.h>

using namespace mail;

namespace {

MailMessage message(int n, std::int64_t date, FolderRole folder = FolderRole::Inbox,
                    std::optional<QString> thread_ref = std::nullopt) {
    MailMessage m;
    m.message_id = QString("<m%1@example.com>").arg(n);
    m.id = stable_message_id(m.message_id);
    m.subject = QString("Subject %1").arg(n);
    m.from = MailAddress::make(QString("Sender %1").arg(n), QString("s%1@example.com").arg(n));
    m.date = date;
    m.folder = folder;
    m.thread_ref = std::move(thread_ref);
    return m;
}

}  // namespace

TEST(MessageCollection, ChangesRenewTheRevisionAndUnknownIdsChangeNothing) {
    MessageCollection box;
    std::uint64_t seen = box.revision;
    auto renewed = [&] {
        const bool changed = box.revision != seen;
        seen = box.revision;
        return changed;
    };
    box.insert(message(1, 10));
    box.insert(message(2, 20));
    EXPECT_TRUE(renewed());

    MailMessage replacement = message(1, 99);
    replacement.subject = "Replaced";
    box.insert(replacement);  // same id: replaced in place, order kept
    ASSERT_EQ(box.messages.size(), 2u);
    EXPECT_EQ(box.messages[0].subject, "Replaced");
    EXPECT_TRUE(renewed());

    const MessageId unknown = message(7, 0).id;
    EXPECT_FALSE(box.set_read_flag(unknown, true));
    EXPECT_FALSE(box.toggle_starred(unknown));
    EXPECT_FALSE(box.remove(unknown));
    EXPECT_FALSE(renewed());

    EXPECT_TRUE(box.set_read_flag(box.messages[0].id, false));  // already unread
    EXPECT_FALSE(renewed());
    EXPECT_EQ(box.toggle_starred(box.messages[0].id), true);
    EXPECT_TRUE(renewed());

    // Delete moves to Trash first, then removes for good.
    const MessageId id = box.messages[1].id;
    EXPECT_TRUE(box.delete_message(id));
    EXPECT_EQ(box.find(id)->folder, FolderRole::Trash);
    EXPECT_TRUE(box.delete_message(id));
    EXPECT_FALSE(box.contains(id));
}

TEST(MessageCollection, FoldersCountsAndStarred) {
    MessageCollection box;
    box.insert(message(1, 10));
    box.insert(message(2, 30));
    box.insert(message(3, 20, FolderRole::Trash));
    box.insert(message(4, 30));
    box.toggle_starred(box.messages[0].id);
    box.toggle_starred(box.messages[2].id);  // starred but in Trash: not in Starred
    box.set_read_flag(box.messages[1].id, true);

    const auto inbox = box.folder_messages(FolderRole::Inbox);
    ASSERT_EQ(inbox.size(), 3u);
    EXPECT_EQ(inbox[0]->subject, "Subject 2");  // equal dates keep insertion order
    EXPECT_EQ(inbox[1]->subject, "Subject 4");
    EXPECT_EQ(inbox[2]->subject, "Subject 1");
    EXPECT_EQ(box.unread_count(FolderRole::Inbox), 2u);
    EXPECT_EQ(box.folder_count(FolderRole::Starred), 1u);
    EXPECT_EQ(box.folder_count(FolderRole::Trash), 1u);
}

TEST(MessageCollection, SearchScansNewestInsertedFirstWithinLimits) {
    MessageCollection box;
    for (int i = 0; i < 10; ++i)
        box.insert(message(i, 100 - i));
    box.messages[9].body = "the spatial audio demo";
    box.messages[3].subject = "SPATIAL planning";
    box.messages[5].folder = FolderRole::Trash;
    box.messages[5].body = "spatial but trashed";

    auto all = box.search_messages("  Spatial ", std::nullopt, 100, 100);
    ASSERT_EQ(all.matches.size(), 2u);
    EXPECT_EQ(all.matches[0], box.messages[3].id);  // newer date first
    EXPECT_FALSE(all.truncated);
    EXPECT_EQ(all.scanned, 9u);  // Trash is skipped, not scanned

    auto limited = box.search_messages("spatial", std::nullopt, 3, 100);
    EXPECT_EQ(limited.matches.size(), 1u);  // only the three newest inserted were examined
    EXPECT_TRUE(limited.truncated);
    EXPECT_TRUE(box.search_messages("", std::nullopt, 10, 10).matches.empty());
    EXPECT_TRUE(box.search_messages("x", std::nullopt, 0, 10).matches.empty());
    EXPECT_EQ(box.search_messages("s5@example", FolderRole::Trash, 10, 10).matches.size(), 1u);
}

TEST(FolderListing, GroupsThreadsAndSurvivesLoops) {
    MessageCollection box;
    box.insert(message(1, 100));  // root
    box.insert(message(2, 110, FolderRole::Inbox, "<m1@example.com>"));
    box.insert(message(3, 120, FolderRole::Inbox, " <m2@example.com> "));
    box.insert(message(4, 105));  // alone
    box.insert(message(5, 90, FolderRole::Inbox, "<elsewhere@example.com>"));
    box.insert(message(6, 95, FolderRole::Inbox, "<elsewhere@example.com>"));
    box.insert(
        message(7, 80, FolderRole::Inbox, "<m8@example.com>"));  // 7 and 8 point at each other
    box.insert(message(8, 85, FolderRole::Inbox, "<m7@example.com>"));

    const auto listing = folder_listing(box, FolderRole::Inbox);
    auto id_of = [&](int n) { return message(n, 0).id; };
    ASSERT_GE(listing.size(), 4u);
    // Newest conversation first; it stands by its oldest message here.
    EXPECT_EQ(listing[0], (ListingEntry{id_of(1), 3}));
    EXPECT_EQ(listing[1], (ListingEntry{id_of(4), 1}));
    // Messages replying to one absent parent form one conversation.
    EXPECT_EQ(listing[2], (ListingEntry{id_of(5), 2}));
    std::size_t total = 0;
    for (const auto& entry : listing)
        total += entry.count;
    EXPECT_EQ(total, 8u);  // the loop terminated and every message is listed once

    EXPECT_TRUE(folder_listing(box, FolderRole::Sent).empty());
}

// Thread references that form a loop have no root; every message of the loop,
// and every reply leading into it, still belongs to one conversation, whichever
// message the walk starts from.
TEST(FolderListing, MessagesThatNameEachOtherFormOneConversation) {
    auto ref = [](int n) { return std::optional<QString>(QString("<m%1@example.com>").arg(n)); };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> links;  // message n refers to m (0: no reference)
    };
    const Case cases[] = {
        {"two naming each other", {{1, 2}, {2, 1}}},
        {"a message naming itself and a reply to it", {{1, 1}, {2, 1}}},
        {"three in a loop", {{1, 2}, {2, 3}, {3, 1}}},
        {"a chain running into a loop", {{4, 3}, {5, 4}, {1, 2}, {2, 3}, {3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every insertion order, so the start of the walk does not matter.
        for (std::size_t first = 0; first < c.links.size(); ++first) {
            MessageCollection box;
            for (std::size_t i = 0; i < c.links.size(); ++i) {
                const auto [n, to] = c.links[(first + i) % c.links.size()];
                box.insert(message(n, 100 + n, FolderRole::Inbox,
                                   to ? ref(to) : std::optional<QString>()));
            }
            const auto listing = folder_listing(box, FolderRole::Inbox);
            ASSERT_EQ(listing.size(), 1u);
            EXPECT_EQ(listing[0].count, c.links.size());
        }
    }
}

// The index behind find() must follow every way the messages change: inserts,
// removals (one or many), and entries added or dropped straight in the vector
// (tests and the document's overlay do that), and copies of the collection.
TEST(MessageCollection, FindFollowsEveryChangeBehindTheIndex) {
    MessageCollection box;
    for (int n = 1; n <= 6; ++n)
        box.insert(message(n, n));
    EXPECT_EQ(box.find(message(4, 0).id)->subject, "Subject 4");

    EXPECT_TRUE(box.remove(message(2, 0).id));
    EXPECT_EQ(box.find(message(4, 0).id)->subject, "Subject 4");  // moved up one place
    EXPECT_EQ(box.remove_where([](const MailMessage& m) { return m.date % 2 == 1; }), 3u);
    ASSERT_EQ(box.messages.size(), 2u);
    EXPECT_FALSE(box.contains(message(1, 0).id));
    EXPECT_EQ(box.find(message(6, 0).id), &box.messages[1]);

    box.messages.push_back(message(7, 7));  // straight into the vector
    EXPECT_EQ(box.find(message(7, 0).id), &box.messages.back());
    box.messages.erase(box.messages.begin());
    EXPECT_FALSE(box.contains(message(4, 0).id));
    EXPECT_EQ(box.find(message(6, 0).id), &box.messages[0]);

    // Reordered in place: the index notices the mismatch and looks again.
    std::swap(box.messages[0], box.messages[1]);
    EXPECT_EQ(box.find(message(6, 0).id), &box.messages[1]);

    MessageCollection copy = box;
    copy.insert(message(8, 8));
    EXPECT_EQ(copy.find(message(6, 0).id), &copy.messages[1]);
    EXPECT_FALSE(box.contains(message(8, 0).id));
    EXPECT_EQ(box.remove_where([](const MailMessage&) { return false; }), 0u);
}
