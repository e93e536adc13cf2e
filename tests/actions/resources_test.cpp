// The resource tree, resolution by identifier, and argument bounds.
#include <gtest/gtest.h>

#include "actions/resources.h"
#include "actions/vocabulary.h"

using namespace mail;
using host::actions::Json;
using host::actions::Resource;

namespace {

// Identity and age both follow from n: the same n gives the same id, so a test can rebuild a
// message to get its key, and a larger n is newer because the date is 1000 + n.
MailMessage message(int n, FolderRole folder = FolderRole::Inbox) {
    MailMessage m;
    m.message_id = QString("<r%1@example.com>").arg(n);
    m.id = stable_message_id(m.message_id);
    m.subject = QString("Subject %1").arg(n);
    m.date = 1000 + n;
    m.folder = folder;
    return m;
}

// One account with an address and an empty mailbox. Tests fill the mailbox or edit the account
// first and then call snapshot(), which puts together the view that the resource builders read.
struct Fixture {
    std::vector<AccountRecord> accounts;
    MessageCollection mailbox;

    Fixture() {
        StoredConfig config;
        config.email = "me@example.com";
        accounts.push_back(new_account_record("account-1", config));
    }
    // With worker false the account counts as offline. The values are positional, so they must
    // follow the field order of MailboxSnapshot.
    MailboxSnapshot snapshot(bool worker = true) const {
        return MailboxSnapshot{accounts, 0, mailbox, FolderRole::Inbox, {}, false, worker, {}};
    }
};

// A missing action is recorded as a failure, and the static empty spec gives the caller something
// valid to refer to, so the test can run on. Callers keep the resource in a variable while they
// use the reference.
const host::actions::ActionSpec& action_of(const Resource& resource, const char* id) {
    const auto* found = host::actions::find_action(resource, id);
    EXPECT_NE(found, nullptr) << id;
    static host::actions::ActionSpec none;
    return found ? *found : none;
}

// Builds the action from its arguments and decodes the resulting kind and payload, so the
// comparison covers the encoded form as well as the builder. If decoding fails, the returned
// DiscardDraft will not match the action a test expects.
MailAction built_action(const host::actions::ActionSpec& spec, const Json& args = Json::object()) {
    const auto built = spec.build(args);
    EXPECT_TRUE(built.action.has_value());
    auto decoded = decode_mail_action(built.action->kind, built.action->payload);
    EXPECT_TRUE(std::holds_alternative<MailAction>(decoded));
    return std::holds_alternative<MailAction>(decoded) ? std::get<MailAction>(decoded)
                                                       : MailAction{action::DiscardDraft{}};
}

// Counts the resource itself and everything below it, so messages inside threads are included.
std::size_t count_messages(const Resource& resource) {
    std::size_t n = resource.kind == "mail.message" ? 1 : 0;
    for (const Resource& child : resource.children)
        n += count_messages(child);
    return n;
}

}  // namespace

TEST(ResourcesTest, DeleteIsPermanentOnlyInTrashAndAlwaysDestructive) {
    const MailMessage trashed = message(1, FolderRole::Trash);
    const MailMessage inbox = message(2);
    const QString key = message_key(trashed.id);

    const Resource trashed_resource = build_message_resource(trashed);
    const Resource inbox_resource = build_message_resource(inbox);
    const auto& purge = action_of(trashed_resource, "delete");
    EXPECT_EQ(purge.label, QString("Delete permanently"));
    EXPECT_TRUE(purge.destructive);
    // In the trash the same "delete" id builds a Purge; elsewhere it builds a Move to "trash", as
    // the second half checks.
    EXPECT_EQ(built_action(purge), MailAction(action::Purge{{key}}));

    const auto& move = action_of(inbox_resource, "delete");
    EXPECT_EQ(move.label, QString("Delete"));
    EXPECT_TRUE(move.destructive);
    EXPECT_EQ(built_action(move), MailAction(action::Move{{message_key(inbox.id)}, "trash"}));
}

TEST(ResourcesTest, ReadStarredMessageOffersTheOppositeStatesAndOneRemovalPerLabel) {
    MailMessage m = message(3);
    m.read = true;
    m.starred = true;
    // The number in a remove-label id is the position in this list: 0 is "work", 1 is "later", and
    // 2 does not exist. The built action carries the label's text, not its position.
    m.labels = {"work", "later"};
    const Resource resource = build_message_resource(m);
    EXPECT_EQ(resource.label, QString("★ Subject 3"));
    EXPECT_EQ(action_of(resource, "read").label, QString("Mark unread"));
    EXPECT_EQ(action_of(resource, "star").label, QString("Unstar"));
    // The message is starred, so the action sets the state to false.
    EXPECT_EQ(built_action(action_of(resource, "star")),
              MailAction(action::SetStarred{{message_key(m.id)}, false}));
    EXPECT_EQ(built_action(action_of(resource, "remove-label-1")),
              MailAction(action::RemoveLabel{{message_key(m.id)}, "later"}));
    EXPECT_EQ(action_of(resource, "remove-label-0").label, QString("Remove label “work”"));
    EXPECT_EQ(host::actions::find_action(resource, "remove-label-2"), nullptr);
}

