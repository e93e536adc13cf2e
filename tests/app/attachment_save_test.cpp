// Saving a received attachment from the window: the save dialog (a scripted
// picker here), one save at a time, the outcome in the status line and for a
// waiting action invocation, and cancelling from outside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "actions/vocabulary.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "store/doc.h"

using namespace mail;
using Outcome = host::actions::InvocationOutcome;

namespace {

// The bytes of attachment 0, and what a finished save must put on disk; tests compare the written
// file with this value.
const QByteArray kContent = "%PDF-1.7 quarterly numbers";

// Tests address these attachments by position, so a new entry belongs at the end. Index 0 can be
// saved, 1 is not loaded, 2 declares 10 bytes but holds 5, 3 is one byte over the limit, 4 has a
// name that is unfit as a file name, and 5 is loaded but empty.
MailMessage message_with_attachments() {
    MailMessage m;
    m.message_id = "<report@example.com>";
    m.id = stable_message_id(m.message_id);
    m.from = MailAddress::make("Ann", "ann@example.com");
    m.subject = "Quarterly report";
    m.folder = FolderRole::Inbox;
    // Size and loaded flag are passed separately from the data so that an entry can contradict
    // itself. The over-limit entry relies on this: it declares kMaxSaveBytes + 1 without
    // allocating that much.
    const auto attachment = [](QString name, QByteArray data, std::uint64_t size, bool loaded) {
        MessageAttachment a;
        a.filename = std::move(name);
        a.mime = "application/octet-stream";
        a.data = std::move(data);
        a.size = size;
        a.loaded = loaded;
        return a;
    };
    m.attachments = {
        attachment("report.pdf", kContent, std::uint64_t(kContent.size()), true),
        attachment("declared.pdf", {}, 5000, false),
        attachment("changed.pdf", "short", 10, true),
        attachment("huge.bin", {}, kMaxSaveBytes + 1, true),
        attachment("../\x01.bashrc", "export PATH=/tmp", 16, true),
        attachment("empty.bin", {}, 0, true),
    };
    return m;
}

// Keeps every request and its callback so a test answers when it likes.
class ScriptedSavePicker : public SavePicker {
  public:
    // Returns without answering, so the save stays pending until the test acts. A further request
    // would overwrite the earlier callback, which is why tests also check how many requests
    // arrived.
    void save(const SavePickRequest& request, std::function<void(SavePickResult)> done) override {
        requests.push_back(request);
        held = std::move(done);
    }
    // Drops the callback without calling it, so a dismissed dialog delivers no result; the counter
    // lets a test see that the app asked for the dismissal.
    void stop() override {
        ++stopped;
        held = nullptr;
    }
    // Empties held before calling the callback, so one request gets one answer and a new request
    // made during the call is not wiped afterwards. A request must be held: calling an empty
    // std::function throws.
    void answer(SavePickResult result) { std::exchange(held, nullptr)(std::move(result)); }

    std::vector<SavePickRequest> requests;
    std::function<void(SavePickResult)> held;
    int stopped = 0;
};

class AttachmentSaveTest : public ::testing::Test {
  protected:
    // The environment variable is set before the app is built, so configuration looked up through
    // it lands in the temporary directory. The message goes into both the document and the mailbox
    // before the first sync, so that sync meets the same message in both.
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        auto state =
            std::make_shared<MailState>(std::vector<AccountRecord>{}, 0, host::ImageStore());
        app = std::make_unique<MailApp>(state, std::nullopt,
                                        StateLocation::in_directory(dir.path() + "/state"));
        app->apply_layout({0, 0, 1280, 800});
        auto owned = std::make_unique<ScriptedSavePicker>();
        // Taken before ownership moves to the app; the raw pointer is usable only while the app
        // keeps this picker.
        picker = owned.get();
        app->set_save_picker(std::move(owned));
        (void)record_server_state(doc, message);
        app->state().mailbox.insert(message);
        update();
    }
    void update() {
        host::UpdateContext context{&doc, host::Clock::now(), {}};
        app->sync(context);
    }
    // Updates until the save has ended, as the window would.
    void settle() {
        // The ten-second limit turns a save that never ends into failed expectations in the caller
        // instead of a hung run. The update after the loop runs in either case, so the app gets
        // one more sync once the save is no longer pending.
        QElapsedTimer timer;
        timer.start();
        while (app->attachment_save_pending() && timer.elapsed() < 10000) {
            update();
            QThread::msleep(2);
        }
        update();
    }
    // Sends the save through the encoded operation payload, the route of an action invocation. The
    // return value is only the immediate answer: pending once the dialog is open, or failed on
    // refusal. The final outcome is collected later under the same invocation name.
    Outcome admit(const QString& invocation, const QString& key, std::uint64_t index) {
        return app->admit_operation(
            invocation.toStdString(), OperationClass::Effect, kMailOperationKind,
            encode_mail_operation(operation::SaveAttachment{key, index}).payload);
    }
    QString status() const { return app->state().status_text.value_or(QString()); }
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    // The marker for a file that can't be opened keeps a missing file distinct from an empty one.
    static QByteArray read(const QString& full) {
        QFile file(full);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Members are destroyed in reverse order, so the app goes before the document and the
    // directory it works with. The key is computed from the message, so it must stay declared
    // after it.
    QTemporaryDir dir;
    host::crdt::Document doc;
    MailMessage message = message_with_attachments();
    QString key = message_key(message.id);
    std::unique_ptr<MailApp> app;
    ScriptedSavePicker* picker = nullptr;
};

}  // namespace

