// Writing mail from the window: compose, reply, forward, drafts and sending,
// against a backend that builds the message as the live one does, and against
// the SMTP peer.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <mutex>

#include "actions/vocabulary.h"
#include "app/compose/compose_text.h"
#include "app/mail_app.h"
#include "engine/decode/decode.h"
#include "engine/live/live_backend.h"
#include "engine/outgoing/outgoing.h"
#include "host/core/document/crdt.h"
#include "store/doc.h"
#include "store/draft_bounds.h"
#include "views/draw.h"

using namespace mail;

namespace {

// Builds each SendMessage exactly as sending would and reports the result,
// or fails every send with a set text.
class BuildingBackend : public MailBackend {
  public:
    // State that a test and the backend on the engine's thread both reach. The backend itself is
    // moved into the worker when the app is made, so the fixture keeps this part through its own
    // shared_ptr and can still set answers and look at results. The mutex guards the fields once a
    // worker runs; a test may fill them without it before make_app starts one.
    struct Shared {
        std::mutex mutex;
        // Counts the SendMessage commands that arrive, the ones answered with fail_with included,
        // because it is raised before that check.
        int sends = 0;
        // Empty means sends succeed; any other text makes each send fail with it before a message
        // is built, so last_message and last_outgoing stay as they were.
        QString fail_with;
        std::map<QString, QByteArray> attachments;  // content by content_id
        std::vector<QThread*> attachment_reads;     // the thread of every read
        QByteArray last_message;
        QStringList last_recipients;
        std::optional<OutgoingMessage> last_outgoing;
        // Answer a fetch of Sent as the server does once it filed the copy:
        // the last message sent, with its server place.
        bool answer_sent_folder = false;
    };
    explicit BuildingBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // Runs on the engine's thread. A folder fetch goes to answer_fetch, a SendMessage is built and
    // answered with Delivered or Failed, and other commands are left without an event from here.
    void handle(EngineCommand command, const EventSender& events) override {
        // Handled before the lock below is taken: answer_fetch locks the same mutex, and a
        // std::mutex cannot be locked twice by one thread.
        if (const auto* fetch = std::get_if<EngineCommand::FetchFolder>(&command.payload))
            return answer_fetch(command, fetch->folder, events);
        const auto* send = std::get_if<EngineCommand::SendMessage>(&command.payload);
        if (!send) return;
        // Held until the end of the send, so the attachment source below may write to
        // attachment_reads without a lock of its own, and a test that locks sees either none or
        // all of what one send recorded.
        std::lock_guard lock(shared_->mutex);
        ++shared_->sends;
        if (!shared_->fail_with.isEmpty()) {
            events.send(
                {EngineEvent::Failed{command.kind(), command.request, "smtp", shared_->fail_with}});
            return;
        }
        const AttachmentSource table = attachment_table(shared_->attachments);
        // Wraps the plain table so that each read notes the thread it ran on before the bytes are
        // looked up. It captures locals by reference and is good for the build in this call, not
        // for keeping.
        const AttachmentSource source = [&](const DraftAttachment& a) {
            shared_->attachment_reads.push_back(QThread::currentThread());
            return table(a);
        };
        auto built = build_outgoing(sender_of(*command.settings), send->outgoing, source);
        // On failure this leaves handle alone, with no Delivered event; the test body on the other
        // thread is not stopped by it.
        ASSERT_TRUE(built.ok()) << built.error().toStdString();
        // The records are filled in before the event goes out, so a test that has seen the
        // delivery finds the message that belongs to it.
        shared_->last_message = built.value().bytes;
        shared_->last_outgoing = send->outgoing;
        shared_->last_recipients = built.value().envelope.recipients;
        // Carries what the window needs to finish: the size and the left-out addresses for the
        // status line, and the Message-ID that the Sent copy is known by.
        events.send(
            {EngineEvent::Delivered{std::uint64_t(built.value().bytes.size()), command.request,
                                    built.value().envelope.left_out, built.value().message_id}});
    }

  private:
    // Stays silent for folders other than Sent, while answer_sent_folder is off, and before a
    // first message was built. The updates at the start of a test therefore get no Sent listing
    // even when the flag is already on.
    void answer_fetch(const EngineCommand& command, FolderRole folder, const EventSender& events) {
        std::lock_guard lock(shared_->mutex);
        if (folder != FolderRole::Sent || !shared_->answer_sent_folder ||
            shared_->last_message.isEmpty())
            return;
        // The listing is made from the very bytes that were sent, so the copy has the same
        // Message-ID as the window's own entry, which is what lets the two be matched.
        auto copy = decode_message(shared_->last_message, 1000, FolderRole::Sent);
        ASSERT_TRUE(copy.has_value());
        copy->account = account_key(command.settings->email);
        copy->mailbox = "Sent";
        copy->uid_validity = 7;
        copy->uid = 1;
        copy->read = true;
        // Computed last because it is derived from the account, the Message-ID and the server
        // place set above; taken earlier, it would name a message without its mailbox and UID.
        copy->id = account_message_id(copy->account, copy->message_id, copy->mailbox,
                                      copy->uid_validity, copy->uid);
        EngineEvent::FolderFetched fetched;
        fetched.folder = FolderRole::Sent;
        fetched.request = command.request;
        fetched.account = copy->account;
        fetched.messages = {*copy};
        // Marks the listing as the whole folder, not a page of it; here that is the one message.
        fetched.complete = true;
        fetched.synced_at = 1000;
        events.send({std::move(fetched)});
    }

