// Which server mailbox plays which role, over the layouts real servers use.
#include <gtest/gtest.h>

#include <QByteArrayList>
#include <map>

#include "protocol/imap/mailbox_roles.h"

using namespace mail::imap;

namespace {

// "name|attr attr" per mailbox, all with the same delimiter.
std::vector<ListedMailbox> listing(const QByteArrayList& lines, char delimiter = '/') {
    std::vector<ListedMailbox> out;
    for (const QByteArray& line : lines) {
        const QByteArrayList parts = line.split('|');
        ListedMailbox m;
        m.raw_name = parts[0];
        // The raw name is read as plain UTF-8 with no modified UTF-7 decoding, so the layouts
        // below should use names that look the same in both forms.
        m.display_name = QString::fromUtf8(parts[0]);
        m.delimiter = delimiter;
        // Splitting an empty byte array gives one empty item, so without the second check "INBOX|"
        // would get an attribute with no name.
        if (parts.size() > 1 && !parts[1].isEmpty()) m.attributes = parts[1].split(' ');
        out.push_back(m);
    }
    return out;
}

using Roles = std::map<QByteArray, QByteArray>;  // role word -> raw name

// Flattens the role lookups into a map that can be compared in one go. A role with no mailbox adds
// no key, so comparing also checks that nothing was assigned by mistake. Inbox is left out because
// the layout test checks it separately.
Roles roles_of(const FolderMap& map) {
    Roles out;
    for (const MailboxRole role : {MailboxRole::Sent, MailboxRole::Drafts, MailboxRole::Trash,
                                   MailboxRole::Junk, MailboxRole::Archive}) {
        if (auto name = map.mailbox_for(role)) out[mailbox_role_word(role)] = *name;
    }
    return out;
}

// One server's listing and the roles it must give. The roles are complete apart from the inbox:
// leaving one out states that no mailbox may take it.
struct Layout {
    const char* what;
    QByteArrayList mailboxes;
    char delimiter;
    Roles roles;
};

// Together the rows fix the order of choice. A mark beats a name, even if the named folder is
// listed first: "Sent Copies" with \Sent wins over a plain "Sent". Without marks, known names
// count at the top level or directly under INBOX, so "INBOX.Trash" is taken but
// "INBOX.Projects.Archive" and "Clients/Sent" are not. Folders that cannot be selected are passed
// over in both steps, and a folder that already holds a role by its mark is not given another by
// its name.
const Layout kLayouts[] = {
    {"Dovecot defaults, marked",
     {"INBOX|\\HasNoChildren", "Sent|\\Sent", "Drafts|\\Drafts", "Trash|\\Trash",
      "Archive|\\Archive", "Junk|\\Junk"},
     '/',
     {{"sent", "Sent"},
      {"drafts", "Drafts"},
      {"trash", "Trash"},
      {"junk", "Junk"},
      {"archive", "Archive"}}},
    {"Gmail: [Gmail]/... with \\All and no Archive or plain names",
     {"INBOX", "[Gmail]|\\HasChildren \\Noselect", "[Gmail]/All Mail|\\All",
      "[Gmail]/Drafts|\\Drafts", "[Gmail]/Important|\\Important", "[Gmail]/Sent Mail|\\Sent",
      "[Gmail]/Spam|\\Junk", "[Gmail]/Starred|\\Flagged", "[Gmail]/Trash|\\Trash"},
     '/',
     {{"sent", "[Gmail]/Sent Mail"},
      {"drafts", "[Gmail]/Drafts"},
      {"trash", "[Gmail]/Trash"},
      {"junk", "[Gmail]/Spam"},
      {"archive", "[Gmail]/All Mail"}}},
    {"\\Archive is preferred to \\All",
     {"INBOX", "All Mail|\\All", "Archive|\\Archive"},
     '/',
     {{"archive", "Archive"}}},
    {"Outlook names, none marked",
     {"INBOX", "Sent Items", "Deleted Items", "Junk E-mail", "Drafts", "Archive", "Notes"},
     '/',
     {{"sent", "Sent Items"},
      {"drafts", "Drafts"},
      {"trash", "Deleted Items"},
      {"junk", "Junk E-mail"},
      {"archive", "Archive"}}},
    {"INBOX.Sent style with a dot, none marked",
     {"INBOX", "INBOX.Sent Messages", "INBOX.Drafts", "INBOX.Trash", "INBOX.spam", "INBOX.Projects",
      "INBOX.Projects.Archive"},
     '.',
     {{"sent", "INBOX.Sent Messages"},
      {"drafts", "INBOX.Drafts"},
      {"trash", "INBOX.Trash"},
      {"junk", "INBOX.spam"}}},
    {"none marked, names in other cases",
     {"INBOX", "SENT", "bin", "Junk"},
     '/',
     {{"sent", "SENT"}, {"trash", "bin"}, {"junk", "Junk"}}},
    {"a user's own folder deep down is no role",
     {"INBOX", "Clients/Sent", "Clients/Trash"},
     '/',
     {}},
    {"the first mark wins over later marks and over names",
     {"INBOX", "Sent", "Sent Copies|\\Sent", "Outbox Sent|\\Sent", "Trash", "Bin|\\Trash"},
     '/',
     {{"sent", "Sent Copies"}, {"trash", "Bin"}}},
    {"the earlier common name wins, whatever the server's order",
     {"INBOX", "Sent Messages", "Sent"},
     '/',
     {{"sent", "Sent"}}},
    {"\\Noselect folders play no role, by mark or by name",
     {"INBOX", "Sent|\\Noselect \\Sent", "Trash|\\NonExistent", "Sent Items"},
     '/',
     {{"sent", "Sent Items"}}},
    {"INBOX plays no other role, even marked", {"INBOX|\\Junk", "Spam"}, '/', {{"junk", "Spam"}}},
    {"a marked folder is not taken by another role's name",
     {"INBOX", "Junk|\\Trash", "Spam"},
     '/',
     {{"trash", "Junk"}, {"junk", "Spam"}}},
    {"nothing but the inbox", {"INBOX"}, '/', {}},
};

TEST(MailboxRoles, EachLayoutGivesEachRoleItsMailbox) {
    for (const Layout& layout : kLayouts) {
        const FolderMap map = map_roles(listing(layout.mailboxes, layout.delimiter));
        EXPECT_EQ(roles_of(map), layout.roles) << layout.what;
        EXPECT_EQ(map.mailbox_for(MailboxRole::Inbox), QByteArray("INBOX")) << layout.what;
        // Mapping adds roles but drops nothing: folders without a role, and those that cannot be
        // selected, stay in the list.
        EXPECT_EQ(map.mailboxes.size(), size_t(layout.mailboxes.size())) << layout.what;
    }
}

TEST(MailboxRoles, NestingFollowsTheDelimiter) {
    auto listed = listing({"INBOX", "[Gmail]|\\Noselect", "[Gmail]/Sent Mail", "a/b/c"});
    // Its delimiter is left unset, which listing() cannot express because it gives every mailbox
    // one.
    ListedMailbox flat;
    flat.raw_name = "x/y";
    flat.display_name = "x/y";
    listed.push_back(flat);  // NIL delimiter: one level, whatever the name holds
    const FolderMap map = map_roles(listed);
    // The parent is the raw name up to the last delimiter, and the depth is the number of
    // delimiters. For "a/b/c" that gives "a/b", "c" and 2, although neither "a" nor "a/b" was
    // listed, so a parent may name a mailbox that is not in the map.
    const struct {
        QByteArray parent;
        QString leaf;
        int depth;
    } kExpected[] = {{"", "INBOX", 0},
                     {"", "[Gmail]", 0},
                     {"[Gmail]", "Sent Mail", 1},
                     {"a/b", "c", 2},
                     {"", "x/y", 0}};
    // The sizes must match before the loop indexes both arrays side by side. The loop also relies
    // on the map keeping the server's order.
    ASSERT_EQ(map.mailboxes.size(), std::size(kExpected));
    for (size_t i = 0; i < map.mailboxes.size(); ++i) {
        EXPECT_EQ(map.mailboxes[i].parent, kExpected[i].parent) << i;
        EXPECT_EQ(map.mailboxes[i].leaf_name, kExpected[i].leaf) << i;
        EXPECT_EQ(map.mailboxes[i].depth, kExpected[i].depth) << i;
    }
}

// The words must survive a round trip for all six roles, so a new role needs its word added in
// both directions and in this list.
TEST(MailboxRoles, RoleWordsReadBack) {
    for (const MailboxRole role : {MailboxRole::Inbox, MailboxRole::Sent, MailboxRole::Drafts,
                                   MailboxRole::Trash, MailboxRole::Junk, MailboxRole::Archive}) {
        EXPECT_EQ(mailbox_role_from_word(QString::fromLatin1(mailbox_role_word(role))), role);
    }
    // An unknown word gives no role instead of falling back to one of the six.
    EXPECT_FALSE(mailbox_role_from_word(u"starred"));
}

}  // namespace