TEST(ResourcesTest, WithoutAConnectedAccountRefreshAndInvitationAreListedButUnavailable) {
    Fixture f;
    // Both states are tried because the actions have to stay listed when offline, with a reason
    // code, rather than vanish from the resource.
    for (bool worker : {false, true}) {
        const Resource root = build_mailbox_resource(f.snapshot(worker));
        for (const char* id : {"refresh", "prepare-calendar-invitation"}) {
            const auto& spec = action_of(root, id);
            EXPECT_EQ(spec.availability.available, worker) << id;
            if (!worker) {
                EXPECT_EQ(spec.availability.reason_code, "account_offline");
            }
        }
    }
    // An account without an address is no connected account either.
    f.accounts[0].config.email.clear();
    const Resource root = build_mailbox_resource(f.snapshot(true));
    EXPECT_EQ(root.label, QString("Mailbox"));
    EXPECT_FALSE(action_of(root, "refresh").availability.available);
}

TEST(ResourcesTest, TheSelectedFolderContributesOnlyItsNewestHundredMessages) {
    Fixture f;
    // The dates run from 1000 to 1149, so the newest hundred are messages 50 to 149.
    for (int i = 0; i < 150; ++i)
        f.mailbox.insert(message(i));
    const Resource tree = build_resource_tree(f.snapshot());
    const Resource* inbox = host::actions::find_resource(tree, "mail.folder:inbox");
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(count_messages(*inbox), kTreeMessagesPerFolder);
    // The oldest of the hundred opens the first thread; the 50 oldest are left out.
    EXPECT_EQ(inbox->children.front().children.front().id,
              ("mail.message:" + message_key(message(50).id)).toStdString());
    // Message 49 is the newest one past the limit, which makes this the exact edge.
    EXPECT_EQ(host::actions::find_resource(
                  tree, ("mail.message:" + message_key(message(49).id)).toStdString()),
              nullptr);
    // Other folders list no messages.
    EXPECT_EQ(count_messages(*host::actions::find_resource(tree, "mail.folder:trash")), 0u);
}

TEST(ResourcesTest, RepliesShareTheirConversationsThreadAndResolveByItsIdentifier) {
    Fixture f;
    MailMessage first = message(1);
    first.subject = "Plans";
    MailMessage answer = message(2);
    answer.subject = "Re: RE: Plans";
    // The reference to the first message's id ties the answer to the conversation; its subject
    // differs by two reply prefixes in mixed case.
    answer.thread_ref = first.message_id;
    f.mailbox.insert(first);
    f.mailbox.insert(answer);
    const Resource tree = build_resource_tree(f.snapshot());
    const Resource* inbox = host::actions::find_resource(tree, "mail.folder:inbox");
    ASSERT_EQ(inbox->children.size(), 1u);
    const Resource& thread = inbox->children.front();
    // The label shows the subject without any reply prefix.
    EXPECT_EQ(thread.label, QString("Plans"));
    EXPECT_EQ(thread.children.size(), 2u);

    // The identifier comes from one snapshot and is resolved against another, so it must depend on
    // the content and not on one particular tree.
    const auto resolved = resolve_resource(f.snapshot(), thread.id);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->id, thread.id);
    EXPECT_EQ(resolved->children.size(), 2u);
    // The prefix "mail.thread:inbox:" is 18 characters long, so substr(18) leaves the thread's own
    // key. A real key under an unknown folder must not resolve, and neither must a known folder
    // with an empty key.
    EXPECT_FALSE(resolve_resource(f.snapshot(), "mail.thread:nowhere:" + thread.id.substr(18)));
    EXPECT_FALSE(resolve_resource(f.snapshot(), "mail.thread:inbox:"));
}

TEST(ResourcesTest, DraftResourcesExistOnlyWhileADraftIsOpen) {
    Fixture f;
    MailboxSnapshot snapshot = f.snapshot();
    Resource tree = build_resource_tree(snapshot);
    const Resource* drafts = host::actions::find_resource(tree, "mail.folder:drafts");
    EXPECT_EQ(host::actions::find_action(*drafts, "discard-draft"), nullptr);
    EXPECT_EQ(host::actions::find_resource(tree, "mail.draft:current"), nullptr);

    snapshot.draft_open = true;
    // The tree does not follow later changes to the snapshot, so it is built again. The assignment
    // replaces the old nodes, which is why drafts is looked up again before use.
    tree = build_resource_tree(snapshot);
    drafts = host::actions::find_resource(tree, "mail.folder:drafts");
    EXPECT_TRUE(action_of(*drafts, "discard-draft").destructive);
    const Resource* draft = host::actions::find_resource(tree, "mail.draft:current");
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(action_of(*draft, "open").label, QString("Continue editing"));
}