    std::shared_ptr<Shared> shared_;
};

// What Python's email package, with its strict policy, reads in a message
// Mail wrote: the headers and parts the tests look at, as JSON.
QJsonObject read_by_python(const QByteArray& message) {
    // The strict policy raises on a malformed message instead of noting the defect and going on,
    // so bad output from the builder ends the script with a non-zero exit code. A missing Subject
    // and a blank one both print as an empty string. The walk also visits nested parts, so a
    // text/calendar part is found at whatever depth it sits.
    static const char* script = R"(
import email, json, sys
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.strict)
print(json.dumps({"subject": str(m.get("subject", "")), "has_bcc": "bcc" in m,
                  "to": str(m.get("to", "")),
                  "types": [p.get_content_type() for p in m.walk()]}))
)";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script});
    python.write(message);
    // The script reads its input to the end, so without closing the channel it would wait for more
    // and the call below would run into its 30 second limit.
    python.closeWriteChannel();
    python.waitForFinished(30000);
    // Python's own error output is added to the failure, since the traceback names the header or
    // part it could not accept.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// A message whose recipients test the address rules: the person's own address in another case, Bo
// twice with different case and once without a name, and the sender again in Cc. Of these five, a
// reply to all should keep two: Bo and cy.
MailMessage received_message() {
    MailMessage m;
    m.message_id = "<orig@example.com>";
    // The id comes from the Message-ID alone, as no account is set on this message. Tests put it
    // straight into the mailbox and then name it by this id in their requests.
    m.id = stable_message_id(m.message_id);
    m.from = MailAddress::make("Ann", "ann@example.com");
    m.to = {MailAddress::make("", "ME@example.com"), MailAddress::make("Bo", "bo@example.com")};
    m.cc = {MailAddress::make("", "Bo@Example.com"), MailAddress::make("", "cy@example.com"),
            MailAddress::make("", "ANN@example.com")};
    m.subject = "Plans";
    m.body = "line one\nline two";
    m.date = 29000000;
    return m;
}

// Gives each test its own configuration directory, backend state and in-memory document. An app is
// made by the test itself, and several apps in one test share the document, so a draft stored
// through one is found by the next unless it is discarded first.
class SendFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The variable belongs to the whole process, so it is set again for each test, before an
        // app exists that could look for its configuration.
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        backend_ = std::make_shared<BuildingBackend::Shared>();
    }

    // Builds the app as it runs for a person, with one account and its files in the temporary
    // directory. Ownership of the backend passes to the worker. A null backend gives an app with
    // no engine at all, as in the offline preview, where nothing can be sent.
    std::unique_ptr<MailApp> make_app(std::unique_ptr<MailBackend> backend,
                                      StoredConfig config = account_config()) {
        auto state = std::make_shared<MailState>(
            std::vector<AccountRecord>{new_account_record("account-1", config)}, 0,
            host::ImageStore());
        // Left empty when there is no backend, which is how the app is told that it has no engine
        // to queue commands to.
        std::optional<EngineHandle> worker;
        if (backend) worker.emplace(spawn_worker(std::move(backend)));
        auto app = std::make_unique<MailApp>(state, std::move(worker),
                                             StateLocation::in_directory(config_.path()));
        return app;
    }
    // The usual app, with a BuildingBackend that reports into backend_. Whatever the test wants
    // from the backend at the start is best set before this call, while no other thread can read
    // it.
    std::unique_ptr<MailApp> make_app() {
        return make_app(std::make_unique<BuildingBackend>(backend_));
    }

    // Static because it serves as a default argument of make_app, where a member function that
    // needs an object cannot be called.
    static StoredConfig account_config() {
        StoredConfig config;
        config.email = "me@example.com";
        config.display_name = "Me Myself";
        config.imap_host = "imap.example.com";
        config.smtp_host = "smtp.example.com";
        return config;
    }

    // One pass of what the host does for each frame: the app takes in what the engine has sent and
    // brings its state in line with the document. Results of the engine show up in the state
    // through this call, not by themselves.
    void update(MailApp& app) {
        host::UpdateContext context{&doc_, host::Clock::now(), {}};
        app.sync(context);
    }

    // Updates until nothing is pending (bounded), as the host does while asked to.
    void settle(MailApp& app, int tries = 500) {
        // Updates before it looks, so even an idle app gets one pass. That matters right after
        // make_app, where the first update is what starts the app's opening requests. With 5 ms
        // between tries, the default 500 tries wait at least 2.5 seconds and 4000 tries at least
        // 20.
        for (int i = 0; i < tries; ++i) {
            update(app);
            if (app.pending_requests().empty()) return;
            QThread::msleep(5);
        }
        // Leaves settle but not the test that called it, so the checks after a timeout still run
        // and may fail as well.
        FAIL() << "engine did not finish";
    }

    // Hands out a copy made under the lock, so the caller can read it while the engine goes on. It
    // must not be called by a thread that already holds the mutex.
    QByteArray last_message() {
        std::lock_guard lock(backend_->mutex);
        return backend_->last_message;
    }

    // Gives just the payload; callers pass kMailOperationKind beside it, as an outside caller
    // would.
    static std::string op(const MailOperation& operation) {
        return encode_mail_operation(operation).payload;
    }

    // The panel opened and typed into as the person would, through its controls.
    void type_new_message(MailApp& app, const QString& subject) {
        // The panel has to be open before its controls can take a value, so this comes first. A
        // failed assertion returns from this helper and not from the test.
        ASSERT_TRUE(app.perform_operation(doc_, OperationClass::View, kMailOperationKind,
                                          op(operation::ComposeNew{}))
                        .ok());
        // The values are wrapped in QString so that the three pairs have one type, which the
        // braced list needs. The names complete the control ids, as in "mail.compose:subject".
        for (const auto& [control, value] :
             {std::pair{"to", QString("typed@example.com")}, std::pair{"subject", subject},
              std::pair{"body", QString("Typed by hand")}})
            ASSERT_TRUE(app.perform_semantic_action(
                doc_, QString("mail.compose:") + control,
                host::SemanticAction{host::SemanticActionKind::SetValue, value}));
    }

    // The pointers lead into the mailbox's own entries, so they hold until the mailbox changes.
    // Tests collect them anew after an update instead of keeping them across it.
    std::vector<const MailMessage*> in_folder(MailApp& app, FolderRole role) {
        std::vector<const MailMessage*> out;
        for (const MailMessage& m : app.state().mailbox.messages) {
            if (m.folder == role) out.push_back(&m);
        }
        return out;
    }

    QTemporaryDir config_;
    std::shared_ptr<BuildingBackend::Shared> backend_;
    // Lives as long as the test, longer than each app made in it. The tests that loop over cases
    // discard the draft at the start of each round for this reason.
    host::crdt::Document doc_;
};

}  // namespace

