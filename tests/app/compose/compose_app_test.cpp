// The compose panel inside the window: the attach flow with a scripted picker,
// saving the draft, the invitation flow and mailto: URIs.
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "app/entry.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "store/doc.h"

using namespace mail;

namespace {

// Delivers the scripted result at once, or keeps the request to answer later.
class ScriptedPicker : public FilePicker {
  public:
    // An empty result selects the holding mode, where the test answers through held. Otherwise
    // each open() delivers a copy of the same result.
    explicit ScriptedPicker(std::optional<PickResult> result) : result_(std::move(result)) {}
    // With a scripted result, done runs inside this call, so the app receives the answer before
    // its own call to open() has returned. The expectations check the dialog texts on every
    // request, whichever test is running.
    void open(const PickRequest& request, std::function<void(PickResult)> done) override {
        EXPECT_EQ(request.title, "Attach file");
        EXPECT_EQ(request.accept_label, "Attach");
        ++opened;
        if (result_)
            done(*result_);
        else
            held = std::move(done);
    }
    int opened = 0;
    std::function<void(PickResult)> held;

  private:
    std::optional<PickResult> result_;
};

class ComposeAppTest : public ::testing::Test {
  protected:
    // The data directory is redirected before the app is created, so that storage looked up
    // through the variable stays in the temporary directory. The first update also hands the app
    // the document, which later calls such as answer_compose are not given.
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        app = create_scene_widget({QString("wide"), {}});
        app->apply_layout({0, 0, 1180, 820});
        update();
    }
    void update() {
        host::UpdateContext context;
        context.document = &doc;
        app->sync(context);
    }
    // Updates until the attach result has been taken, as the window would.
    void settle() {
        QElapsedTimer timer;
        timer.start();
        // Polls with a ten-second limit, so an attach that never finishes shows up as a failed
        // expectation in the test and not as a hang.
        while (app->attach_pending() && timer.elapsed() < 10000) {
            update();
            QThread::msleep(5);
        }
        update();
    }
    // The app takes ownership, so the returned reference must not be used once another picker has
    // been set. Tests that script a result ignore it; those that answer later need it to reach
    // held.
    ScriptedPicker& use_picker(std::optional<PickResult> result) {
        auto picker = std::make_unique<ScriptedPicker>(std::move(result));
        ScriptedPicker& ref = *picker;
        app->set_file_picker(std::move(picker));
        return ref;
    }
    QString status() const { return app->state().status_text.value_or(QString()); }

    // Declared first and so destroyed last, after the app and the document.
    QTemporaryDir data;
    host::crdt::Document doc;
    std::unique_ptr<MailApp> app;
};

TEST_F(ComposeAppTest, APickedFileIsStagedAndListedInThePanel) {
    const QString path = data.path() + "/notes.txt";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("meeting notes");
    // Closing flushes the buffered write, so the app sees all 13 bytes that the size check below
    // expects.
    file.close();
    app->compose().reset();
    use_picker(PickResult{PickResult::Kind::Opened, path, {}});
    app->compose_attach();
    settle();
    EXPECT_EQ(status(), "Attached notes.txt");
    ASSERT_EQ(app->compose().attachments().size(), 1u);
    EXPECT_EQ(app->compose().attachments()[0].mime, "text/plain");
    EXPECT_EQ(app->compose().attachments()[0].size, 13u);
}

TEST_F(ComposeAppTest, PickerOutcomesSayWhatHappened) {
    struct Case {
        PickResult result;
        const char* status;
    };
    // Opened means only that the user chose something. The last two cases still fail when the path
    // is inspected: one does not exist, the other is a device and not a regular file. Both
    // messages show just the last path component.
    const Case cases[] = {
        {{PickResult::Kind::Cancelled, {}, {}}, "Attachment selection cancelled"},
        {{PickResult::Kind::Disconnected, {}, {}},
         "Attachment picker disconnected before selecting a file"},
        {{PickResult::Kind::Failed, {}, "no portal"}, "Couldn’t open attachment picker: no portal"},
        {{PickResult::Kind::Opened, "/nonexistent/x.pdf", {}},
         "Couldn’t attach x.pdf: could not inspect selected file: No such file or directory"},
        {{PickResult::Kind::Opened, "/dev/null", {}},
         "Couldn’t attach null: the selected item is not a regular file"},
    };
    // One composer serves all the cases, so the empty list at the end covers every one of them.
    app->compose().reset();
    for (const Case& c : cases) {
        use_picker(c.result);
        app->compose_attach();
        settle();
        EXPECT_EQ(status(), c.status);
    }
    EXPECT_TRUE(app->compose().attachments().empty());
}

