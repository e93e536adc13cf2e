// Saving a received attachment: the dialog, the write off the UI thread and
// the outcome in the status line and for a waiting action invocation.
#include "app/attachment_save.h"

#include <pthread.h>

#include "app/mail_app.h"

namespace mail {

namespace {

using Outcome = AttachmentSaveOutcome;

// Hands the picker's answer to the queue once; a picker that drops its
// callback unanswered is reported as stopped, so the save never hangs on it.
class OneAnswer {
  public:
    explicit OneAnswer(Sender<SavePickResult> sender) : sender_(std::move(sender)) {}
    ~OneAnswer() {
        if (!answered_) sender_.send({SavePickResult::Kind::Stopped, {}, {}});
    }
    OneAnswer(const OneAnswer&) = delete;
    OneAnswer& operator=(const OneAnswer&) = delete;
    void answer(SavePickResult result) {
        if (std::exchange(answered_, true)) return;
        sender_.send(std::move(result));
    }

  private:
    Sender<SavePickResult> sender_;
    bool answered_ = false;
};

}  // namespace

AttachmentSaves::~AttachmentSaves() {
    clear();
    if (writer_.joinable()) writer_.join();
}

void AttachmentSaves::open_picker(SaveJob job) {
    if (!picker_) picker_ = make_desktop_save_picker();
    auto [sender, receiver] = make_channel<SavePickResult>();
    picks_ = std::move(receiver);
    target_ = std::make_pair(job.message, job.index);
    const SavePickRequest request{"Save attachment", "Save", job.suggested_name};
    job_ = std::move(job);
    auto answer = std::make_shared<OneAnswer>(std::move(sender));
    picker_->save(request, [answer](SavePickResult result) { answer->answer(std::move(result)); });
}

std::optional<AttachmentSaveOutcome> AttachmentSaves::poll() {
    if (writing_) {
        auto written = written_.try_receive();
        if (written) writing_ = false;
        return written;
    }
    if (!job_) return std::nullopt;
    std::optional<SavePickResult> picked = picks_.try_receive();
    if (!picked) return std::nullopt;
    SaveJob job = std::move(*job_);
    job_.reset();  // the dialog has answered
    switch (picked->kind) {
        case SavePickResult::Kind::Chosen:
            start_write(std::move(job), picked->path);
            return std::nullopt;
        case SavePickResult::Kind::Cancelled:
            return Outcome::cancelled();
        case SavePickResult::Kind::Failed:
            return Outcome::failed("Attachment save unavailable: " + picked->error);
        case SavePickResult::Kind::Stopped:
            break;
    }
    return Outcome::failed("Attachment save picker stopped unexpectedly");
}

// A write of up to 32 MiB ends with a flush to disk, which can take long
// enough to freeze the window; it runs beside the UI thread instead.
void AttachmentSaves::start_write(SaveJob job, const QString& destination) {
    auto [sender, receiver] = make_channel<AttachmentSaveOutcome>();
    written_ = std::move(receiver);
    writing_ = true;
    if (writer_.joinable()) writer_.join();  // the previous write has already answered
    writer_ = std::thread([job = std::move(job), destination, sender = std::move(sender)] {
        pthread_setname_np(pthread_self(), "mail-save-file");
        sender.send(save_attachment_file(job.suggested_name, destination, job.content));
    });
}

void AttachmentSaves::clear() {
    picks_ = Receiver<SavePickResult>();
    if (job_ && picker_) picker_->stop();
    job_.reset();
    target_.reset();
    invocation_.reset();
}

host::Status MailApp::begin_attachment_save(const MessageId& id, std::size_t index) {
    if (saves_.busy()) return host::Error{kSaveInProgressText};
    const MailMessage* message = state_->mailbox.find(id);
    if (!message || index >= message->attachments.size())
        return host::Error{"attachment is no longer loaded"};
    const MessageAttachment& attachment = message->attachments[index];
    if (!attachment.loaded || attachment.size == 0)
        return host::Error{"attachment content is not downloaded yet"};
    const QString name = clean_save_name(attachment.filename);
    if (attachment.size > kMaxSaveBytes)
        return host::Error{name + " is too large to save here; open it in Files instead"};
    if (attachment.size != std::uint64_t(attachment.data.size()))
        return host::Error{"attachment metadata no longer matches its downloaded content"};
    saves_.open_picker({id, index, name, attachment.data});
    state_->status_text = "Choose where to save the attachment";
    state_->redraw = true;
    needs_layout_ = true;
    return host::ok_status();
}

void MailApp::finish_attachment_save(const AttachmentSaveOutcome& outcome) {
    const bool cancelled = outcome.kind == Outcome::Kind::Cancelled;
    state_->status_text = cancelled ? QString(kSaveCancelledText) : outcome.text;
    if (const auto& invocation = saves_.invocation()) {
        InvocationOutcome answer;
        if (cancelled) {
            answer = InvocationOutcome::failed(kSaveCancelledOutcomeText, kSaveCancelledCode);
        } else if (outcome.kind == Outcome::Kind::Failed) {
            answer = InvocationOutcome::failed(outcome.text, kSaveFailedCode);
        } else if (const auto target = saves_.target()) {
            answer = InvocationOutcome::completed({QString("mail.attachment:%1:%2")
                                                       .arg(message_key(target->first))
                                                       .arg(target->second)
                                                       .toStdString()});
        } else {
            answer = InvocationOutcome::completed();
        }
        admission_.outcomes.store(*invocation, std::move(answer));
    }
    saves_.clear();
    state_->redraw = true;
    needs_layout_ = true;
}

void MailApp::poll_attachment_save() {
    if (auto outcome = saves_.poll()) finish_attachment_save(*outcome);
}

std::optional<InvocationOutcome> MailApp::cancel_attachment_save(const InvocationId& invocation) {
    // A file being written is left to finish: stopping halfway would only
    // leave the old file, and the outcome then says what happened.
    if (saves_.invocation() != invocation || saves_.writing()) return std::nullopt;
    saves_.clear();
    state_->status_text = kSaveCancelledText;
    state_->redraw = true;
    needs_layout_ = true;
    return InvocationOutcome::failed(kSaveCancelledOutcomeText, kSaveCancelledCode);
}

void MailApp::set_save_picker(std::unique_ptr<SavePicker> picker) {
    saves_.set_picker(std::move(picker));
}

}  // namespace mail
