#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "store/message.h"

namespace mail {

// Stands for a sender the message does not name: valid syntax, never deliverable.
inline constexpr const char* kUnknownSenderAddress = "unknown-sender@unknown.invalid";

// One received message (BODY.PEEK[] bytes or a built-in sample text) as the
// client holds it; none when the bytes hold no message at all. read, starred and
// labels are left for the caller; date and folder are the caller's.
std::optional<MailMessage> decode_message(const QByteArray& raw, std::int64_t date,
                                          FolderRole folder);

// The Date header in minutes since the epoch (truncated towards zero); none
// when the header is missing or unreadable.
std::optional<std::int64_t> date_header_minutes(const QByteArray& raw);

// The identity of a message without a usable Message-ID, from its bytes: the
// same bytes give the same id on every fetch and every device.
MessageId content_message_id(const QByteArray& raw);

}  // namespace mail
