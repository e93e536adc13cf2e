// Writing mail from the window: compose, reply, forward, drafts and sending,
// against a backend that builds the message as the live one does, and against
// the SMTP peer.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <mutex>

#include "app/compose/compose_text.h"
#include "app/mail_app.h"
#include "engine/decode/decode.h"
#include "engine/live/live_backend.h"
#include "engine/outgoing/outgoing.h"
#include "host/core/document/crdt.h"
#include "store/doc.h"
#include "views/draw.h"

using namespace mail;

namespace {

// Builds each SendMessage exactly as sending would and reports the result,
// or fails every send with a set text.
class BuildingBackend : public MailBackend {
  public:
    struct Shared {
        std::mutex mutex;
        int sends = 0;
        QString fail_with;
        QByteArray last_message;
    };
    explicit BuildingBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void handle(EngineCommand command, const EventSender& events) override {
        const auto* send = std::get_if<EngineCommand::SendMessage>(&command.payload);
        if (!send) return;
        std::lock_guard lock(shared_->mutex);
        ++shared_->sends;
        if (!shared_->fail_with.isEmpty()) {
            events.send(
                {EngineEvent::Failed{command.kind(), command.request, "smtp", shared_->fail_with}});
            return;
        }
        auto built = build_outgoing(sender_of(*command.settings), send->outgoing, {});
        ASSERT_TRUE(built.ok());
        shared_->last_message = built.value().bytes;
        events.send({EngineEvent::Delivered{std::uint64_t(built.value().bytes.size()),
                                            command.request, built.value().envelope.left_out}});
    }

  private:
    std::shared_ptr<Shared> shared_;
};

MailMessage received_message() {
    MailMessage m;
    m.message_id = "<orig@example.com>";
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

class SendFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        backend_ = std::make_shared<BuildingBackend::Shared>();
    }

    std::unique_ptr<MailApp> make_app(std::unique_ptr<MailBackend> backend,
                                      StoredConfig config = account_config()) {
        auto state = std::make_shared<MailState>(
            std::vector<AccountRecord>{new_account_record("account-1", config)}, 0,
            host::ImageStore());
        std::optional<EngineHandle> worker;
        if (backend) worker.emplace(spawn_worker(std::move(backend)));
        auto app = std::make_unique<MailApp>(state, std::move(worker),
                                             StateLocation::in_directory(config_.path()));
        return app;
    }
    std::unique_ptr<MailApp> make_app() {
        return make_app(std::make_unique<BuildingBackend>(backend_));
    }

    static StoredConfig account_config() {
        StoredConfig config;
        config.email = "me@example.com";
        config.display_name = "Me Myself";
        config.imap_host = "imap.example.com";
        config.smtp_host = "smtp.example.com";
        return config;
    }

    void update(MailApp& app) {
        host::UpdateContext context{&doc_, host::Clock::now(), {}};
        app.sync(context);
    }

    // Updates until nothing is pending (bounded), as the host does while asked to.
    void settle(MailApp& app, int tries = 500) {
        for (int i = 0; i < tries; ++i) {
            update(app);
            if (app.pending_requests().empty()) return;
            QThread::msleep(5);
        }
        FAIL() << "engine did not finish";
    }

    std::vector<const MailMessage*> in_folder(MailApp& app, FolderRole role) {
        std::vector<const MailMessage*> out;
        for (const MailMessage& m : app.state().mailbox.messages) {
            if (m.folder == role) out.push_back(&m);
        }
        return out;
    }

    QTemporaryDir config_;
    std::shared_ptr<BuildingBackend::Shared> backend_;
    host::crdt::Document doc_;
};

}  // namespace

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
    settle(*app);
    app->compose().prefill("Bob <bob@example.com>", "Hello", "Hi Bob");
    app->send_message();
    EXPECT_EQ(app->state().status_text, QString("Sending…"));
    ASSERT_TRUE(app->pending_send());
    settle(*app);
    EXPECT_FALSE(app->pending_send());
    EXPECT_FALSE(app->compose().is_open());
    const auto sent = in_folder(*app, FolderRole::Sent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->subject, "Hello");
    EXPECT_EQ(sent[0]->from, MailAddress::make("Me Myself", "me@example.com"));
    EXPECT_TRUE(sent[0]->read);
    EXPECT_TRUE(is_present(doc_, message_key(sent[0]->id)));
    ASSERT_TRUE(app->state().status_text);
    EXPECT_TRUE(QRegularExpression("^Delivered \\(\\d+ bytes\\)$")
                    .match(*app->state().status_text)
                    .hasMatch())
        << app->state().status_text->toStdString();
}