TEST_F(AttachmentSaveTest, AChosenPathIsWrittenAndTheWaitingInvocationNamesTheAttachment) {
    ASSERT_EQ(admit("inv", key, 0), Outcome::pending());
    ASSERT_EQ(picker->requests.size(), 1u);
    EXPECT_EQ(picker->requests[0].title, "Save attachment");
    EXPECT_EQ(picker->requests[0].accept_label, "Save");
    EXPECT_EQ(picker->requests[0].suggested_name, "report.pdf");
    EXPECT_EQ(status(), "Choose where to save the attachment");
    EXPECT_TRUE(app->needs_idle_sync());  // the answer is polled, never waited for

    picker->answer({SavePickResult::Kind::Chosen, path("saved.pdf"), {}});
    settle();
    EXPECT_EQ(read(path("saved.pdf")), kContent);
    EXPECT_EQ(status(), "Saved report.pdf to " + path("saved.pdf"));
    // Taking an outcome removes it: the first call yields the attachment's resource name,
    // "mail.attachment:", the message key and ":0", and the second finds nothing.
    EXPECT_EQ(app->take_invocation_outcome("inv", false),
              Outcome::completed({("mail.attachment:" + key + ":0").toStdString()}));
    EXPECT_EQ(app->take_invocation_outcome("inv", false), std::nullopt);
    EXPECT_FALSE(app->attachment_save_pending());
}

