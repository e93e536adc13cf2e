#pragma once

// The resources of messages, their attachments and their conversations, as
// the tree's folders and a resolved identifier offer them.

#include <QString>
#include <optional>
#include <vector>

#include "actions/resources.h"

namespace mail {

// The active account's account_key: the one messages without an account are.
QString snapshot_account(const MailboxSnapshot& snapshot);
// A message's resource with the moves into its own account's server folders.
host::actions::Resource message_resource(const MailboxSnapshot& snapshot,
                                         const MailMessage& message);
// Up to `limit` of a folder's messages (newest first) grouped into thread
// resources, visited oldest first; `folder` is the role word or the
// server_folder_id the thread ids name.
std::vector<host::actions::Resource> thread_resources(
    const MailboxSnapshot& snapshot, const QString& folder,
    const std::vector<const MailMessage*>& newest_first, std::size_t limit);
// "mail.thread:" and `rest` ("{folder}:{conversation}", the folder a role
// word or a server_folder_id, whose name may hold colons: a conversation key
// never does); none when the folder lists no such conversation.
std::optional<host::actions::Resource> resolve_thread(const MailboxSnapshot& snapshot,
                                                      const QString& rest);
// "mail.attachment:" and `rest` ("{message}:{index}"); `index_parsed` says
// whether `rest` ended in an index at all.
std::optional<host::actions::Resource> resolve_attachment(const MailboxSnapshot& snapshot,
                                                          const QString& rest, bool& index_parsed);

}  // namespace mail
