// A new user's whole reply, through the window: an account added on the setup
// sheet, a message opened, a reply typed in the compose panel and sent to the
// SMTP peer. Another client then finds the reply in the server's Sent mailbox,
// read with Python's strict email policy, threaded to the original by
// In-Reply-To and References, and the original marked \Answered. Skips without
// the peers.
#include "live_window.h"

#include "../support/keyring.h"
#include "host/ui/widgets/empty_state.h"

using namespace mail;
using namespace mail::testing;

namespace {

void click(MailApp& app, QPointF point) {
    host::PointerEvent down;
    down.kind = host::PointerEvent::Kind::Down;
    down.position = point;
    down.button = Qt::LeftButton;
    app.handle_event(down);
    host::PointerEvent up = down;
    up.kind = host::PointerEvent::Kind::Up;
    app.handle_event(up);
}

// The Sent mailbox's message that answers `original`, as another client reads it.
std::optional<QJsonObject> reply_in_sent(const QString& port, const QString& original) {
    for (const QJsonValue& m : imap_peer_json(port, "reply1", {"messages", "Sent"}))
        if (m["in_reply_to"].toString() == original) return m.toObject();
    return std::nullopt;
}

}  // namespace

TEST(ReplyEndToEnd, AReplySentFromANewAccountIsFiledInSentThreadedToTheOriginalItAnswers) {
    const QString port = env("MAIL_TEST_IMAP_PORT");
    if (port.isEmpty() || env("MAIL_TEST_SMTP_STARTTLS_PORT").isEmpty())
        GTEST_SKIP() << "no Dovecot or SMTP peer (run ./test.sh)";
    REQUIRE_TEST_KEYRING();
    // The message replied to is itself a reply, so References has a chain to extend.
    imap_peer(port, "reply1",
              {"append", "INBOX", "Re: Lunch", "<lunch-2@example.org>", "<lunch-1@example.org>",
               "<lunch-0@example.org> <lunch-1@example.org>"});
    LiveWindow window({}, {env("MAIL_TEST_CA_FILE"), env("MAIL_TEST_SMTP_CA_FILE")});
    MailApp& app = window.app();
    SetupProbes probes = SetupProbes::real();
    // No network for the lookup here; the address's servers are typed in.
    probes.discover = [](const QString&, const std::atomic<bool>&) {
        return std::optional<DiscoveredSettings>();
    };
    app.set_setup_probes(probes);
    window.update();

    // The welcome screen's "Add account", and the sheet filled in.
    auto children = app.children();
    ASSERT_EQ(children.size(), 1u);
    auto* welcome = dynamic_cast<host::EmptyState*>(children.front());
    ASSERT_TRUE(welcome && welcome->button_rect());
    click(app, welcome->button_rect()->center());
    ASSERT_TRUE(app.setup_open());
    ASSERT_TRUE(window.act("mail.setup:field:0", "Reply One"));
    ASSERT_TRUE(window.act("mail.setup:field:1", "reply1@example.org"));
    ASSERT_TRUE(window.idle_until([&] { return !app.setup_busy(); }, 30));
    const QStringList fields = {"reply1",    env("MAIL_TEST_IMAP_PASSWORD"),     "localhost", port,
                                "localhost", env("MAIL_TEST_SMTP_STARTTLS_PORT")};
    for (int i = 0; i < fields.size(); ++i)
        ASSERT_TRUE(window.act(QString("mail.setup:field:%1").arg(i + 2), fields[i]));
    ASSERT_TRUE(window.act("mail.setup:save"));
    ASSERT_TRUE(window.idle_until([&] { return !app.setup_busy(); }, 90));
    ASSERT_FALSE(app.setup_open()) << app.setup_view().status().value_or("").toStdString();

    // The inbox arrives; the reply among it is opened and its body fetched.
    ASSERT_TRUE(window.idle_until(
        [&] { return window.find("Re: Lunch") && app.pending_requests().empty(); }, 120))
        << window.state().status_text.value_or("").toStdString();
    const MessageId original = window.find("Re: Lunch")->id;
    const QString key = message_key(original);
    ASSERT_TRUE(window.act("mail.message:" + key));
    ASSERT_TRUE(window.idle_until(
        [&] {
            const MailMessage* m = window.state().mailbox.find(original);
            return m && m->body_loaded && app.pending_requests().empty();
        },
        120));

    // Reply, type above the quote, send.
    ASSERT_TRUE(window.act("mail.reader:" + key + ":reply"));
    window.update();
    ASSERT_TRUE(app.compose().is_open());
    for (QChar c : QString("Thanks, see you there."))
        app.handle_event(host::KeyEvent{
            true,
            c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : int(c.unicode()),
            QString(c),
            {}});
    window.update();
    const DraftData draft = app.compose().draft_data();
    EXPECT_TRUE(draft.body.startsWith("Thanks, see you there.")) << draft.body.toStdString();
    ASSERT_TRUE(window.act("mail.compose:send"));
    ASSERT_TRUE(window.idle_until(
        [&] {
            return window.state().status_text.value_or("").startsWith("Delivered (") &&
                   app.pending_requests().empty();
        },
        120))
        << window.state().status_text.value_or("").toStdString();

    // The server's Sent mailbox holds the reply, threaded to the original.
    std::optional<QJsonObject> reply;
    for (int i = 0; i < 60 && !reply; ++i) {
        reply = reply_in_sent(port, "<lunch-2@example.org>");
        if (!reply) window.idle_until([] { return false; }, 1);
    }
    ASSERT_TRUE(reply) << "no reply in Sent: "
                       << imap_peer(port, "reply1", {"messages", "Sent"}).toStdString();
    EXPECT_EQ((*reply)["subject"].toString(), "Re: Lunch");
    // The original's References, then its own Message-ID.
    EXPECT_EQ(
        (*reply)["references"].toArray(),
        QJsonArray({"<lunch-0@example.org>", "<lunch-1@example.org>", "<lunch-2@example.org>"}));
    EXPECT_TRUE((*reply)["from"].toString().contains("reply1@example.org"));
    EXPECT_TRUE((*reply)["flags"].toArray().contains("\\Seen"));
    const QString message_id = (*reply)["message_id"].toString();
    EXPECT_TRUE(message_id.startsWith('<') && message_id.endsWith('>')) << message_id.toStdString();

    // And the original is marked answered where it is.
    const QString where = imap_peer(port, "reply1", {"where", "<lunch-2@example.org>"});
    EXPECT_TRUE(where.startsWith("INBOX ")) << where.toStdString();
    EXPECT_TRUE(where.contains("\\Answered")) << where.toStdString();

    // The window's Sent lists the reply as the server files it.
    ASSERT_TRUE(window.act("mail.folder:0:sent"));
    ASSERT_TRUE(window.settle());
    EXPECT_EQ(window.rows(), QStringList{"Re: Lunch"});
    const MailMessage* listed = nullptr;  // the original has the same subject
    for (const MailMessage& m : window.state().mailbox.messages)
        if (m.folder == FolderRole::Sent) listed = &m;
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->mailbox, "Sent");
    EXPECT_EQ(listed->message_id, message_id.mid(1, message_id.size() - 2));
}
