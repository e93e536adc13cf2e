#pragma once

// The bounds every draft is held to, wherever it comes from: text cleaning,
// the calendar invitation check and the attachment record checks. They live
// in the store because loading and saving the draft applies them; the compose,
// attachment and action layers call these same functions.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "store/message.h"

namespace mail {

inline constexpr std::uint64_t kMaxAttachmentBytes = 33554432;        // 32 MiB
inline constexpr std::uint64_t kMaxDraftAttachmentBytes = 134217728;  // 128 MiB
inline constexpr std::size_t kMaxDraftAttachments = 16;
inline constexpr qsizetype kMaxCalendarBytes = 262144;
inline constexpr const char* kContentIdPrefix = "mail-attachment:blake3:";

// Trims white space, drops control characters (keeping tab, LF and CR when line
// breaks are allowed) and keeps the first `maximum` characters (code points).
QString clean_text(const QString& text, std::size_t maximum, bool line_breaks);

// A bounded iCalendar METHOD:REQUEST object with exactly one event, CR LF lines.
bool is_bounded_calendar(const QString& text);

// "mail-attachment:blake3:" followed by 64 lower-case hexadecimal digits.
bool content_id_is_valid(const QString& content_id);
bool attachment_is_valid(const DraftAttachment& attachment);
// Keeps, in order, the valid records that fit the per-draft limits; the first
// of several records with one content id wins.
std::vector<DraftAttachment> clean_attachment_list(const std::vector<DraftAttachment>& records);

// Message-IDs as a reply names them: printable ASCII, at most this long, no
// more than this many References (the thread's root and its newest entries
// are kept, as RFC 5322 suggests when a list grows long).
inline constexpr qsizetype kMaxMessageIdChars = 250;
inline constexpr qsizetype kMaxReferences = 40;

// The id without white space and surrounding angle brackets; none when what
// is left is empty, too long, or holds anything but printable ASCII or a
// bracket or space inside.
std::optional<QString> clean_message_id(const QString& id);
// Every id cleaned, unusable and repeated ones dropped, the list cut to
// kMaxReferences by leaving out entries after the first.
QStringList clean_references(const QStringList& ids);

// The draft with every field held to its bounds; never fails.
DraftData clean_draft(const DraftData& draft);

}  // namespace mail