// The table expects a reply to add "Re: " unless the subject already starts with that prefix, in
// any case and with or without a space after it. A forward strips the whole run of leading reply
// and forward prefixes and puts a single "Fwd: " in front: "Re: FWD: fw: Re:Plans" stays as it is
// for a reply and becomes "Fwd: Plans" for a forward.
TEST(ComposeText, SubjectsAndQuotesFollowTheMailConventions) {
    const struct {
        const char* in;
        const char* reply;
        const char* forward;
    } cases[] = {
        {"Plans", "Re: Plans", "Fwd: Plans"},
        {"RE: Plans", "RE: Plans", "Fwd: Plans"},
        {"re:Plans", "re:Plans", "Fwd: Plans"},
        {"Re: FWD: fw: Re:Plans", "Re: FWD: fw: Re:Plans", "Fwd: Plans"},
        {"Fwd: Re: x", "Re: Fwd: Re: x", "Fwd: x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply_subject(c.in), c.reply) << c.in;
        EXPECT_EQ(forward_subject(c.in), c.forward) << c.in;
    }
    const MailMessage m = received_message();
    EXPECT_EQ(reply_body(m),
              "\n\nOn " + full_date(m.date) + ", Ann wrote:\n> line one\n> line two");
    // Without a name, the line above the quote falls back to the address.
    MailMessage nameless = m;
    nameless.from.name.reset();
    EXPECT_TRUE(reply_body(nameless).contains(", ann@example.com wrote:\n"));
    EXPECT_EQ(forward_body(m),
              "\n\n---------- Forwarded message ----------\nFrom: Ann <ann@example.com>\n"
              "Subject: Plans\n\nline one\nline two");
    const auto cc = reply_all_cc(m, "me@EXAMPLE.com");
    EXPECT_EQ(address_list_text(cc), "Bo <bo@example.com>, cy@example.com");
}

TEST_F(SendFlowTest, ComposeSendEndsInSentWithTheDeliveredStatus) {
    auto app = make_app();
    // Lets the requests of the app's start finish first, so that what is pending later belongs to
    // the send.
    settle(*app);
    app->compose().prefill("Bob <bob@example.com>", "Hello", "Hi Bob");
    app->send_message();
    // Checked with no update in between: send_message sets this status and the pending send
    // itself, before the engine has answered.
    EXPECT_EQ(app->state().status_text, QString("Sending…"));
    ASSERT_TRUE(app->pending_send());
    settle(*app);
    EXPECT_FALSE(app->pending_send());
    EXPECT_FALSE(app->compose().is_open());
    const auto sent = in_folder(*app, FolderRole::Sent);
    // Stops here when the copy is missing or doubled, since the lines below index into the list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->subject, "Hello");
    EXPECT_EQ(sent[0]->from, MailAddress::make("Me Myself", "me@example.com"));
    EXPECT_TRUE(sent[0]->read);
    // The copy is marked in the document too, not just listed in the window's state.
    EXPECT_TRUE(is_present(doc_, message_key(sent[0]->id)));
    ASSERT_TRUE(app->state().status_text);
    // The size depends on what the builder writes, so any number is accepted. The pattern is
    // anchored at both ends, so a note about left-out recipients after the size would fail it.
    EXPECT_TRUE(QRegularExpression("^Delivered \\(\\d+ bytes\\)$")
                    .match(*app->state().status_text)
                    .hasMatch())
        << app->state().status_text->toStdString();
}

// The window's Sent copy and the one the server files are one message: the
// copy is known by the Message-ID the message went out with, so the server's
// Sent listing replaces it instead of showing a second row beside it.
TEST_F(SendFlowTest, TheSentCopyIsKnownByTheMessageIdItWentOutWith) {
    auto app = make_app();
    settle(*app);
    app->compose().prefill("Bob <bob@example.com>", "Hello", "Hi Bob");
    app->send_message();
    settle(*app);
    const auto wire = decode_message(backend_->last_message, 0, FolderRole::Sent);
    ASSERT_TRUE(wire && wire->message_id) << backend_->last_message.toStdString();
    const auto sent = in_folder(*app, FolderRole::Sent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->message_id, wire->message_id);
    // The window's own copy has no server place yet, so its id is made from the account and the
    // Message-ID without a mailbox or UID, unlike the one answer_fetch builds.
    EXPECT_EQ(sent[0]->id, account_message_id(sent[0]->account, wire->message_id));
}

// The window shows a sent message in Sent at once; once the server's Sent
// folder answers with the copy filed there, that copy is the same entry, not
// a second one beside it.
TEST_F(SendFlowTest, TheServersSentCopyReplacesTheOneTheWindowAddedInsteadOfDoublingIt) {
    {
        // The lock sits in a block of its own so that it is released before settle: the engine's
        // thread needs the same mutex to answer, and would otherwise never finish.
        std::lock_guard lock(backend_->mutex);
        backend_->answer_sent_folder = true;
    }
    auto app = make_app();
    settle(*app);
    app->compose().prefill("Bob <bob@example.com>", "Hello", "Hi Bob");
    app->send_message();
    settle(*app);
    ASSERT_EQ(in_folder(*app, FolderRole::Sent).size(), 1u);
    // The refresh works on the folder being shown, so Sent is selected first; a refresh of another
    // folder would get no answer from this backend.
    app->state().folder = FolderRole::Sent;
    ASSERT_TRUE(app->refresh_current_folder());
    settle(*app);
    const auto sent = in_folder(*app, FolderRole::Sent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->subject, "Hello");
    // A UID of 1 is given out by answer_fetch alone, so it shows that the remaining entry took on
    // the server's place and is not just the window's copy left untouched.
    EXPECT_EQ(sent[0]->uid, 1u);
    EXPECT_TRUE(sent[0]->read);
}

TEST_F(SendFlowTest, InvalidRecipientIsNamedInsteadOfSilentlyDropped) {
    auto app = make_app();
    settle(*app);
    // One good address and one bad: the message still goes to Bob, and the bad one comes back in
    // the delivery's left-out list, which the status line then names.
    app->compose().prefill("bob@example.com, bad@@example", "Typo", "x");
    app->send_message();
    settle(*app);
    ASSERT_TRUE(app->state().status_text);
    EXPECT_TRUE(app->state().status_text->endsWith("bytes); not sent to: bad@@example"))
        << app->state().status_text->toStdString();
}

TEST_F(SendFlowTest, RefusedSendsSayWhyAndSendNothing) {
    StoredConfig no_address = account_config();
    no_address.email = " ";
    // The three apps are made up front and share backend_, so the single count of sends at the end
    // covers all of them. The blank account address is a space, not an empty string, so a check
    // for emptiness without trimming would let it through.
    const struct {
        const char* name;
        std::unique_ptr<MailApp> app;
        const char* to;
        const char* status;
    } cases[] = {
        {"no account address", make_app(std::make_unique<BuildingBackend>(backend_), no_address),
         "bob@example.com", "Add a sending account before sending this message"},
        {"no worker", make_app(nullptr), "bob@example.com",
         "Sending is unavailable in this offline preview; save a draft instead"},
        {"no valid recipient", make_app(), " ;, ", "Send failed: no valid recipients"},
    };
    for (const auto& c : cases) {
        c.app->compose().prefill(c.to, "s", "b");
        c.app->send_message();
        // There is no update between the send and these checks: a refusal is decided inside
        // send_message, before anything is queued, and the panel stays open with the text in it.
        EXPECT_EQ(c.app->state().status_text, QString(c.status)) << c.name;
        EXPECT_FALSE(c.app->pending_send()) << c.name;
        EXPECT_TRUE(c.app->compose().is_open()) << c.name;
    }
    EXPECT_EQ(backend_->sends, 0);
}

// A line break typed or pasted into a recipient field never reaches the
// message: the single-line field keeps none, so no header can be started
// (the message builder refuses control characters as well).
TEST_F(SendFlowTest, ALineBreakInARecipientFieldNeverReachesTheDraft) {
    auto app = make_app();
    // The break is followed by what would be a header line of its own if it reached the message as
    // written.
    app->compose().prefill("ok@example.com, a@example.com\r\nBcc: b@example.com", "s", "b");
    const DraftData draft = app->compose().draft_data();
    EXPECT_FALSE(draft.to.contains('\r'));
    EXPECT_FALSE(draft.to.contains('\n'));
}

TEST_F(SendFlowTest, SecondSendWhileTheFirstIsInFlightSendsNothing) {
    auto app = make_app();
    settle(*app);
    app->compose().prefill("bob@example.com", "once", "x");
    app->send_message();
    // Called before any update, so the app cannot know yet how the first send ended, however fast
    // the engine was. The refusal replaces the "Sending…" status, but the first send goes on.
    app->send_message();
    EXPECT_EQ(app->state().status_text, QString("Message is still sending…"));
    settle(*app);
    EXPECT_EQ(backend_->sends, 1);
    EXPECT_EQ(in_folder(*app, FolderRole::Sent).size(), 1u);
}

TEST_F(SendFlowTest, FailedSendKeepsTheComposeContent) {
    // Set before the app is made, while no engine thread exists that could be reading it.
    backend_->fail_with = "connection refused — check the host and port";
    auto app = make_app();
    settle(*app);
    app->compose().prefill("bob@example.com", "retry me", "x");
    app->send_message();
    settle(*app);
    // The part before the colon is the stage named in the Failed event, and the rest is its text,
    // passed on unchanged.
    EXPECT_EQ(app->state().status_text,
              QString("smtp: connection refused — check the host and port"));
    EXPECT_FALSE(app->pending_send());
    EXPECT_TRUE(app->compose().is_open());
    EXPECT_EQ(app->compose().draft_data().subject, "retry me");
    EXPECT_TRUE(in_folder(*app, FolderRole::Sent).empty());
}

TEST_F(SendFlowTest, SavedDraftIsOneStableEntryInDraftsAndLeavesWhenSent) {
    auto app = make_app();
    settle(*app);
    // Nothing but a body is filled in: a draft may be saved without a recipient or a subject,
    // which a send would not allow for the recipient.
    DraftData draft;
    draft.body = "only a body";
    app->compose().load_draft_data(draft);
    app->save_draft(doc_);
    EXPECT_EQ(app->state().status_text, QString("Draft saved to Drafts"));
    EXPECT_FALSE(app->compose().is_open());
    ASSERT_TRUE(load_draft(doc_));
    EXPECT_EQ(load_draft(doc_)->body, "only a body");
    const auto id = app->draft_message_id();
    ASSERT_TRUE(id);
    // Several updates in a row show that listing the stored draft again neither adds a second
    // entry nor changes the id.
    for (int i = 0; i < 3; ++i)
        update(*app);
    auto drafts = in_folder(*app, FolderRole::Drafts);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]->id, *id);
    // The list shows this text for a blank subject. It belongs to the entry and must not find its
    // way into the draft or the message sent.
    EXPECT_EQ(drafts[0]->subject, "(no subject)");

    // Editing the draft and sending it removes its Drafts entry on delivery.
    app->state().request(request::EditDraft{*id});
    // request only queues; this call carries the request out, which is why the panel can be
    // checked right after it.
    app->drain_requests(doc_);
    ASSERT_TRUE(app->compose().is_open());
    EXPECT_EQ(app->compose().draft_data().body, "only a body");
    // Starts from what the panel holds and changes just the recipient, because load_draft_data
    // takes a complete draft and a new one would lose the body.
    DraftData ready = app->compose().draft_data();
    ready.to = "bob@example.com";
    app->compose().load_draft_data(ready);
    app->send_message();
    ASSERT_TRUE(app->pending_send());
    // The pending send remembers which Drafts entry it came from, so that the delivery can remove
    // that entry after the panel is gone.
    EXPECT_EQ(app->pending_send()->draft_message, *id);
    settle(*app);
    EXPECT_FALSE(app->state().mailbox.contains(*id));
    EXPECT_EQ(in_folder(*app, FolderRole::Sent).size(), 1u);
    // The blank subject went out blank, not as the list's "(no subject)".
    EXPECT_EQ(read_by_python(last_message())["subject"].toString(), "");
    // Sent, the draft is done with: it does not come back on the next updates.
    for (int i = 0; i < 3; ++i)
        update(*app);
    EXPECT_TRUE(in_folder(*app, FolderRole::Drafts).empty());
}

