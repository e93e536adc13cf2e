#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "protocol/imap/mailbox_list.h"

namespace mail::imap {

// What a mailbox is for, as far as the client's own folders go.
enum class MailboxRole { None, Inbox, Sent, Drafts, Trash, Junk, Archive };

// "inbox", "sent", ...; empty for None.
const char* mailbox_role_word(MailboxRole role);
std::optional<MailboxRole> mailbox_role_from_word(QStringView word);

struct MappedMailbox {
    ListedMailbox mailbox;
    MailboxRole role = MailboxRole::None;
    // The raw name of the level above (what the name holds before its last
    // delimiter), empty at the top; the parent need not be listed itself.
    QByteArray parent;
    // The last level of the name, for people; the whole display name at the top.
    QString leaf_name;
    int depth = 0;
};

// The account's mailboxes in the server's order, each with the role it plays.
struct FolderMap {
    std::vector<MappedMailbox> mailboxes;

    // The raw name of the mailbox playing the role; none when no mailbox does
    // (the client then hides the folder, or creates it where a move needs it).
    std::optional<QByteArray> mailbox_for(MailboxRole role) const;
};

// Gives each role one mailbox:
// - Inbox is INBOX, always.
// - A role goes first to the first selectable mailbox the server marks with its
//   special use (RFC 6154); Archive, when nothing is marked \Archive, to the
//   \All mailbox (Gmail's archive is its "All Mail").
// - A role nothing is marked for goes to a mailbox with one of the common names
//   (Sent Items, Deleted Messages, Junk E-mail, INBOX.Sent, ...), at the top or
//   directly under INBOX, the earlier name in the list of names winning.
// Mailboxes that cannot be selected (\Noselect, \NonExistent) and INBOX itself
// play no other role, and no mailbox plays two roles.
FolderMap map_roles(const std::vector<ListedMailbox>& listed);

}  // namespace mail::imap
