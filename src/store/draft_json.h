#pragma once

// The JSON form of the draft: all eight keys in order, absent optional values
// as null; reading needs "to", "cc", "bcc" and "subject" and fills the rest
// with defaults. Attachment records need all four keys.

#include <string>
#include <vector>

#include "host/core/result.h"
#include "store/json_read.h"
#include "store/message.h"

namespace mail {

json::Json draft_to_json(const DraftData& draft);
host::Result<DraftData> draft_from_json(const json::Json& value);

json::Json attachments_to_json(const std::vector<DraftAttachment>& attachments);
host::Result<std::vector<DraftAttachment>> attachments_from_json(const json::Json& value);
// The compact JSON array text kept in the document's draft.
std::string attachments_text(const std::vector<DraftAttachment>& attachments);

}  // namespace mail