TEST_F(SendFlowTest, ReplyReplyAllAndForwardOpenTheComposeViewFilledIn) {
    auto app = make_app();
    settle(*app);
    const MailMessage original = received_message();
    // Put straight into the mailbox, so the message can be answered without a fetch.
    app->state().mailbox.insert(original);

    app->state().request(request::ReplyAll{original.id});
    app->drain_requests(doc_);
    DraftData reply = app->compose().draft_data();
    EXPECT_EQ(reply.to, "Ann <ann@example.com>");
    EXPECT_EQ(reply.cc, "Bo <bo@example.com>, cy@example.com");
    EXPECT_EQ(reply.subject, "Re: Plans");
    EXPECT_TRUE(reply.body.startsWith("\n\nOn "));

    // Opened over the untouched reply. The recipients of that reply must not linger in the
    // forward, which starts with nobody in To.
    app->state().request(request::Forward{original.id});
    app->drain_requests(doc_);
    EXPECT_EQ(app->compose().draft_data().to, "");
    EXPECT_EQ(app->compose().draft_data().subject, "Fwd: Plans");

    app->state().request(request::ComposeNew{});
    app->drain_requests(doc_);
    EXPECT_TRUE(app->compose().is_open());
    const DraftData fresh = app->compose().draft_data();
    EXPECT_TRUE(fresh.to.isEmpty() && fresh.cc.isEmpty() && fresh.bcc.isEmpty());
    EXPECT_TRUE(fresh.subject.isEmpty() && fresh.body.isEmpty() && fresh.attachments.empty());
}

