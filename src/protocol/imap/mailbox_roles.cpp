/*
 * Decides which mailbox plays which role, in passes from the surest evidence to the weakest: INBOX
 * itself, then the server's marks, then common names. The passes share the role field of each
 * MappedMailbox: can_take() refuses a mailbox that already has one, so an earlier pass always
 * wins. One table of rules feeds both later passes and the conversion between roles and words.
 */
#include "protocol/imap/mailbox_roles.h"

#include <array>

namespace mail::imap {

namespace {

// None and Inbox have no row; the functions that use the table deal with them separately.
struct RoleRule {
    MailboxRole role;
    const char* word;
    // Special-use attributes, the better first.
    std::vector<const char*> marks;
    // Names clients and servers commonly give the folder when they mark none,
    // the more common first. Compared without regard to case.
    std::vector<const char*> names;
};

const std::vector<RoleRule>& rules() {
    // The order of the rows matters when one mailbox fits two roles: one marked both \Sent and
    // \Trash goes to Sent, and Trash looks further.
    static const std::vector<RoleRule> kRules = {
        {MailboxRole::Sent,
         "sent",
         {"\\Sent"},
         {"Sent", "Sent Items", "Sent Messages", "Sent Mail", "Sent-Mail", "Sent Mails"}},
        {MailboxRole::Drafts, "drafts", {"\\Drafts"}, {"Drafts", "Draft", "Draft Messages"}},
        {MailboxRole::Trash,
         "trash",
         {"\\Trash"},
         {"Trash", "Deleted Items", "Deleted Messages", "Deleted", "Bin", "Papierkorb"}},
        {MailboxRole::Junk,
         "junk",
         {"\\Junk"},
         {"Junk", "Spam", "Junk E-mail", "Junk Email", "Junk Mail", "Bulk Mail"}},
        {MailboxRole::Archive, "archive", {"\\Archive", "\\All"}, {"Archive", "Archives"}},
    };
    return kRules;
}

QByteArray parent_of(const ListedMailbox& m) {
    if (!m.delimiter) return {};
    const qsizetype cut = m.raw_name.lastIndexOf(*m.delimiter);
    // A delimiter at the very start opens no level, so "/Sent" has no parent while "INBOX/Sent"
    // has "INBOX".
    return cut > 0 ? m.raw_name.left(cut) : QByteArray();
}

int depth_of(const ListedMailbox& m) {
    if (!m.delimiter) return 0;
    int depth = 0;
    // Starts at 1 to agree with parent_of about a leading delimiter. "a/b/c" has depth 2.
    for (qsizetype i = 1; i < m.raw_name.size(); ++i) {
        if (m.raw_name[i] == *m.delimiter) ++depth;
    }
    return depth;
}

QString leaf_of(const ListedMailbox& m) {
    if (!m.delimiter) return m.display_name;
    // Cuts the decoded name, not the raw one, because the leaf is shown to people.
    const qsizetype cut = m.display_name.lastIndexOf(QLatin1Char(*m.delimiter));
    return cut > 0 ? m.display_name.mid(cut + 1) : m.display_name;
}

// The name a common-name rule looks at: the top level, or the level directly
// under INBOX (Courier and Cyrus keep every folder there); none deeper down,
// where "Projects/Sent" is the user's own folder.
std::optional<QString> common_name_candidate(const MappedMailbox& m) {
    if (m.depth == 0) return m.mailbox.display_name;
    if (m.depth == 1 && m.parent.compare("INBOX", Qt::CaseInsensitive) == 0) return m.leaf_name;
    return std::nullopt;
}

bool can_take(const MappedMailbox& m) {
    // The role test is what keeps a mailbox from getting two roles, so each pass must store the
    // role before the next search.
    return m.role == MailboxRole::None && m.mailbox.selectable() && !m.mailbox.is_inbox();
}

// The first match in the server's order wins. The pointer leads into the vector and holds only
// while that is not resized.
MappedMailbox* first_marked(std::vector<MappedMailbox>& all, const char* mark) {
    for (MappedMailbox& m : all) {
        if (can_take(m) && m.mailbox.has_attribute(mark)) return &m;
    }
    return nullptr;
}

MappedMailbox* best_named(std::vector<MappedMailbox>& all, const std::vector<const char*>& names) {
    // Names form the outer loop, so a better name beats an earlier place: "Sent" wins even when
    // "Sent Items" is listed before it.
    for (const char* name : names) {
        for (MappedMailbox& m : all) {
            if (!can_take(m)) continue;
            const auto candidate = common_name_candidate(m);
            if (candidate && candidate->compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                return &m;
            }
        }
    }
    return nullptr;
}

}  // namespace

const char* mailbox_role_word(MailboxRole role) {
    if (role == MailboxRole::Inbox) return "inbox";
    for (const RoleRule& rule : rules()) {
        if (rule.role == role) return rule.word;
    }
    return "";
}

// Reads back the words of mailbox_role_word, case included: "Sent" or an empty word gives none.
std::optional<MailboxRole> mailbox_role_from_word(QStringView word) {
    if (word == u"inbox") return MailboxRole::Inbox;
    for (const RoleRule& rule : rules()) {
        if (word == QLatin1String(rule.word)) return rule.role;
    }
    return std::nullopt;
}

std::optional<QByteArray> FolderMap::mailbox_for(MailboxRole role) const {
    // Answered without looking at the list, so it holds even for an empty map.
    if (role == MailboxRole::Inbox) return QByteArray("INBOX");
    for (const MappedMailbox& m : mailboxes) {
        // None is excluded because it would otherwise match the first mailbox without a role.
        if (role != MailboxRole::None && m.role == role) return m.mailbox.raw_name;
    }
    return std::nullopt;
}

FolderMap map_roles(const std::vector<ListedMailbox>& listed) {
    FolderMap map;
    map.mailboxes.reserve(listed.size());
    for (const ListedMailbox& l : listed) {
        // Parent, leaf and depth are worked out once here, so the naming pass need not split names
        // again.
        MappedMailbox m{l, MailboxRole::None, parent_of(l), leaf_of(l), depth_of(l)};
        map.mailboxes.push_back(std::move(m));
    }
    for (MappedMailbox& m : map.mailboxes) {
        if (m.mailbox.is_inbox()) {
            m.role = MailboxRole::Inbox;
            // Only the first INBOX gets the role; can_take() keeps any other from taking a
            // different one.
            break;
        }
    }
    // Every server mark is placed before any name is guessed, so that a marked
    // folder is never taken by another role's name match first.
    std::array<bool, 8> placed{};
    for (const RoleRule& rule : rules()) {
        // The next mark is tried only when no free mailbox has the better one, which is how \All
        // serves as Archive only in the absence of \Archive.
        for (const char* mark : rule.marks) {
            if (MappedMailbox* m = first_marked(map.mailboxes, mark)) {
                m->role = rule.role;
                // The role's number is the index: Archive, the highest, is 6 of 8 places. A role
                // numbered 8 or more would need a larger array.
                placed[size_t(rule.role)] = true;
                break;
            }
        }
    }
    for (const RoleRule& rule : rules()) {
        if (placed[size_t(rule.role)]) continue;
        // Without a match the role stays unassigned, and mailbox_for returns none for it.
        if (MappedMailbox* m = best_named(map.mailboxes, rule.names)) m->role = rule.role;
    }
    return map;
}

}  // namespace mail::imap
