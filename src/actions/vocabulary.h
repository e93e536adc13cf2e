#pragma once

// The mail action vocabulary: mailbox changes (MailAction, defined in the store
// because the mail document applies them) and operations that only change what
// is shown or start an effect (MailOperation). Both travel through the host's
// action framework as an encoded action: kind "mail.action" or
// "mail.operation" plus the compact, externally tagged JSON of the value.

#include <QString>
#include <cstdint>
#include <variant>

#include "host/core/actions/action.h"
#include "host/core/result.h"
#include "store/draft_bounds.h"  // clean_text, the one rule for free text from actions
#include "store/json_read.h"
#include "store/mail_action.h"

namespace mail {

inline constexpr const char* kMailActionKind = "mail.action";
inline constexpr const char* kMailOperationKind = "mail.operation";
inline constexpr const char* kAppName = "Mail";

namespace operation {

struct ComposeNew {
    bool operator==(const ComposeNew&) const = default;
};
struct RefreshCurrentFolder {
    bool operator==(const RefreshCurrentFolder&) const = default;
};
struct RevealFolder {
    QString folder;
    bool operator==(const RevealFolder&) const = default;
};
struct RevealAccount {
    QString id;
    bool operator==(const RevealAccount&) const = default;
};
struct RevealMessage {
    QString id;
    bool operator==(const RevealMessage&) const = default;
};
struct InspectMessage {
    QString id;
    bool operator==(const InspectMessage&) const = default;
};
struct Reply {
    QString id;
    bool operator==(const Reply&) const = default;
};
struct ReplyAll {
    QString id;
    bool operator==(const ReplyAll&) const = default;
};
struct Forward {
    QString id;
    bool operator==(const Forward&) const = default;
};
struct RevealDraft {
    bool operator==(const RevealDraft&) const = default;
};
struct SaveAttachment {
    QString message_id;
    std::uint64_t index = 0;
    bool operator==(const SaveAttachment&) const = default;
};
struct PrepareCalendarInvitation {
    QString to;
    QString subject;
    QString body;
    QString calendar_ics;
    bool operator==(const PrepareCalendarInvitation&) const = default;
};

// Searches the folder in view on the server for the words (what the window lacks).
struct SearchOnServer {
    QString query;
    bool operator==(const SearchOnServer&) const = default;
};

}  // namespace operation

// The variant index is the vocabulary's numbering.
using MailOperation =
    std::variant<operation::ComposeNew, operation::RefreshCurrentFolder, operation::RevealFolder,
                 operation::RevealAccount, operation::RevealMessage, operation::InspectMessage,
                 operation::Reply, operation::ReplyAll, operation::Forward, operation::RevealDraft,
                 operation::SaveAttachment, operation::PrepareCalendarInvitation,
                 operation::SearchOnServer>;

// The result of decoding an encoded action of some kind.
struct NotThisKind {
    bool operator==(const NotThisKind&) const = default;
};
template <class T>
using Decoded = std::variant<NotThisKind, T, host::Error>;

// Externally tagged JSON, fields in declaration order.
json::Json mail_action_to_json(const MailAction& action);
json::Json mail_operation_to_json(const MailOperation& operation);
// Either form of a struct variant (object with fields in any order, or array of
// values in order); missing or duplicate fields and unknown variants are errors.
host::Result<MailAction> mail_action_from_json(const json::Json& value);
host::Result<MailOperation> mail_operation_from_json(const json::Json& value);

host::actions::EncodedAction encode_mail_action(const MailAction& action);
host::actions::EncodedAction encode_mail_operation(const MailOperation& operation);
// NotThisKind unless kind is exactly "mail.action"; otherwise the action or
// the JSON reader's error text.
Decoded<MailAction> decode_mail_action(std::string_view kind, std::string_view payload);
Decoded<MailOperation> decode_mail_operation(std::string_view kind, std::string_view payload);

// Registers the "mail.action" handler: it decodes the payload and applies the
// action to the mail document (apply_mail_action).
void register_mail_action_handler(host::actions::ActionRegistry& registry);

// Hands the action to the host's executor with this application's identity; a
// failure is logged as "action dispatch failed" and returned.
host::Status dispatch_mail_action(host::actions::ActionHost& host, const MailAction& action);

}  // namespace mail