// A reply names the message it answers from the moment it opens, through a
// saved draft opened again from Drafts, to the message sent; a forward carries
// the thread but answers nobody.
TEST_F(SendFlowTest, RepliesAndForwardsThreadThroughDraftsAndSending) {
    auto app = make_app();
    settle(*app);
    MailMessage original = received_message();
    original.references = {"root@example.com"};
    app->state().mailbox.insert(original);
    // The thread of an answer is the original's own references followed by its Message-ID, here
    // root and then orig. The ids are kept without the angle brackets that the original's
    // message_id has.
    const QStringList thread{"root@example.com", "orig@example.com"};

    // Both are wrapped in MailRequest because the braced list needs one type, and Reply and
    // ReplyAll are two.
    for (const MailRequest& request :
         {MailRequest(request::Reply{original.id}), MailRequest(request::ReplyAll{original.id})}) {
        app->state().request(request);
        app->drain_requests(doc_);
        const DraftData reply = app->compose().draft_data();
        EXPECT_EQ(reply.in_reply_to, "orig@example.com");
        EXPECT_EQ(reply.references, thread);
    }
    app->state().request(request::Forward{original.id});
    app->drain_requests(doc_);
    EXPECT_FALSE(app->compose().draft_data().in_reply_to);
    EXPECT_EQ(app->compose().draft_data().references, thread);

    app->state().request(request::Reply{original.id});
    app->drain_requests(doc_);
    app->save_draft(doc_);
    const auto id = app->draft_message_id();
    ASSERT_TRUE(id);
    app->state().request(request::EditDraft{*id});
    app->drain_requests(doc_);
    ASSERT_TRUE(app->compose().is_open());
    EXPECT_EQ(app->compose().draft_data().in_reply_to, "orig@example.com");
    EXPECT_EQ(app->compose().draft_data().references, thread);
    // Opens the stored draft by the second way, the one that does not go through the Drafts entry;
    // the thread must survive both.
    app->reveal_draft(doc_);
    EXPECT_EQ(app->compose().draft_data().in_reply_to, "orig@example.com");
    EXPECT_EQ(app->compose().draft_data().references, thread);

    app->send_message();
    settle(*app);
    // Read back from the bytes sent, so this checks the headers on the wire and not merely the
    // fields of the draft.
    const auto sent = decode_message(backend_->last_message, 0, FolderRole::Sent);
    ASSERT_TRUE(sent) << backend_->last_message.toStdString();
    EXPECT_EQ(sent->in_reply_to, "orig@example.com");
    EXPECT_EQ(sent->references, thread);
}

