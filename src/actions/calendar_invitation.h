#pragma once

// Calendar invitations handed over by an outside caller ("prepare-calendar-
// invitation"): the payload is checked and turned into the compose draft, which
// the user reviews and sends like any other message. Nothing is sent here.

#include <QString>
#include <nlohmann/json.hpp>

#include "actions/vocabulary.h"
#include "host/core/actions/action.h"
#include "host/core/result.h"
#include "store/draft_bounds.h"
#include "store/message.h"

namespace mail {

inline constexpr const char* kPrepareInvitationAction = "prepare-calendar-invitation";
inline constexpr const char* kInvitationPreparedText =
    "Invitation prepared — review it before sending";
// Bounds of the payload (the draft's own bounds are clean_draft's).
inline constexpr qsizetype kMaxInvitationRecipientBytes = 8192;
inline constexpr qsizetype kMaxInvitationSubjectBytes = 998;  // one RFC 5322 header line
inline constexpr qsizetype kMaxInvitationBodyBytes = 262144;

// The draft of a valid invitation (recipient and subject trimmed, body and
// calendar unchanged), or the first of the four refusal texts.
host::Result<DraftData> validate_invitation(const operation::PrepareCalendarInvitation& payload);

// The operation of a "prepare-calendar-invitation" call; a missing or
// non-text argument reads as empty text (validation judges it).
operation::PrepareCalendarInvitation invitation_from_arguments(const nlohmann::json& arguments);

// Cleans the draft (clean_draft) and dispatches MailAction::SaveDraft with it.
host::Status dispatch_save_draft(host::actions::ActionHost& host, const DraftData& draft);

}  // namespace mail
