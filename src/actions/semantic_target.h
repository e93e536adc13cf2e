#pragma once

// Reading the rest of a semantic target identifier after its prefix
// ("mail.context:", "mail.reader:", "mail.folder:", "mail.account:"). Targets
// arrive from assistive technology and outside callers, so every reader is
// strict and bounded: anything it does not fully understand is no target.

#include <QString>
#include <cstdint>
#include <optional>

#include "store/message.h"

namespace mail {

// Longer identifiers are never ours; refusing them first keeps a flood cheap.
inline constexpr qsizetype kMaxTargetLength = 512;
// Indexes are counts of on-screen things; nine digits is far past any of them.
inline constexpr qsizetype kMaxIndexDigits = 9;

// A decimal index of at most nine digits, nothing else.
std::optional<std::size_t> parse_index(const QString& text);

// "{message id}:{item index}", split at the last colon.
struct ContextTarget {
    MessageId message{};
    std::size_t index = 0;
};
std::optional<ContextTarget> parse_context_target(const QString& rest);

// Reader command codes, shared with the context menu's action numbers.
enum class ReaderCode : std::uint8_t {
    Reply = 0,
    ReplyAll = 1,
    Forward = 2,
    ToggleRead = 3,
    ToggleStar = 4,
    Archive = 5,
    Delete = 6,
    MoveToInbox = 7,
    MarkJunk = 8,
};

// "{message id}:{verb}", split at the first colon; verbs "reply", "archive",
// "delete", "star", "read" or "save-attachment:{index}".
struct ReaderTarget {
    MessageId message{};
    ReaderCode code = ReaderCode::Reply;
    std::optional<std::size_t> attachment;  // set for save-attachment
};
std::optional<ReaderTarget> parse_reader_target(const QString& rest);

// "{account index}:{role word}", split at the first colon, or
// "{account index}:mailbox:{name}" (server_folder_id) for a server folder
// without a role, whose role is then Other.
struct FolderTarget {
    std::size_t account = 0;
    FolderRole role = FolderRole::Inbox;
    QByteArray mailbox;  // with FolderRole::Other
};
std::optional<FolderTarget> parse_folder_target(const QString& rest);

}  // namespace mail