TEST_F(SendFlowTest, InvalidRecipientIsNamedInsteadOfSilentlyDropped) {
    auto app = make_app();
    settle(*app);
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
    app->send_message();
    EXPECT_EQ(app->state().status_text, QString("Message is still sending…"));
    settle(*app);
    EXPECT_EQ(backend_->sends, 1);
    EXPECT_EQ(in_folder(*app, FolderRole::Sent).size(), 1u);
}

TEST_F(SendFlowTest, FailedSendKeepsTheComposeContent) {
    backend_->fail_with = "connection refused — check the host and port";
    auto app = make_app();
    settle(*app);
    app->compose().prefill("bob@example.com", "retry me", "x");
    app->send_message();
    settle(*app);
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
    for (int i = 0; i < 3; ++i)
        update(*app);
    auto drafts = in_folder(*app, FolderRole::Drafts);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]->id, *id);
    EXPECT_EQ(drafts[0]->subject, "(no subject)");

    // Editing the draft and sending it removes its Drafts entry on delivery.
    app->state().request(request::EditDraft{*id});
    app->drain_requests(doc_);
    ASSERT_TRUE(app->compose().is_open());
    EXPECT_EQ(app->compose().draft_data().body, "only a body");
    DraftData ready = app->compose().draft_data();
    ready.to = "bob@example.com";
    app->compose().load_draft_data(ready);
    app->send_message();
    ASSERT_TRUE(app->pending_send());
    EXPECT_EQ(app->pending_send()->draft_message, *id);
    settle(*app);
    EXPECT_FALSE(app->state().mailbox.contains(*id));
    EXPECT_EQ(in_folder(*app, FolderRole::Sent).size(), 1u);
}

TEST_F(SendFlowTest, ReplyReplyAllAndForwardOpenTheComposeViewFilledIn) {
    auto app = make_app();
    settle(*app);
    const MailMessage original = received_message();
    app->state().mailbox.insert(original);

    app->state().request(request::ReplyAll{original.id});
    app->drain_requests(doc_);
    DraftData reply = app->compose().draft_data();
    EXPECT_EQ(reply.to, "Ann <ann@example.com>");
    EXPECT_EQ(reply.cc, "Bo <bo@example.com>, cy@example.com");
    EXPECT_EQ(reply.subject, "Re: Plans");
    EXPECT_TRUE(reply.body.startsWith("\n\nOn "));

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
    const QStringList thread{"root@example.com", "orig@example.com"};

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
    app->reveal_draft(doc_);
    EXPECT_EQ(app->compose().draft_data().in_reply_to, "orig@example.com");
    EXPECT_EQ(app->compose().draft_data().references, thread);

    app->send_message();
    settle(*app);
    const auto sent = decode_message(backend_->last_message, 0, FolderRole::Sent);
    ASSERT_TRUE(sent) << backend_->last_message.toStdString();
    EXPECT_EQ(sent->in_reply_to, "orig@example.com");
    EXPECT_EQ(sent->references, thread);
}

// The whole way, with the real live backend and the SMTP peer.
TEST_F(SendFlowTest, ComposeSendDeliversThroughTheSmtpPeer) {
    if (qEnvironmentVariable("MAIL_TEST_SMTP_STARTTLS_PORT").isEmpty()) {
        GTEST_SKIP() << "no SMTP peer (run ./test.sh)";
    }
    LiveBackendOptions options;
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
    settle(*app, 4000);
    ASSERT_TRUE(app->state().status_text);
    EXPECT_TRUE(app->state().status_text->startsWith("Delivered ("))
        << app->state().status_text->toStdString();
    EXPECT_EQ(in_folder(*app, FolderRole::Sent).size(), 1u);
}

TEST_F(SendFlowTest, RevealDraftOpensTheStoredDraftAndForgetsItsEntry) {
    auto app = make_app();
    settle(*app);
    DraftData stored;
    stored.to = "bob@example.com";
    stored.subject = "kept";
    stored.body = "draft body";
    ASSERT_TRUE(store_draft(doc_, stored).ok());
    update(*app);
    ASSERT_TRUE(app->draft_message_id());
    EXPECT_EQ(app->state().mailbox.find(*app->draft_message_id())->subject, "kept");
    app->reveal_draft(doc_);
    EXPECT_TRUE(app->compose().is_open());
    EXPECT_EQ(app->compose().draft_data().body, "draft body");
    EXPECT_FALSE(app->draft_message_id());
}