// The engine marks the forwarded message $Forwarded once the forward is sent:
// it can only if the forward names that message all the way, through a saved
// draft opened again, to the send; a reply names none.
TEST_F(SendFlowTest, AForwardNamesTheMessageItForwardsUpToTheSend) {
    auto app = make_app();
    settle(*app);
    MailMessage original = received_message();
    app->state().mailbox.insert(original);

    app->state().request(request::Reply{original.id});
    app->drain_requests(doc_);
    EXPECT_FALSE(app->compose().draft_data().forwards);
    app->state().request(request::Forward{original.id});
    app->drain_requests(doc_);
    EXPECT_EQ(app->compose().draft_data().forwards, "orig@example.com");
    // Saved while it still has no recipient, which comes in below, just before the send.
    app->save_draft(doc_);
    const auto id = app->draft_message_id();
    ASSERT_TRUE(id);
    app->state().request(request::EditDraft{*id});
    app->drain_requests(doc_);
    app->reveal_draft(doc_);
    EXPECT_EQ(app->compose().draft_data().forwards, "orig@example.com");

    // A forward opens with an empty To, and a send without a valid recipient is refused, so one is
    // added while the other fields, forwards among them, are carried over.
    DraftData addressed = app->compose().draft_data();
    addressed.to = "carol@example.org";
    app->compose().load_draft_data(addressed);
    app->send_message();
    settle(*app);
    // Declared after the app and so released before the app is destroyed, which keeps the engine's
    // thread from waiting on it while the app shuts down.
    std::lock_guard lock(backend_->mutex);
    ASSERT_TRUE(backend_->last_outgoing);
    EXPECT_EQ(backend_->last_outgoing->forwards, "orig@example.com");
    EXPECT_FALSE(backend_->last_outgoing->in_reply_to);
}

// The whole way, with the real live backend and the SMTP peer.
TEST_F(SendFlowTest, ComposeSendDeliversThroughTheSmtpPeer) {
    // The peer is started outside this program and announces itself through the environment;
    // without it the test is skipped, not failed.
    if (qEnvironmentVariable("MAIL_TEST_SMTP_STARTTLS_PORT").isEmpty()) {
        GTEST_SKIP() << "no SMTP peer (run ./test.sh)";
    }
    LiveBackendOptions options;
    // The peer's certificate is checked against the CA file given with it, so the TLS path runs
    // with verification as it would for a real server.
    auto trusted = host::net::load_tls_settings({qEnvironmentVariable("MAIL_TEST_SMTP_CA_FILE")});
    ASSERT_TRUE(trusted.ok());
    options.tls = trusted.value();
    options.credentials = default_credential_environment();
    options.smtp_timeout_ms = 20000;
    StoredConfig config = account_config();
    config.email = "alice@example.org";
    config.username = "alice";
    config.password = qEnvironmentVariable("MAIL_TEST_SMTP_PASSWORD");
    config.smtp_host = "localhost";
    config.smtp_port = qEnvironmentVariable("MAIL_TEST_SMTP_STARTTLS_PORT").toUShort();
    config.imap_host = "";  // the first update's IMAP commands fail quickly
    auto app = make_app(std::make_unique<LiveBackend>(options), config);
    settle(*app);
    app->compose().prefill("bob@example.org", "From the window", "Hello over SMTP");
    app->send_message();
    // At 5 ms a try this waits at least 20 seconds, as long as the SMTP timeout set above, so that
    // a slow peer is not mistaken for an engine that hangs.
    settle(*app, 4000);
    ASSERT_TRUE(app->state().status_text);
    EXPECT_TRUE(app->state().status_text->startsWith("Delivered ("))
        << app->state().status_text->toStdString();
    EXPECT_EQ(in_folder(*app, FolderRole::Sent).size(), 1u);
}

// Drafts shows the stored draft as one entry; opening it from there or
// through the draft's resource opens the stored draft whole, not the entry,
// which has no Bcc or invitation and lists a blank subject as "(no subject)".
TEST_F(SendFlowTest, AReopenedDraftKeepsItsBccInvitationAndBlankSubjectUpToTheWire) {
    const QString ics =
        "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // Each way of opening runs against the same draft and the same checks. The second ignores the
    // entry, since the resource names the current draft by itself.
    const struct {
        const char* name;
        std::function<void(MailApp&, const MessageId& entry)> open;
    } paths[] = {
        {"its Drafts entry",
         [&](MailApp& app, const MessageId& entry) {
             ASSERT_TRUE(app.perform_semantic_action(doc_, "mail.folder:0:drafts",
                                                     {host::SemanticActionKind::Activate, {}}));
             ASSERT_TRUE(app.perform_semantic_action(doc_, "mail.message:" + message_key(entry),
                                                     {host::SemanticActionKind::Activate, {}}));
         }},
        {"the draft resource, from outside",
         [&](MailApp& app, const MessageId&) {
             EXPECT_EQ(app.invoke_resource_action(doc_, "reveal", "mail.draft:current", "open", {},
                                                  Origin::Outside),
                       InvocationOutcome::completed());
         }},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        ASSERT_TRUE(discard_draft(doc_));  // each case starts without a draft
        // A new app for each way, on the same document, so that no open panel or mailbox entry
        // carries over from the round before.
        auto app = make_app();
        settle(*app);
        DraftData draft;
        draft.to = "bob@example.com";
        draft.bcc = "hidden@example.com";
        draft.body = "See you there";
        draft.calendar_ics = ics;
        app->compose().load_draft_data(draft);
        app->save_draft(doc_);
        update(*app);
        // Read after an update, so that the draft's entry is already in the list when the first
        // way activates it.
        const auto entry = app->draft_message_id();
        ASSERT_TRUE(entry);

        path.open(*app, *entry);
        ASSERT_TRUE(app->compose().is_open());
        const DraftData opened = app->compose().draft_data();
        EXPECT_EQ(opened.bcc, "hidden@example.com");
        EXPECT_EQ(opened.subject, "");
        EXPECT_EQ(opened.calendar_ics, ics);
        update(*app);
        // Opening the draft must not take its entry out of Drafts, add another or give it a new
        // id.
        ASSERT_EQ(in_folder(*app, FolderRole::Drafts).size(), 1u);
        EXPECT_EQ(in_folder(*app, FolderRole::Drafts)[0]->id, *entry);

        app->send_message();
        settle(*app);
        // last_message takes the mutex itself, so it is called before the lock further down; the
        // other order would block this thread on its own lock.
        const QJsonObject wire = read_by_python(last_message());
        EXPECT_EQ(wire["subject"].toString(), "");
        // Together with the recipients below this is the rule for Bcc: the address is in the
        // envelope, so the copy is delivered, but no header tells the other readers.
        EXPECT_FALSE(wire["has_bcc"].toBool());
        EXPECT_TRUE(wire["types"].toArray().contains(QString("text/calendar")));
        std::lock_guard lock(backend_->mutex);
        EXPECT_TRUE(backend_->last_recipients.contains("hidden@example.com"));
    }
}

