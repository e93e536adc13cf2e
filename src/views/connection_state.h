#pragma once

// What the window knows about reaching each account's server, for the panes:
// which accounts are offline, when each folder last agreed with its server,
// and which bodies could not be fetched.

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "store/message.h"

namespace mail {

struct ConnectionState {
    // Accounts (account_key) whose server could not be reached at the last
    // try; an answer from that server clears the mark.
    std::set<QString> offline;
    // When each account's folder last agreed with the server, in minutes
    // since the epoch, as the engine's answers said.
    std::map<std::pair<QString, FolderRole>, std::int64_t> synced_at;
    // The same for an account's server folders without a role, by mailbox.
    std::map<std::pair<QString, QByteArray>, std::int64_t> mailbox_synced_at;
    // Messages whose body could not be fetched, with the reason; an empty
    // reason means the server was out of reach.
    std::map<MessageId, QString> body_unavailable;
    // Folders a whole-folder answer (from the cache or the server) came for.
    std::set<std::pair<QString, FolderRole>> listed;
    // Unread counts of role folders as the account's cache last synchronised
    // them, shown for the folders not listed since the start.
    std::map<std::pair<QString, FolderRole>, std::int64_t> cached_unread;

    bool is_offline(const QString& account) const { return offline.contains(account); }
    // `mailbox` names the server folder when `role` is Other.
    std::optional<std::int64_t> last_synced(const QString& account, FolderRole role,
                                            const QByteArray& mailbox = {}) const {
        if (role == FolderRole::Other) {
            auto it = mailbox_synced_at.find({account, mailbox});
            return it == mailbox_synced_at.end() ? std::nullopt : std::optional(it->second);
        }
        auto it = synced_at.find({account, role});
        return it == synced_at.end() ? std::nullopt : std::optional(it->second);
    }
    // Whether the window's count of a folder is the folder's: once the engine
    // answered for an account, only folders it listed whole are counted, so a
    // folder not opened since the start shows no number rather than a count
    // of the few messages that happen to be held (a local Sent copy, say).
    // Starred is counted from the folders that are held.
    bool counts_known(const QString& account, FolderRole role) const {
        if (role == FolderRole::Starred || listed.contains({account, role})) return true;
        for (const auto& [owner, folder] : listed)
            if (owner == account) return false;
        return true;
    }
    std::optional<std::int64_t> unread_in_cache(const QString& account, FolderRole role) const {
        auto it = cached_unread.find({account, role});
        return it == cached_unread.end() ? std::nullopt : std::optional(it->second);
    }
    const QString* body_failure(const MessageId& id) const {
        auto it = body_unavailable.find(id);
        return it == body_unavailable.end() ? nullptr : &it->second;
    }
};

// "Last synced 14:02", "Last synced yesterday 14:02", "Last synced Tuesday 09:15",
// or the date for anything older (all in UTC, as the list's dates are).
QString last_synced_text(std::int64_t now_minutes, std::int64_t synced_minutes);

}  // namespace mail
