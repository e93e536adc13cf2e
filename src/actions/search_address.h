#pragma once

// Results of desktop search carry an action address: "mail.message:" with the
// message's id, or "mail.folder:" with a well-known folder's role word. Only
// those two forms name something search published; every other identifier of
// the resource tree (the mailbox, accounts, threads, the draft) resolves to
// nothing here, so a search result can never reach them.

#include <optional>
#include <string_view>

#include "actions/resources.h"

namespace mail {

inline constexpr std::string_view kSearchMessagePrefix = "mail.message:";
inline constexpr std::string_view kSearchFolderPrefix = "mail.folder:";

// The message resource of a loaded message, or the folder resource of a
// well-known folder; none for anything else.
std::optional<host::actions::Resource> resolve_search_address(const MailboxSnapshot& snapshot,
                                                              std::string_view address);

}  // namespace mail