// The stored draft is one entry in Drafts, under one id, however often the
// panel opens something else and closes again.
TEST_F(SendFlowTest, DraftsHoldOneEntryHoweverOftenThePanelOpensAndCloses) {
    auto app = make_app();
    settle(*app);
    const MailMessage original = received_message();
    app->state().mailbox.insert(original);
    DraftData draft;
    draft.to = "bob@example.com";
    draft.subject = "Only once";
    app->compose().load_draft_data(draft);
    app->save_draft(doc_);
    const auto entry = app->draft_message_id();
    ASSERT_TRUE(entry);
    // The stored draft is opened first and again after the replies and the forward, so the list
    // covers both opening the draft itself and opening something else while it is stored.
    const MailRequest openers[] = {request::EditDraft{*entry},    request::ComposeNew{},
                                   request::Reply{original.id},   request::ReplyAll{original.id},
                                   request::Forward{original.id}, request::EditDraft{*entry},
                                   request::ComposeNew{}};
    for (const MailRequest& opener : openers) {
        app->state().request(opener);
        app->drain_requests(doc_);
        EXPECT_TRUE(app->compose().is_open());
        app->compose().close();  // Escape
        // Two updates after each close: a second entry could appear in the first one or in the one
        // after it.
        update(*app);
        update(*app);
    }
    const auto drafts = in_folder(*app, FolderRole::Drafts);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]->id, *entry);
    EXPECT_EQ(drafts[0]->subject, "Only once");
    // Showing an unchanged draft again writes nothing to the document.
    const std::uint64_t clock = doc_.clock();
    for (int i = 0; i < 3; ++i)
        update(*app);
    EXPECT_EQ(doc_.clock(), clock);

    // Discarded from the draft's resource, the entry goes with it.
    const auto discarded =
        app->invoke_resource_action(doc_, "d", "mail.draft:current", "discard", {}, Origin::Window);
    EXPECT_EQ(discarded.kind, InvocationOutcome::Kind::Completed)
        << discarded.message.toStdString();
    // The document changes at once, while the window's list follows with the next update.
    update(*app);
    EXPECT_TRUE(in_folder(*app, FolderRole::Drafts).empty());
}

// Whatever replaces the panel from outside, what the person typed there stays
// reachable: in the panel, or as the stored draft. When Drafts already holds
// another draft, that one is not overwritten either.
TEST_F(SendFlowTest, TypedTextSurvivesEveryOutsideCallerThatWouldReplaceThePanel) {
    const QString ics =
        "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const MailMessage original = received_message();
    // Operations name a message by its key in the document, unlike the requests of the window,
    // which take its id.
    const QString key = message_key(original.id);
    const struct {
        const char* name;
        std::function<void(MailApp&)> call;
    } callers[] = {
        {"compose new",
         [&](MailApp& app) {
             (void)app.perform_operation(doc_, OperationClass::View, kMailOperationKind,
                                         op(operation::ComposeNew{}));
         }},
        {"reply",
         [&](MailApp& app) {
             (void)app.perform_operation(doc_, OperationClass::View, kMailOperationKind,
                                         op(operation::Reply{key}));
         }},
        {"forward",
         [&](MailApp& app) {
             (void)app.perform_operation(doc_, OperationClass::View, kMailOperationKind,
                                         op(operation::Forward{key}));
         }},
        {"reveal draft",
         [&](MailApp& app) {
             (void)app.perform_operation(doc_, OperationClass::View, kMailOperationKind,
                                         op(operation::RevealDraft{}));
         }},
        {"discard",
         [&](MailApp& app) {
             // Discarding is open to the person in the window but refused to an outside caller,
             // whose request would throw away typed text.
             EXPECT_FALSE(app.perform_semantic_action(doc_, "mail.compose:discard",
                                                      {host::SemanticActionKind::Activate, {}},
                                                      Origin::Outside));
         }},
        {"mailto",
         [&](MailApp& app) { (void)app.open_mailto(*parse_mailto("mailto:x@example.com")); }},
        {"invitation",
         [&](MailApp& app) {
             // Fails because the panel holds typed text. Most of the callers above have their
             // result ignored, since either answer is fine as long as the text survives; here the
             // refusal itself is part of what is checked.
             const auto outcome = app.invoke_operation(
                 "i", OperationClass::Effect, kMailOperationKind,
                 op(operation::PrepareCalendarInvitation{"ana@example.com", "Sync", "Join", ics}),
                 doc_);
             EXPECT_EQ(outcome.kind, InvocationOutcome::Kind::Failed);
         }},
    };
    // Seven callers with and without another stored draft make fourteen rounds. The second half is
    // the harder one, because the typed text cannot move to Drafts without overwriting what is
    // there.
    for (const bool other_draft : {false, true}) {
        for (const auto& caller : callers) {
            SCOPED_TRACE(std::string(caller.name) + (other_draft ? ", another draft stored" : ""));
            ASSERT_TRUE(discard_draft(doc_));  // each case starts without a draft
            // No engine is needed, as nothing in this test is sent.
            auto app = make_app(nullptr);
            update(*app);
            // Reply and Forward look up the original by its key, so it has to be in the mailbox
            // before they are called.
            app->state().mailbox.insert(original);
            DraftData saved;
            saved.subject = "Saved earlier";
            if (other_draft) {
                ASSERT_TRUE(store_draft(doc_, saved));
            }
            type_new_message(*app, "Typed by hand");
            caller.call(*app);
            update(*app);
            const bool in_panel =
                app->compose().is_open() && app->compose().draft_data().subject == "Typed by hand";
            const auto stored = load_draft(doc_);
            const bool stored_typed = stored && stored->subject == "Typed by hand";
            // With Drafts free, either place will do for the typed text. With another draft
            // stored, the stricter check below leaves one outcome: the text in the panel and
            // "Saved earlier" still stored.
            EXPECT_TRUE(in_panel || stored_typed);
            if (other_draft) {
                EXPECT_TRUE(in_panel && stored && stored->subject == "Saved earlier");
            }
        }
    }
}

