#pragma once

// The window's side of an account's server folders without a role: which
// messages each lists, their counts, and the rows the sidebar shows for them
// under the account's role folders; and the messages any folder, role folders
// too, lists besides those filed in it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/protocol.h"
#include "store/collection.h"

namespace mail {

struct MailState;

// One server folder of one account: its account_key and mailbox name.
using ServerFolderKey = std::pair<QString, QByteArray>;

// Any folder of one account: a role folder (its role, no mailbox), or with
// Other the server folder the mailbox names.
struct FolderKey {
    QString account;
    FolderRole role = FolderRole::Inbox;
    QByteArray mailbox;
    bool operator<(const FolderKey& other) const;
    bool operator==(const FolderKey& other) const = default;
};

struct ServerFolders {
    // Folders a complete answer came for since the start: from then on their
    // counts are the window's own, not the listing's.
    std::set<ServerFolderKey> listed;
    // Messages a folder's answers named while the window holds them in
    // another role folder (one message in several mailboxes: Gmail's labels,
    // mail sent to oneself in the inbox and in Sent, a copy another client
    // filed), with the folder they were in then. The folder lists them while
    // they stay there: a message the person moves elsewhere leaves it. One
    // held in Trash shows nowhere else, but is kept here: when Trash loses its
    // copy, the folder that still has one files it (MailApp::drop_vanished).
    std::map<FolderKey, std::unordered_map<MessageId, FolderRole, MessageIdHash>> also;

    // Whether a message named by a folder's answer while in `held` is listed
    // there still.
    static bool still_held(const MailMessage& message, FolderRole held) {
        return message.folder == held && held != FolderRole::Trash;
    }
    // Whether a role folder shows what its answers named while the window
    // holds it in another folder: every role but Trash, where deleting means
    // deleting for good, which acts on the copy the message is filed with.
    // Trash keeps them named all the same, so that once the filed copy goes
    // the message is filed in Trash (a copy moved there from a folder that
    // only listed it, views/listed_copies.cpp, leaves the message where it is).
    static bool shows_named(FolderRole role) { return role != FolderRole::Trash; }

    // Whether the folder lists the message; `account` is the one in view,
    // which messages without an account belong to.
    bool lists(const MailMessage& message, const QString& account, const QByteArray& mailbox) const;
    // The same for a role folder: filed there, or named by its answer while
    // the window holds it in another. Starred is the starred messages only.
    bool lists(const MailMessage& message, const QString& account, FolderRole role) const;
    // The folder's messages, newest first.
    std::vector<const MailMessage*> messages(const MessageCollection& mailbox,
                                             const QString& account, const QByteArray& name) const;
    std::vector<const MailMessage*> messages(const MessageCollection& mailbox,
                                             const QString& account, FolderRole role) const;
    // Calls `visit(account, role, message)` for each message a role folder
    // lists besides those filed in it: what its counts add.
    template <class Visit>
    void for_each_also_in_role(const MessageCollection& mailbox, Visit&& visit) const {
        for (const auto& [key, named] : also) {
            if (key.role == FolderRole::Other || !shows_named(key.role)) continue;
            for (const auto& [id, role] : named)
                if (const MailMessage* message = mailbox.find(id);
                    message && still_held(*message, role))
                    visit(key.account, key.role, *message);
        }
    }
    struct Count {
        std::size_t total = 0;
        std::size_t unread = 0;
    };
    // Every server folder counted in one pass after each change of the
    // mailbox; `active` is the account messages without one count for.
    Count count(const MessageCollection& mailbox, const QString& active, const QString& account,
                const QByteArray& name) const;

  private:
    mutable std::optional<std::pair<std::uint64_t, QString>> counted_;
    mutable std::map<ServerFolderKey, Count> counts_;
};

// One row the sidebar shows for a server folder without a role.
struct ServerFolderRow {
    QByteArray mailbox;
    QString label;           // its path below the nearest folder shown above it
    std::size_t depth = 0;   // how many of the folders shown hold it
    bool selectable = true;  // false: a parent shown only to hold its children
    // The unread count the listing gave it, none where it gave none: taken
    // while the rows are laid out, so drawing a row looks nothing up.
    std::optional<std::size_t> listed_unread;
    QStringList path;  // its whole path, as the listing gave it
};

// The account's (by index) server folders without a role, as its listing
// named them: each parent before its children, siblings in the server's order.
// Parents that cannot be opened show only while they hold a folder that is
// shown.
std::vector<ServerFolderRow> server_folder_rows(const MailState& state, std::size_t account);
// The account's server folders without a role that can be opened, in the
// sidebar's order, with their whole paths ("Receipts/2026"): what resources
// and outside callers are offered.
std::vector<std::pair<QByteArray, QString>> server_folder_paths(const MailState& state,
                                                                std::size_t account);
// The listing's entry for one of the account's mailboxes; none when not listed.
const ServerMailbox* listed_mailbox(const MailState& state, const QString& account,
                                    const QByteArray& name);
// The listing's entry for the mailbox playing a role; none when not listed.
const ServerMailbox* listed_role_mailbox(const MailState& state, const QString& account,
                                         FolderRole role);
// A server folder's name as people read it: its path's last segment.
QString server_folder_title(const MailState& state, const QString& account, const QByteArray& name);
// The unread count the sidebar shows for a server folder: the window's count
// once a complete answer came for it since the start, else the listing's;
// none where neither is known.
std::optional<std::size_t> server_folder_unread(const MailState& state, std::size_t account,
                                                const QByteArray& name);
// The same for a row laid out from the listing (ServerFolderRow::listed_unread).
std::optional<std::size_t> server_folder_unread(const MailState& state, std::size_t account,
                                                const QByteArray& name,
                                                std::optional<std::size_t> listed_unread);
// The fetch of the folder in view of the active account: its role, or its
// server folder.
EngineCommand fetch_in_view_command(const MailState& state);

}  // namespace mail
