#pragma once

#include <QString>
#include <vector>

#include "cache/cache_types.h"
#include "engine/live/account_session.h"
#include "engine/protocol.h"

namespace mail {

// At most this many messages answer one search on the server, the newest:
// enough to page through, few enough that fetching the headers of those the
// cache lacks stays one quick command on a slow link.
inline constexpr std::size_t kMaxServerSearchHits = 200;
// At most this many words of a query are sent, as the in-window search reads them.
inline constexpr int kMaxServerSearchWords = 16;

// "UID SEARCH CHARSET UTF-8 TEXT w1 TEXT w2 ...", every word an IMAP string
// (quoted when that is exact, a literal otherwise), so nothing typed can end
// the line or become a search key; Starred adds FLAGGED. Without `utf8` no
// CHARSET is named (for servers that refuse it). An error for a query without
// words or with a NUL.
host::Result<imap::Command> text_search_command(const QString& query, FolderRole folder,
                                                bool utf8 = true);

// The messages of the folder's mailbox that hold every word of the query,
// newest first, at most kMaxServerSearchHits: the account's cache's word index
// first, then the server's SEARCH on the account's kept connection, with the
// headers of hits the cache does not hold fetched from the server. Messages
// carry the account (account_key) and their server place; body_loaded only
// where the cache holds the body.
host::Result<std::vector<MailMessage>> search_on_server(AccountSession& session,
                                                        const StoredConfig& settings,
                                                        const Credentials& credentials,
                                                        const EngineCommand::SearchServer& search);

// What the live backend runs for SearchServer: one SearchFound, or a failure's text.
host::Status answer_search(const AccountStep& step, const EngineCommand::SearchServer& search);

}  // namespace mail