TEST_F(ComposeAppTest, OnePickerAtATimeAndAClosedComposerCancels) {
    app->compose().reset();
    ScriptedPicker& picker = use_picker(std::nullopt);
    app->compose_attach();
    EXPECT_EQ(status(), "Choose a file to attach");
    // The second attempt is turned away before it reaches the picker, so opened stays at 1 and the
    // first callback remains held.
    app->compose_attach();
    EXPECT_EQ(status(), "Attachment picker is already open");
    EXPECT_EQ(picker.opened, 1);
    // Closing the composer does not end the pending attach; the picker can still answer. The
    // answer is then dropped, and the status gives the reason.
    app->compose().close();
    picker.held({PickResult::Kind::Opened, "/etc/hostname", {}});
    settle();
    EXPECT_EQ(status(), "Attachment selection cancelled because the composer was closed");
}

// A file picked for one message never lands in the next: the panel was
// discarded and opened again while the picker was open or the file staged.
TEST_F(ComposeAppTest, AFileIsNeverAttachedToAMessageOpenedAfterItWasPicked) {
    const QString path = data.path() + "/notes.txt";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("meeting notes");
    file.close();
    // The two cases put the discard at different moments: before the picker has answered, and
    // after it has answered but before the result is taken up by an update.
    const struct {
        const char* name;
        bool answer_at_once;  // the picker answers at once, so staging is under way
    } cases[] = {{"while the picker was open", false}, {"while the file was staged", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->compose().reset();
        ScriptedPicker& picker = use_picker(
            c.answer_at_once ? std::optional(PickResult{PickResult::Kind::Opened, path, {}})
                             : std::nullopt);
        app->compose_attach();
        app->compose().close();  // Discard
        // A composer is open again when the result arrives, so checking only for an open panel
        // would attach the file to the wrong message. The app has to tell this composer from the
        // one that asked.
        app->compose().reset();  // and a new message
        // In the other case the picker has already answered and held is empty, so calling it would
        // throw.
        if (!c.answer_at_once) picker.held({PickResult::Kind::Opened, path, {}});
        settle();
        EXPECT_TRUE(app->compose().attachments().empty());
        EXPECT_EQ(status(), "Attachment selection cancelled because the composer was closed");
    }
}

TEST_F(ComposeAppTest, SaveDraftStoresItClosesThePanelAndKeepsTheFormat) {
    app->compose().reset();
    app->compose().perform_compose_action("to", {host::SemanticActionKind::SetValue, "a@b.c"});
    app->compose().perform_compose_action("body", {host::SemanticActionKind::SetValue, "Hi"});
    // The panel only returns what was asked for; answer_compose carries it out by storing the
    // draft and closing the panel. No update runs in between, so the draft must be in the document
    // as soon as this call returns.
    EXPECT_TRUE(app->answer_compose(
        app->compose().perform_compose_action("save", {host::SemanticActionKind::Activate, {}})));
    EXPECT_EQ(status(), "Draft saved to Drafts");
    EXPECT_FALSE(app->compose().is_open());
    const auto stored = load_draft(doc);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->to, "a@b.c");
    // The plain text "Hi" is stored as an HTML paragraph, so the body's format survives the save.
    EXPECT_EQ(stored->html_body, "<p>Hi</p>");
}

TEST_F(ComposeAppTest, AnInvitationOpensForReviewAndARefusalChangesNothing) {
    // The recipient has no address form, so the invitation is refused before the composer opens or
    // a draft is stored.
    operation::PrepareCalendarInvitation bad{"nobody", "Sync", "", ""};
    EXPECT_EQ(app->prepare_calendar_invitation(bad).error(), "invitation recipient is invalid");
    EXPECT_FALSE(app->compose().is_open());
    EXPECT_FALSE(load_draft(doc));

    const QString ics =
        "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ASSERT_TRUE(app->prepare_calendar_invitation({"ana@example.com", "Sync", "Join", ics}));
    EXPECT_TRUE(app->compose().is_open());
    EXPECT_EQ(status(), "Invitation prepared — review it before sending");
    EXPECT_EQ(app->compose().draft_data().calendar_ics, ics);
    // The draft is already stored while the user is still reviewing it, with the calendar text
    // unchanged down to its CRLF line ends.
    EXPECT_EQ(load_draft(doc)->calendar_ics, ics);
}

TEST_F(ComposeAppTest, AMailtoUriOpensTheComposePanelFilledIn) {
    // The dereference requires the URI to parse. The subject arrives percent-decoded: "Hi%20there"
    // becomes "Hi there".
    app->open_mailto(*parse_mailto("mailto:a@example.com?subject=Hi%20there&body=x"));
    const DraftData draft = app->compose().draft_data();
    EXPECT_TRUE(app->compose().is_open());
    EXPECT_EQ(draft.to, "a@example.com");
    EXPECT_EQ(draft.subject, "Hi there");
    EXPECT_EQ(draft.body, "x");
    // The panel opened after the layout done in SetUp, so the layout is applied again before its
    // bounds are compared. The assertion that follows guards the dereference of the optional.
    app->apply_layout({0, 0, 1180, 820});
    ASSERT_TRUE(app->modal_bounds());
    EXPECT_EQ(*app->modal_bounds(), app->compose().bounds());
}

}  // namespace
