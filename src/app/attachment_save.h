#pragma once

// The state of saving a received attachment: at most one save at a time, from
// the moment the save dialog opens until its outcome is reported. The picker
// answers on the UI thread and the file is written on a thread of its own;
// both answers travel over queues that the window polls on every update.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>

#include "app/desktop/save_picker.h"
#include "attachments/saving.h"
#include "engine/channel.h"
#include "host/core/actions/invocation.h"
#include "store/message.h"

namespace mail {

// What a save writes, kept while the dialog is open.
struct SaveJob {
    MessageId message{};
    std::size_t index = 0;
    QString suggested_name;
    QByteArray content;
};

// The texts of the save flow that more than one place shows.
inline constexpr const char* kSaveInProgressText = "another attachment save is already in progress";
inline constexpr const char* kSaveCancelledText = "Attachment save cancelled";
inline constexpr const char* kSaveCancelledOutcomeText = "attachment save cancelled";
inline constexpr const char* kSaveFailedCode = "mail.attachment_save_failed";
// Cancelling is no failure of the save itself, so callers can tell it apart.
inline constexpr const char* kSaveCancelledCode = "mail.attachment_save_cancelled";

class AttachmentSaves {
  public:
    AttachmentSaves() = default;
    ~AttachmentSaves();
    AttachmentSaves(const AttachmentSaves&) = delete;
    AttachmentSaves& operator=(const AttachmentSaves&) = delete;

    // A save is under way: its dialog is open, its file is being written, or
    // an action invocation waits for it.
    bool busy() const { return target_.has_value() || invocation_.has_value(); }
    bool writing() const { return writing_; }
    void set_picker(std::unique_ptr<SavePicker> picker) { picker_ = std::move(picker); }

    // Opens the save dialog for the job; the desktop's picker is made on first use.
    void open_picker(SaveJob job);
    // The outcome once the dialog has answered and, for a chosen path, the
    // file has been written; none while either is still under way.
    std::optional<AttachmentSaveOutcome> poll();
    // Forgets the save (after its outcome is reported, or when it is cancelled
    // while the dialog is open); the dialog is dismissed.
    void clear();

    // The message and attachment being saved.
    std::optional<std::pair<MessageId, std::size_t>> target() const { return target_; }
    std::optional<host::actions::InvocationId>& invocation() { return invocation_; }

  private:
    void start_write(SaveJob job, const QString& destination);

    std::unique_ptr<SavePicker> picker_;
    std::optional<SaveJob> job_;  // while the dialog is open
    std::optional<std::pair<MessageId, std::size_t>> target_;
    std::optional<host::actions::InvocationId> invocation_;
    Receiver<SavePickResult> picks_;
    bool writing_ = false;
    Receiver<AttachmentSaveOutcome> written_;
    std::thread writer_;
};

}  // namespace mail
