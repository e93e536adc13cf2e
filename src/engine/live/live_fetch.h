#pragma once

#include "engine/live/account_session.h"
#include "engine/protocol.h"
#include "engine/sync/folder_sync.h"

namespace mail {

// Bodies decoded into a listing from the cache: those of the newest messages
// that have one. Decoding costs far more than reading a header, so a listing of
// 100,000 messages stays quick; the others open from the cache on demand.
inline constexpr int kDecodedBodiesPerListing = 200;

// The rows a cache answer over a larger folder sends ahead of the rest: the
// newest messages, more than a window shows at once, as a partial answer
// (from_cache, not complete) that the whole folder's complete answer follows.
// The window draws them before it takes in a folder of 100,000 messages.
inline constexpr std::size_t kFirstPageRows = 300;

// LISTs the mailboxes into the cache; answers Connected and FoldersListed,
// whose mailboxes carry the counts the server gave (LIST-STATUS or STATUS).
host::Status connect_account(const AccountStep& step);

// Answers from the cache at once (when it has synchronised the folder before),
// then synchronises the folder's mailbox and answers with everything the cache
// holds there. Starred is a view the window computes from the other folders:
// it is answered as INBOX, whose flags it needs fresh. For FolderRole::Other,
// `mailbox` names the server folder, which the account's listing must name
// and which must hold messages (else the answer is a failure); its messages
// carry folder Other and folder_name that mailbox. Where it lists the
// mailboxes again (a folder the cached listing does not name, a mailbox gone
// since), it answers FoldersListed too.
host::Status fetch_folder_through_cache(const AccountStep& step, FolderRole folder,
                                        const sync::SyncOptions& options,
                                        const QByteArray& mailbox = {});

// Answers BodyLoaded with the whole message: its body from the cache, or else
// from the server (then cached). The window's own state of the message (flags
// not yet confirmed, its folder) is kept.
host::Status open_message_body(const AccountStep& step, const MailMessage& message);

}  // namespace mail