// A delivery closes the panel only while it still holds the message sent.
TEST_F(SendFlowTest, ADeliveryClosesOnlyThePanelOfItsOwnMessage) {
    auto app = make_app();
    settle(*app);
    app->compose().prefill("bob@example.com", "First", "x");
    app->send_message();
    ASSERT_TRUE(app->pending_send());
    // Before the delivery arrives, the person starts and types another one.
    type_new_message(*app, "Second");
    // The first message's delivery arrives during these updates, while the panel already holds the
    // second.
    settle(*app);
    EXPECT_EQ(in_folder(*app, FolderRole::Sent).size(), 1u);
    ASSERT_TRUE(app->compose().is_open());
    EXPECT_EQ(app->compose().draft_data().subject, "Second");
    // The first was handed to the send, so it was not kept as a draft.
    EXPECT_TRUE(in_folder(*app, FolderRole::Drafts).empty());
}

// A send that fails after its panel was closed or moved on is not lost: it
// becomes the stored draft, or, when Drafts holds another draft, opens again
// in the panel once that is free.
TEST_F(SendFlowTest, AFailedSendWhosePanelMovedOnStaysReachable) {
    backend_->fail_with = "connection refused";
    // Where the unsent message ends up depends on which place is free. With Drafts empty it is
    // stored there, whether or not the panel is in use. With "Saved earlier" in Drafts it returns
    // to the panel, which was closed. In each case Drafts ends with exactly one entry.
    const struct {
        const char* name;
        bool other_draft;
        bool type_another;
        const char* in_drafts;  // the stored draft's subject afterwards
        const char* in_panel;   // the open panel's subject afterwards; none when closed
    } cases[] = {
        {"closed", false, false, "Unsent", nullptr},
        {"closed, another draft stored", true, false, "Saved earlier", "Unsent"},
        {"another message typed", false, true, "Unsent", "Typed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(discard_draft(doc_));  // each case starts without a draft
        auto app = make_app();
        settle(*app);
        DraftData saved;
        saved.subject = "Saved earlier";
        if (c.other_draft) {
            ASSERT_TRUE(store_draft(doc_, saved));
        }
        app->compose().prefill("bob@example.com", "Unsent", "x");
        app->send_message();
        ASSERT_TRUE(app->pending_send());
        // Closed before any update, so the failure is sure to find that its panel is gone.
        app->compose().close();
        if (c.type_another) type_new_message(*app, "Typed");
        settle(*app);
        // settle stops with the update that cleared the request; this further one lets the list
        // and the panel follow what that failure changed.
        update(*app);
        ASSERT_TRUE(app->state().status_text);
        // Two texts are possible: the reason for the failure, or the notice that the message is
        // open again in the panel.
        EXPECT_TRUE(app->state().status_text->contains("connection refused") ||
                    app->state().status_text->contains("open again"))
            << app->state().status_text->toStdString();
        const auto stored = load_draft(doc_);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->subject, c.in_drafts);
        const auto drafts = in_folder(*app, FolderRole::Drafts);
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_EQ(drafts[0]->subject, c.in_drafts);
        // A null in_panel stands for a closed panel, so these rounds also check that nothing was
        // reopened when the message went to Drafts.
        if (c.in_panel) {
            ASSERT_TRUE(app->compose().is_open());
            EXPECT_EQ(app->compose().draft_data().subject, c.in_panel);
        } else {
            EXPECT_FALSE(app->compose().is_open());
        }
    }
}

// The message, attachments included, is built on the engine's thread; the
// window only checks the addresses before it queues the send.
TEST_F(SendFlowTest, AttachmentBytesAreReadOnTheEngineThreadOnly) {
    const QString content_id = QString(kContentIdPrefix) + QString(64, 'a');
    // Placed in the table under the id that the draft's attachment names. The text is 14 bytes
    // long, the size given for the attachment below.
    backend_->attachments[content_id] = "attached bytes";
    auto app = make_app();
    settle(*app);
    DraftData draft;
    draft.to = "bob@example.com";
    draft.subject = "With a file";
    draft.attachments = {{content_id, "notes.txt", "text/plain", 14}};
    app->compose().load_draft_data(draft);
    app->send_message();
    settle(*app);
    ASSERT_TRUE(app->state().status_text);
    EXPECT_TRUE(app->state().status_text->startsWith("Delivered ("));
    std::lock_guard lock(backend_->mutex);
    // Exactly one read: the engine's build took the bytes once, and no look at the recipients
    // beforehand touched them.
    ASSERT_EQ(backend_->attachment_reads.size(), 1u);
    // The test's own thread plays the window here, as it calls send_message and the updates, so a
    // read on another thread is one that did not hold up the window.
    EXPECT_NE(backend_->attachment_reads[0], QThread::currentThread());
}
