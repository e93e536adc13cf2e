#pragma once

#include <functional>

#include "engine/outgoing/attachment_source.h"
#include "engine/protocol.h"
#include "host/core/result.h"

namespace mail {

// Turns a draft into the exact bytes that sending would submit.
using MimeBuilder =
    std::function<host::Result<QByteArray>(const MailAddress& sender, const OutgoingMessage&)>;

// Stands in when the live backend cannot run: every command is answered with one
// Failed event saying what did not happen, so local changes are kept and the
// user learns they were not synchronised.
class OfflineBackend final : public MailBackend {
  public:
    // Without a builder a send is reported as not built rather than guessed at.
    explicit OfflineBackend(MimeBuilder build_mime = {}) : build_mime_(std::move(build_mime)) {}
    void handle(EngineCommand command, const EventSender& events) override;

  private:
    QString send_failure(const EngineCommand& command, const OutgoingMessage& outgoing) const;

    MimeBuilder build_mime_;
};

// Builds the draft exactly as sending would (envelope, then MIME), reading
// attachments from the source.
MimeBuilder validating_builder(AttachmentSource attachments);

// "Inbox", "Starred", "Sent", "Drafts", "Archive", "Trash", "Junk".
QString folder_title(FolderRole role);

}  // namespace mail