TEST(ResourcesTest, ResolvingFindsLoadedMessagesAttachmentsAndNothingStale) {
    Fixture f;
    MailMessage m = message(7);
    // The size is known but the content is not there, so the attachment is listed as 2 KB (2048
    // bytes) while saving it is unavailable.
    m.attachments.push_back({"plan.pdf", "application/pdf", {}, std::nullopt, 2048, false});
    f.mailbox.insert(m);
    const std::string key = message_key(m.id).toStdString();
    const auto snapshot = f.snapshot();

    ASSERT_TRUE(resolve_resource(snapshot, "mail.message:" + key));
    // The last part of the identifier is the position in the message's attachment list.
    const auto attachment = resolve_resource(snapshot, "mail.attachment:" + key + ":0");
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->label, QString("plan.pdf · 2 KB"));
    EXPECT_EQ(action_of(*attachment, "save").availability.reason_code, "not_downloaded");

    // One attachment is loaded, so index 1 is just past the end and -1 is no index at all. The
    // search status is missing because the snapshot holds no search error; setting one below makes
    // it appear.
    for (const std::string& stale : std::vector<std::string>{
             "mail.message:" + message_key(message(8).id).toStdString(), "mail.message:not-a-uuid",
             "mail.attachment:" + key + ":1", "mail.attachment:" + key + ":-1",
             std::string("mail.search-status"), std::string("mail.nothing")})
        EXPECT_FALSE(resolve_resource(snapshot, stale)) << stale;

    MailboxSnapshot failing = snapshot;
    failing.search_error = "disk full";
    const auto status = resolve_resource(failing, "mail.search-status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->label, QString("Search index unavailable: disk full"));
    EXPECT_EQ(top_level_resources(failing).size(), 2u);
    // A folder resolves even when it is neither selected nor holds a message.
    EXPECT_TRUE(resolve_resource(snapshot, "mail.folder:sent"));
}

TEST(ResourcesTest, BuildersTrimTextAndReadMissingIdsAsEmpty) {
    Fixture f;
    const Resource root = build_mailbox_resource(f.snapshot());
    // The builder trims the name and adds an id of its own. The test checks only that id's length,
    // 36 characters as in a dashed UUID.
    const MailAction folder =
        built_action(action_of(root, "new-folder"), Json{{"value", "  Receipts \n"}});
    ASSERT_TRUE(std::holds_alternative<action::CreateFolder>(folder));
    EXPECT_EQ(std::get<action::CreateFolder>(folder).name, QString("Receipts"));
    EXPECT_EQ(std::get<action::CreateFolder>(folder).id.size(), 36);
    // Without ids the builder yields a move of nothing instead of failing.
    EXPECT_EQ(built_action(action_of(root, "archive-messages")),
              MailAction(action::Move{{}, "archive"}));
}

TEST(ResourcesTest, ArgumentsOutsideTheSchemaAreRefused) {
    Fixture f;
    const Resource root = build_mailbox_resource(f.snapshot());
    const auto& archive = action_of(root, "archive-messages");
    Json too_many = Json::array();
    for (int i = 0; i < 257; ++i)
        too_many.push_back("id");
    // Exactly at the limit. The 256 entries are identical, so duplicates are accepted too.
    Json most = Json::array();
    for (int i = 0; i < 256; ++i)
        most.push_back("id");
    // Two bytes per character in UTF-8 shows that the limit counts characters: 256 bytes pass
    // here, while 129 one-byte letters are refused.
    std::string accents;
    for (int i = 0; i < 128; ++i)
        accents += "é";  // 128 characters, 256 bytes
    struct Case {
        const char* name;
        Json args;
        bool ok;
    };
    // An absent list passes but an empty one does not: ids is optional, and when given it needs 1
    // to 256 texts of 1 to 128 characters each. A misspelled key is refused, so it cannot be
    // mistaken for an absent list.
    const Case cases[] = {
        {"256 ids", Json{{"ids", most}}, true},
        {"257 ids", Json{{"ids", too_many}}, false},
        {"no ids", Json{{"ids", Json::array()}}, false},
        {"128 characters", Json{{"ids", Json::array({accents})}}, true},
        {"129 characters", Json{{"ids", Json::array({std::string(129, 'a')})}}, false},
        {"empty id", Json{{"ids", Json::array({""})}}, false},
        {"number id", Json{{"ids", Json::array({1})}}, false},
        {"not an array", Json{{"ids", "abc"}}, false},
        {"unknown argument", Json{{"idz", Json::array({"a"})}}, false},
        {"not an object", Json::array({"a"}), false},
        {"no arguments", Json::object(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bool(host::actions::validate_arguments(archive, c.args)), c.ok) << c.name;
}
