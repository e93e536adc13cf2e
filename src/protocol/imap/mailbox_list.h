#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>

#include "protocol/imap/command.h"
#include "protocol/imap/response.h"

namespace mail::imap {

// One mailbox of a LIST (or XLIST) answer.
struct ListedMailbox {
    // The name as the server sent it: what every later command must carry.
    QByteArray raw_name;
    // The name for people (modified UTF-7 decoded); "INBOX" in any case reads "INBOX".
    QString display_name;
    // The hierarchy separator; none when the server said NIL (a flat namespace).
    std::optional<char> delimiter;
    // As sent, except that the older XLIST words are given their RFC 6154 names
    // (\AllMail is \All, \Spam is \Junk, \Starred is \Flagged).
    QByteArrayList attributes;

    bool has_attribute(const char* name) const;  // ASCII case-insensitive
    // \Noselect or \NonExistent: the name exists only as a level of the hierarchy.
    bool selectable() const;
    bool is_inbox() const;
};

// "* LIST (attributes) delimiter name [extended data]" or the same after XLIST,
// as a mailbox; none for any other response or one missing its parts.
// Extended data after the name (LIST-EXTENDED, RFC 5258) is read past.
std::optional<ListedMailbox> listed_mailbox(const Response& response);

// The LIST command to send: with "RETURN (SPECIAL-USE)" when the server
// announces SPECIAL-USE (RFC 6154), else the plain form, whose answers many
// servers mark all the same. With `counts`, where the server announces
// LIST-STATUS (RFC 5819), it also returns STATUS (MESSAGES UNSEEN) for each
// selectable mailbox.
Command list_command(const QByteArrayList& capabilities, bool counts = false);

}  // namespace mail::imap
