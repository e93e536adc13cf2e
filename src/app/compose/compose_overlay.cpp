// The compose panel inside the window: placing it, routing input to it,
// acting on its answers, the attach picker and the invitation flow.
#include <QDateTime>
#include <QFileInfo>
#include <thread>

#include "actions/calendar_invitation.h"
#include "app/mail_app.h"
#include "attachments/staging.h"
#include "host/core/log.h"
#include "store/doc.h"

namespace mail {

namespace {

// The draft goes into the mail document through the action executor, as any
// outside caller's SaveDraft would.
host::Status save_draft_to(Document& doc, const DraftData& draft) {
    // A function-local static registers the handlers once, on the first save, and later saves
    // share the registry. The executor host is built for each call because it is bound to the
    // document it is given.
    static const host::actions::ActionRegistry registry = [] {
        host::actions::ActionRegistry r;
        register_mail_action_handler(r);
        return r;
    }();
    host::actions::ActionHost host(registry, doc);
    return dispatch_save_draft(host, draft);
}

constexpr const char* kInvitationWouldReplaceTypedText =
    "a message is being written in Mail; it must be sent, saved or discarded there first";
constexpr const char* kInvitationWouldReplaceDraft =
    "Drafts holds another draft; it must be sent or discarded in Mail first";

// Stages the picked file off the UI thread and queues the outcome.
void stage_in_background(QString path, Sender<AttachOutcome> sender) {
    // The detached thread owns its path and sender and touches no MailApp member, so nothing has
    // to wait for it. Its outcome comes back only through the channel that poll_attachment reads.
    std::thread([path = std::move(path), sender = std::move(sender)] {
        AttachOutcome outcome;
        // Set before any step can fail, because poll_attachment puts the name into its "Couldn’t
        // attach" text.
        outcome.name = QFileInfo(path).fileName();
        auto store = host::blobstore::BlobStore::open_default();
        // The first step that fails supplies the error and leaves `staged` unset. poll_attachment
        // tells success from failure by `staged`, not by an empty error.
        if (!store) {
            outcome.error = store.error();
        } else if (auto file = open_for_staging(path); !file) {
            outcome.error = file.error();
        } else if (auto staged = stage_file(store.value(), std::move(file).value(), outcome.name);
                   !staged) {
            outcome.error = staged.error();
        } else {
            outcome.staged = staged.value();
        }
        sender.send(std::move(outcome));
    }).detach();
}

}  // namespace

void MailApp::place_compose() {
    compose_.set_text_scale(text_scale_);
    if (compose_.is_open()) compose_.place(bounds_);
}

// Returns true when the event is used up and the panes behind must not see it. A click the panel
// does not handle returns false in the corner placement and true in any other; an unhandled key
// press returns true in both.
bool MailApp::route_compose_event(const host::InputEvent& event) {
    if (!compose_.is_open()) return false;
    const ComposeAnswer answer = compose_.handle_event(event);
    // Checked apart from the answer, since answer_compose stores no format for Handled or
    // NotHandled and a format change can come with either.
    if (compose_.take_format_changed()) {
        persist_compose_format();
        needs_layout_ = true;
    }
    if (answer_compose(answer)) return true;
    // Keys never reach the panes behind an open panel; in the corner
    // placement the pointer still does.
    if (std::holds_alternative<host::KeyEvent>(event) ||
        std::holds_alternative<host::TextEvent>(event))
        return true;
    return !compose_.corner();
}

bool MailApp::answer_compose(ComposeAnswer answer) {
    switch (answer) {
        case ComposeAnswer::NotHandled:
            return false;
        case ComposeAnswer::Send:
            compose_send();
            break;
        case ComposeAnswer::SaveDraft:
            compose_save_draft();
            break;
        case ComposeAnswer::Attach:
            compose_attach();
            break;
        case ComposeAnswer::Relayout:
        case ComposeAnswer::Handled:
            break;
    }
    // After Handled a redraw is enough. The other answers can change what the panel shows or
    // whether it is open, so the layout runs again.
    if (answer != ComposeAnswer::Handled) {
        persist_compose_format();
        needs_layout_ = true;
    }
    state_->redraw = true;
    return true;
}

void MailApp::compose_send() {
    send_message();
}

// Without a document passed in, the app's own is used. With neither, nothing is saved and the
// panel stays open, since it is save_draft that closes it.
void MailApp::compose_save_draft(Document* doc) {
    if (!doc) doc = document_;
    if (doc) save_draft(*doc);
}

// Runs one pick at a time: the pending flag set here drops in poll_attachment when an outcome
// arrives. Every path through the callback must therefore send one outcome, itself or through the
// staging thread, or later attach requests would keep being refused.
void MailApp::compose_attach() {
    if (attach_pending_) {
        state_->status_text = "Attachment picker is already open";
        return;
    }
    if (!picker_) picker_ = make_desktop_file_picker();
    attach_pending_ = true;
    attach_session_ = compose_.session();
    state_->status_text = "Choose a file to attach";
    // Each pick gets its own channel and the old receiver is replaced, so nothing sent for an
    // earlier pick can be read as the answer to this one.
    auto [sender, receiver] = make_channel<AttachOutcome>();
    attach_results_ = std::move(receiver);
    picker_->open({"Attach file", "Attach"}, [this, sender](PickResult result) {
        AttachOutcome outcome;
        switch (result.kind) {
            case PickResult::Kind::Opened:
                // Checking here spares staging a file nobody wants. poll_attachment checks again,
                // because the panel can close or change while the thread works.
                if (!attach_target_open()) {
                    outcome.error =
                        "Attachment selection cancelled because the composer was closed";
                    // Marks the error as the whole status line; without it poll_attachment wraps
                    // the error as "Couldn’t attach {name}: {error}", and here there is no name
                    // yet.
                    outcome.final_text = true;
                    break;
                }
                // The staging thread now owes the outcome, hence the return: a break would also
                // send the empty one below.
                stage_in_background(result.path, sender);
                return;
            case PickResult::Kind::Cancelled:
                outcome.error = "Attachment selection cancelled";
                outcome.final_text = true;
                break;
            case PickResult::Kind::Disconnected:
                outcome.error = "Attachment picker disconnected before selecting a file";
                outcome.final_text = true;
                break;
            case PickResult::Kind::Failed:
                outcome.error = "Couldn’t open attachment picker: " + result.error;
                outcome.final_text = true;
                break;
        }
        sender.send(std::move(outcome));
    });
}

// Does not wait: it returns at once while no pick is running or no outcome has come. Taking an
// outcome clears the pending flag before the result is looked at, so a new pick can start after a
// failure too.
void MailApp::poll_attachment() {
    if (!attach_pending_) return;
    std::optional<AttachOutcome> outcome = attach_results_.try_receive();
    if (!outcome) return;
    attach_pending_ = false;
    state_->redraw = true;
    // The order matters: ready-made texts come first because they carry no staged file, the
    // session is checked before anything is added to the panel, and `staged` is read only once it
    // is known to be set.
    if (outcome->final_text) {
        state_->status_text = outcome->error;
    } else if (!attach_target_open()) {
        state_->status_text = "Attachment selection cancelled because the composer was closed";
    } else if (!outcome->staged) {
        state_->status_text = "Couldn’t attach " + outcome->name + ": " + outcome->error;
    } else if (host::Status added = compose_.add_attachment(*outcome->staged); !added) {
        state_->status_text = "Couldn’t attach " + outcome->name + ": " + added.error();
    } else {
        state_->status_text = "Attached " + outcome->staged->filename;
    }
    needs_layout_ = true;
}

// The file is for the message the panel held when the picker opened: one
// discarded or replaced meanwhile must not pass it on to the next.
bool MailApp::attach_target_open() const {
    return compose_.is_open() && compose_.session() == attach_session_;
}

// Takes ownership. A picker set here is used in place of the desktop one; after a null pointer,
// compose_attach makes the desktop picker again.
void MailApp::set_file_picker(std::unique_ptr<FilePicker> picker) {
    picker_ = std::move(picker);
}

// Validation and both conflict checks come before the first write, so an invitation refused by
// them leaves the stored draft and the panel as they were.
host::Status MailApp::prepare_calendar_invitation(
    const operation::PrepareCalendarInvitation& payload, Document* doc) {
    auto draft = validate_invitation(payload);
    if (!draft) return host::Error{draft.error()};
    if (!doc) doc = document_;
    // The invitation becomes the stored draft, so it may replace neither text
    // typed in the panel nor a different draft the person saved.
    if (compose_has_unsaved_content()) return host::Error{kInvitationWouldReplaceTypedText};
    if (doc) {
        // A stored draft equal to the invitation is no conflict, so an attempt that saved the
        // draft but could not open the panel is not refused here when repeated.
        const std::optional<DraftData> stored = load_draft(*doc);
        if (stored && draft_has_content(*stored) && *stored != draft.value())
            return host::Error{kInvitationWouldReplaceDraft};
        // Saved before the panel is touched, so a failed save leaves the panel alone. With no
        // document this step is skipped and the invitation is loaded into the panel only.
        if (host::Status saved = save_draft_to(*doc, draft.value()); !saved) return saved;
    }
    if (host::Status opened =
            replace_compose(doc, true, [&] { compose_.load_draft_data(draft.value()); });
        !opened)
        return opened;
    // save_draft_to writes only the document; this gives the draft its entry in Drafts, which
    // save_draft would otherwise have done.
    if (doc) show_stored_draft(*doc);
    state_->status_text = kInvitationPreparedText;
    return host::ok_status();
}

// Fills the panel only: nothing is stored or sent here.
host::Status MailApp::open_mailto(const MailtoFields& fields) {
    DraftData draft;
    draft.to = fields.to;
    draft.cc = fields.cc;
    draft.bcc = fields.bcc;
    draft.subject = fields.subject;
    draft.body = fields.body;
    return replace_compose(document_, false, [&] {
        compose_.load_draft_data(draft);
        // An empty recipient is where the user starts typing.
        if (fields.to.isEmpty()) compose_.set_focus(ComposeField::To);
    });
}

// The flag is set before the store is opened, so a store that fails to open is not tried again in
// this run.
void MailApp::collect_unused_attachment_blobs(Document& doc) {
    if (blobs_collected_) return;
    blobs_collected_ = true;  // once a run: the store only grows by user action
    auto store = host::blobstore::BlobStore::open_default();
    if (!store) return;
    // Both lists are needed: the panel may hold files not yet saved in a draft, and the stored
    // draft may not be the message in the panel.
    std::vector<DraftAttachment> referenced = compose_.attachments();
    if (auto stored = load_draft(doc))
        referenced.insert(referenced.end(), stored->attachments.begin(), stored->attachments.end());
    collect_unused_blobs(store.value(), referenced, QDateTime::currentDateTimeUtc());
}

}  // namespace mail