TEST_F(AttachmentSaveTest, AttachmentsThatCannotBeSavedAreRefusedBeforeTheDialogOpens) {
    struct Case {
        QString key;
        std::uint64_t index;
        const char* reason;
    };
    // A well-formed key whose message is not in the mailbox, so it gets past the id check that
    // "not-a-message-id" fails and is refused at the lookup.
    const QString elsewhere = message_key(stable_message_id("<other@example.com>"));
    // The reasons also pin the order of checks. Index 3 is loaded with no bytes, like index 5, yet
    // is refused for its size, so the limit is tested before the content. Index 9 lies past the
    // six entries.
    const Case cases[] = {
        {key, 1, "attachment content is not downloaded yet"},
        {key, 5, "attachment content is not downloaded yet"},  // loaded, but empty
        {key, 2, "attachment metadata no longer matches its downloaded content"},
        {key, 3, "huge.bin is too large to save here; open it in Files instead"},
        {key, 9, "attachment is no longer loaded"},
        {elsewhere, 0, "attachment is no longer loaded"},
        {"not-a-message-id", 0, "invalid message id"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(admit("inv", c.key, c.index), Outcome::failed(c.reason)) << c.index;
    EXPECT_TRUE(picker->requests.empty());
    EXPECT_FALSE(app->attachment_save_pending());
    // From the reader's chip the refusal is the status line.
    app->state().request(request::SaveAttachment{message.id, 1});
    // The request only sits in the state until it is drained; no invocation is waiting, so the
    // reason can reach the user only through the status.
    app->drain_requests(doc);
    EXPECT_EQ(status(), "attachment content is not downloaded yet");
}

TEST_F(AttachmentSaveTest, EveryWayTheDialogEndsIsReportedAndFreesTheNextSave) {
    // The link dangles, since target.pdf is never created. A write that followed the link would
    // create that file, which the last check of the test would notice.
    const QString link = path("link.pdf");
    ASSERT_EQ(::symlink(QFile::encodeName(path("target.pdf")).constData(),
                        QFile::encodeName(link).constData()),
              0);
    struct Case {
        std::optional<SavePickResult> answer;  // none: the picker drops its callback
        QString status;
        Outcome invocation;
    };
    const Case cases[] = {
        {SavePickResult{SavePickResult::Kind::Cancelled, {}, {}}, "Attachment save cancelled",
         Outcome::failed("attachment save cancelled", kSaveCancelledCode)},
        {SavePickResult{SavePickResult::Kind::Failed, {}, "no portal"},
         "Attachment save unavailable: no portal",
         Outcome::failed("Attachment save unavailable: no portal", kSaveFailedCode)},
        {SavePickResult{SavePickResult::Kind::Stopped, {}, {}},
         "Attachment save picker stopped unexpectedly",
         Outcome::failed("Attachment save picker stopped unexpectedly", kSaveFailedCode)},
        {std::nullopt, "Attachment save picker stopped unexpectedly",
         Outcome::failed("Attachment save picker stopped unexpectedly", kSaveFailedCode)},
        {SavePickResult{SavePickResult::Kind::Chosen, link, {}},
         "Couldn’t save report.pdf: refusing to overwrite a symbolic-link destination",
         Outcome::failed(
             "Couldn’t save report.pdf: refusing to overwrite a symbolic-link destination",
             kSaveFailedCode)},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh name per case ensures the collected outcome belongs to this save. The pending
        // assertion on the next pass shows that the previous ending released the single save slot.
        const QString invocation = QString("inv-%1").arg(n++);
        ASSERT_EQ(admit(invocation, key, 0), Outcome::pending()) << c.status.toStdString();
        // Clearing held destroys the callback uncalled. The app has to notice that by itself, and
        // reports it just like an explicit Stopped result.
        if (c.answer)
            picker->answer(*c.answer);
        else
            picker->held = nullptr;
        settle();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(app->take_invocation_outcome(invocation.toStdString(), false), c.invocation);
    }
    EXPECT_FALSE(QFile::exists(path("target.pdf")));  // nothing went through the link
}

TEST_F(AttachmentSaveTest, OnlyOneSaveAtATimeAndASecondRequestLeavesTheFirstAlone) {
    ASSERT_TRUE(app->begin_attachment_save(message.id, 0));
    // Attachment 4 can be saved, as the end of this test shows, so the refusal here comes only
    // from the save already running.
    const host::Status second = app->begin_attachment_save(message.id, 4);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kSaveInProgressText);
    EXPECT_EQ(admit("inv", key, 4), Outcome::failed(kSaveInProgressText));
    EXPECT_EQ(picker->requests.size(), 1u);

    picker->answer({SavePickResult::Kind::Chosen, path("first.pdf"), {}});
    settle();
    EXPECT_EQ(read(path("first.pdf")), kContent);
    // Nobody waited for the window's own save, so nothing is left to collect.
    EXPECT_EQ(app->take_invocation_outcome("inv", false), std::nullopt);

    // The slot is free again. The suggestion for "../\x01.bashrc" is "bashrc": the directory part,
    // the control character and the leading dot are gone, so the name can neither leave the chosen
    // folder nor make a hidden file.
    ASSERT_TRUE(app->begin_attachment_save(message.id, 4));
    EXPECT_EQ(picker->requests.back().suggested_name, "bashrc");
}

TEST_F(AttachmentSaveTest, CancellingTheWaitingInvocationDismissesTheDialogAndWritesNothing) {
    ASSERT_EQ(admit("inv", key, 0), Outcome::pending());
    // Copied before the cancel, because stop() clears held and the late answer could not be
    // delivered otherwise.
    auto late = picker->held;  // the dialog's answer, arriving after the cancel
    // With true the call cancels, but only for the invocation that is waiting. A different name
    // returns nothing and leaves the dialog open, as the next call still finds the save to cancel.
    EXPECT_EQ(app->take_invocation_outcome("other", true), std::nullopt);
    EXPECT_EQ(app->take_invocation_outcome("inv", true),
              Outcome::failed("attachment save cancelled", kSaveCancelledCode));
    EXPECT_EQ(picker->stopped, 1);
    EXPECT_FALSE(app->attachment_save_pending());
    // The callback outlives the cancelled save, so calling it must be harmless: no file appears,
    // and no second outcome is stored for "inv".
    late({SavePickResult::Kind::Chosen, path("late.pdf"), {}});
    settle();
    EXPECT_FALSE(QFile::exists(path("late.pdf")));
    EXPECT_EQ(app->take_invocation_outcome("inv", false), std::nullopt);
}

TEST_F(AttachmentSaveTest, TheReaderButtonAndTheResourceActionOpenTheSameDialog) {
    app->state().reader_message = message.id;
    const host::SemanticAction activate{host::SemanticActionKind::Activate, {}};
    EXPECT_FALSE(app->perform_semantic_action(doc, "mail.reader:" + key + ":save-attachment:1",
                                              activate));  // not downloaded
    EXPECT_TRUE(picker->requests.empty());
    EXPECT_TRUE(
        app->perform_semantic_action(doc, "mail.reader:" + key + ":save-attachment:0", activate));
    ASSERT_EQ(picker->requests.size(), 1u);
    EXPECT_EQ(picker->requests[0].suggested_name, "report.pdf");
    // The button's save has to end before the resource action can start one, as only one may run
    // at a time.
    picker->answer({SavePickResult::Kind::Cancelled, {}, {}});
    settle();
    EXPECT_EQ(status(), "Attachment save cancelled");

    const std::string resource = ("mail.attachment:" + key + ":0").toStdString();
    // Unlike the button, this route names an invocation, so the result is collected as an outcome
    // carrying the same resource string that was passed in.
    EXPECT_EQ(app->invoke_resource_action(doc, "inv", resource, "save", {}, Origin::Outside),
              Outcome::pending());
    ASSERT_EQ(picker->requests.size(), 2u);
    picker->answer({SavePickResult::Kind::Chosen, path("from-outside.pdf"), {}});
    settle();
    EXPECT_EQ(read(path("from-outside.pdf")), kContent);
    EXPECT_EQ(app->take_invocation_outcome("inv", false), Outcome::completed({resource}));
}
