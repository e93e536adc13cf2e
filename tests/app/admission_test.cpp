// Operation admission, semantic actions and the permanent-deletion
// confirmation of the window, against a scripted engine.
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <mutex>

#include "actions/vocabulary.h"
#include "app/mail_app.h"
#include "host/core/document/crdt.h"
#include "store/doc.h"
#include "window_fixture.h"

using namespace mail;
using host::SemanticAction;
using host::SemanticActionKind;
using Outcome = host::actions::InvocationOutcome;

namespace {

using mail::testing::RecordingBackend;

// Builds a message whose id depends on n alone, because the id is computed from the Message-ID and
// not from folder or read. A test can therefore call message(2) just to learn the key of a message
// that was never added.
MailMessage message(int n, FolderRole folder = FolderRole::Inbox, bool read = false) {
    MailMessage m;
    m.message_id = QString("<a%1@example.com>").arg(n);
    m.id = stable_message_id(m.message_id);
    m.from = MailAddress::make("Ann", "ann@example.com");
    m.subject = QString("Message %1").arg(n);
    m.date = 1000 + n;
    m.read = read;
    m.folder = folder;
    return m;
}

const SemanticAction kActivate{SemanticActionKind::Activate, {}};

// Fixture that drives a MailApp by hand, without an event loop. The document, the recording
// backend and the directory belong to the fixture, while each test makes its own app, so a test
// can inspect what the app wrote or sent from outside it. Every TEST_F gets a fresh fixture and
// therefore an empty document.
class AdmissionTest : public ::testing::Test {
  protected:
    // Must run before an app is built, so that anything looked up under the configuration
    // directory lands in the temporary one and not in the home of whoever runs the tests.
    void SetUp() override { qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8()); }

    // Makes an app with one account. Without a worker no engine is attached, and a test checks for
    // engine work by looking at the requests held in the state; with one, the commands that reach
    // the backend are recorded.
    std::unique_ptr<MailApp> make_app(bool with_worker) {
        StoredConfig config;
        config.email = "me@example.com";
        config.imap_host = "imap.example.com";
        auto state = std::make_shared<MailState>(
            std::vector<AccountRecord>{new_account_record("account-1", config)}, 0,
            host::ImageStore());
        std::optional<EngineHandle> worker;
        // The backend itself moves into the worker, but it is built around backend_, which the
        // fixture keeps. That shared part is how a test reads the commands and switches the
        // backend to silent later.
        if (with_worker) worker.emplace(spawn_worker(std::make_unique<RecordingBackend>(backend_)));
        auto app = std::make_unique<MailApp>(state, std::move(worker),
                                             StateLocation::in_directory(dir_.path()));
        app->apply_layout({0, 0, 1280, 800});
        return app;
    }

    // Puts the message into both places the app works from: the document, which later answers
    // read_of and is_hidden, and the mailbox in memory. Tests that need the two to disagree change
    // one of them after this call.
    void add(MailApp& app, const MailMessage& m) {
        (void)record_server_state(doc_, m);
        app.state().mailbox.insert(m);
    }

    // Runs a single sync pass at the current time. Nothing else calls sync in these tests, so
    // worker results are only taken in when a test calls this or settle.
    void update(MailApp& app) {
        host::UpdateContext context{&doc_, host::Clock::now(), {}};
        app.sync(context);
    }

    // Runs passes until no request is pending, at most 500 with 2 ms between them, so it gives up
    // after roughly a second or a little more. Giving up is not reported here; the expectations
    // that follow have to notice it.
    void settle(MailApp& app) {
        for (int i = 0; i < 500 && !app.pending_requests().empty(); ++i) {
            update(app);
            QThread::msleep(2);
        }
        // One more pass after the queue is empty. It is also the only pass when nothing was
        // pending on entry.
        update(app);
    }

    // Returns a copy taken under the mutex, since the backend appends to the list while it runs in
    // the worker. The caller can then compare sizes without holding the lock.
    std::vector<CommandKind> received() {
        std::lock_guard lock(backend_->mutex);
        return backend_->received;
    }

    // Counts only the requests of the Engine alternative; other kinds in the same list are
    // skipped. Zero after a refused change means nothing was queued for the server.
    std::size_t engine_requests(const MailApp& app) const {
        std::size_t n = 0;
        for (const MailRequest& r : app.state().requests)
            n += std::holds_alternative<request::Engine>(r);
        return n;
    }

    // Gives only the encoded payload. The kind is passed separately by each test, which lets one
    // of them pair a valid payload with the wrong kind.
    static std::string op(const MailOperation& operation) {
        return encode_mail_operation(operation).payload;
    }

    QTemporaryDir dir_;
    // Held jointly with the backend inside the worker, so it stays valid for the fixture even
    // after the app and its worker are gone.
    std::shared_ptr<RecordingBackend::Shared> backend_ =
        std::make_shared<RecordingBackend::Shared>();
    host::crdt::Document doc_;
};

}  // namespace

// Only one effect operation may be admitted at a time, and it occupies that place until its
// outcome is collected, not merely until the engine has finished.
TEST_F(AdmissionTest, ASecondOperationWhileARefreshRunsFailsAndSendsNothing) {
    auto app = make_app(true);
    update(*app);
    settle(*app);  // the initial connect and fetch
    // The initial connect and fetch are already in the list, so the refresh is measured as a
    // difference from this count.
    const std::size_t before = received().size();
    const std::string refresh = op(operation::RefreshCurrentFolder{});

    EXPECT_EQ(app->admit_operation("one", OperationClass::Effect, kMailOperationKind, refresh),
              Outcome::pending());
    EXPECT_EQ(app->admit_operation("two", OperationClass::Effect, kMailOperationKind, refresh),
              Outcome::failed(kOperationRunning));
    // Views are not admitted on the effect path; other kinds are declined.
    EXPECT_EQ(app->admit_operation("three", OperationClass::View, kMailOperationKind, refresh),
              Outcome::declined());
    // Both this and the View above are declined instead of failing with kOperationRunning,
    // although "one" is still running. Class and kind are thus judged before the check for a
    // running operation.
    EXPECT_EQ(app->admit_operation("four", OperationClass::Effect, kMailActionKind, refresh),
              Outcome::declined());

    settle(*app);
    // Exactly one command more: "one" was sent, while the refused and declined calls left no trace
    // at the backend.
    EXPECT_EQ(received().size(), before + 1);
    // The finished refresh is collected once; until then it still holds admission.
    EXPECT_EQ(app->admit_operation("five", OperationClass::Effect, kMailOperationKind, refresh),
              Outcome::failed(kOperationRunning));
    // Taking the outcome removes it, so the same id answers nullopt the second time, just like an
    // id that was never admitted. This is also the step that lets "six" in below.
    EXPECT_EQ(app->take_invocation_outcome("one", false), Outcome::completed({"mail.mailbox"}));
    EXPECT_EQ(app->take_invocation_outcome("one", false), std::nullopt);
    EXPECT_EQ(app->take_invocation_outcome("unknown", true), std::nullopt);
    EXPECT_EQ(app->admit_operation("six", OperationClass::Effect, kMailOperationKind, refresh),
              Outcome::pending());
}

// A refresh whose backend never delivers a result must still end with an outcome. Otherwise the
// place it holds would stay taken and every later refresh would fail as already running.
TEST_F(AdmissionTest, ARefreshThatEndsWithoutAResultStillFreesAdmission) {
    auto app = make_app(true);
    update(*app);
    settle(*app);
    {
        // Switched only after the initial connect has settled, so that start-up behaves normally
        // and just the refresh goes unanswered. The lock is needed because the worker is already
        // running.
        std::lock_guard lock(backend_->mutex);
        backend_->silent = true;
    }
    const std::string refresh = op(operation::RefreshCurrentFolder{});
    ASSERT_EQ(app->admit_operation("one", OperationClass::Effect, kMailOperationKind, refresh),
              Outcome::pending());
    settle(*app);
    const auto outcome = app->take_invocation_outcome("one", false);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->code, "mail.refresh_failed");
    EXPECT_EQ(app->admit_operation("two", OperationClass::Effect, kMailOperationKind, refresh),
              Outcome::pending());
}

TEST_F(AdmissionTest, StaleAndMalformedTargetsChangeNothing) {
    auto app = make_app(false);
    const MailMessage kept = message(1);
    add(*app, kept);
    update(*app);
    // A well-formed key that belongs to no loaded message, in contrast to the malformed targets
    // further down.
    const QString gone = message_key(message(2).id);
    const QString key = message_key(kept.id);
    // Taken after the message is added and the first pass has run, so any later difference comes
    // from the targets under test.
    const auto revision = app->state().mailbox.revision;

    // Each target misses in its own way: a message that is not loaded, a key in the wrong case,
    // account 1 when only index 0 exists, an unknown folder role, a bulk verb outside bulk mode, a
    // confirmation nobody opened, an overlong id and a string without any prefix. All must return
    // false rather than fall back to something near.
    for (const QString& target : QStringList{
             "mail.message:" + gone, "mail.message:" + key.toUpper(),
             "mail.reader:" + key + ":star", "mail.context:" + key + ":0", "mail.account:1",
             "mail.account:", "mail.folder:0:nowhere", "mail.folder:9:inbox", "mail.bulk:archive",
             "mail.bulk-purge:confirm", "mail.compose:send", "mail.setup:save",
             QString("mail.message:") + QString(600, 'a'), QString("nonsense")})
        EXPECT_FALSE(app->perform_semantic_action(doc_, target, kActivate)) << target.toStdString();
    EXPECT_EQ(app->state().mailbox.revision, revision);

    const auto reveal = [&](const QString& id) {
        return app->invoke_operation("x", OperationClass::View, kMailOperationKind,
                                     op(operation::RevealMessage{id}), doc_);
    };
    // The two errors are kept apart: a valid key that is not loaded, and text that is no key at
    // all.
    EXPECT_EQ(reveal(gone), Outcome::failed(kMessageNotLoaded));
    EXPECT_EQ(reveal("not-an-id"), Outcome::failed(kInvalidMessageId));
    // One good id and one missing id in the same request. The whole request fails, and the check
    // below shows that the good message was not archived on the way.
    EXPECT_EQ(app->invoke_resource_action(doc_, "y", "mail.mailbox", "archive-messages",
                                          {{"ids", {key.toStdString(), gone.toStdString()}}},
                                          Origin::Outside),
              Outcome::failed(kMessageNotLoaded));
    EXPECT_EQ(app->state().mailbox.find(kept.id)->folder, FolderRole::Inbox);
}

// Inspecting a message sets the preview marker and leaves it unread, whereas opening marks it
// read. perform_operation accepts the first and refuses the second; opening goes through
// invoke_resource_action instead.
TEST_F(AdmissionTest, PreviewKeepsUnreadOpenMarksReadAndPerformRefusesOpen) {
    auto app = make_app(false);
    const MailMessage m = message(1);
    add(*app, m);
    const std::string key = message_key(m.id).toStdString();
    auto performed = app->perform_operation(doc_, OperationClass::View, kMailOperationKind,
                                            op(operation::InspectMessage{message_key(m.id)}));
    ASSERT_TRUE(performed);
    EXPECT_FALSE(app->state().mailbox.find(m.id)->read);
    EXPECT_EQ(app->state().preview_marker, m.id);

    auto refused = app->perform_operation(doc_, OperationClass::View, kMailOperationKind,
                                          op(operation::RevealMessage{message_key(m.id)}));
    EXPECT_FALSE(refused);
    EXPECT_FALSE(app->state().mailbox.find(m.id)->read);

    EXPECT_EQ(
        app->invoke_resource_action(doc_, "z", "mail.message:" + key, "open", {}, Origin::Outside),
        Outcome::completed());
    EXPECT_TRUE(app->state().mailbox.find(m.id)->read);
    // The read mark has to reach the document as well as the mailbox in memory, which the line
    // above checks.
    EXPECT_EQ(read_of(doc_, message_key(m.id)), true);
}

// A selection with one message outside Trash is refused as a whole, before any question is asked.
// The trashed message, which could have been purged alone, must stay visible in the document too.
TEST_F(AdmissionTest, PurgeOfAMessageOutsideTrashIsRefusedAndChangesNothing) {
    auto app = make_app(false);
    const MailMessage trashed = message(1, FolderRole::Trash);
    const MailMessage inbox = message(2);
    add(*app, trashed);
    add(*app, inbox);
    const host::actions::Json ids{
        {"ids", {message_key(trashed.id).toStdString(), message_key(inbox.id).toStdString()}}};
    EXPECT_EQ(app->invoke_resource_action(doc_, "p", "mail.mailbox", "purge-trashed-messages", ids,
                                          Origin::Outside),
              Outcome::failed("Permanent deletion requires an all-Trash selection"));
    EXPECT_FALSE(app->admission().purge_confirmation);
    EXPECT_EQ(app->state().mailbox.messages.size(), 2u);
    EXPECT_FALSE(is_hidden(doc_, message_key(trashed.id)));
}

TEST_F(AdmissionTest, OutsidePurgeWaitsForTheWindowsConfirmation) {
    auto app = make_app(false);
    const MailMessage a = message(1, FolderRole::Trash);
    const MailMessage b = message(2, FolderRole::Trash);
    add(*app, a);
    add(*app, b);
    const host::actions::Json ids{
        {"ids", {message_key(a.id).toStdString(), message_key(b.id).toStdString()}}};
    EXPECT_EQ(app->invoke_resource_action(doc_, "p1", "mail.mailbox", "purge-trashed-messages", ids,
                                          Origin::Outside),
              Outcome::pending());
    ASSERT_TRUE(app->admission().purge_confirmation);
    EXPECT_EQ(app->admission().purge_confirmation->count, 2u);
    // An outside caller cannot answer for the person at the window.
    EXPECT_FALSE(
        app->perform_semantic_action(doc_, "mail.bulk-purge:confirm", kActivate, Origin::Outside));
    // While the question is open the invocation has no outcome yet, and the refused outside
    // confirmation must not have produced one.
    EXPECT_EQ(app->take_invocation_outcome("p1", false), std::nullopt);
    EXPECT_EQ(app->state().mailbox.messages.size(), 2u);

    // The same target as above without an origin argument. The default origin counts as the
    // window, so this time the answer is accepted.
    EXPECT_TRUE(app->perform_semantic_action(doc_, "mail.bulk-purge:confirm", kActivate));
    EXPECT_TRUE(app->state().mailbox.messages.empty());
    EXPECT_TRUE(is_hidden(doc_, message_key(a.id)));
    EXPECT_EQ(app->state().status_text, QString("Permanently deleted 2 trashed messages"));
    // The outcome is stored when the person confirms and waits under the id of the original
    // request until the caller collects it.
    EXPECT_EQ(app->take_invocation_outcome("p1", false), Outcome::completed({"mail.mailbox"}));
}

TEST_F(AdmissionTest, CancellingThePurgeDeletesNothingAndReportsIt) {
    auto app = make_app(false);
    const MailMessage a = message(1, FolderRole::Trash);
    add(*app, a);
    const host::actions::Json ids{{"ids", {message_key(a.id).toStdString()}}};
    // Deleting a single message that is already in Trash takes the same route as the bulk purge:
    // it is pending until the window answers.
    ASSERT_EQ(
        app->invoke_resource_action(doc_, "p2", "mail.message:" + ids["ids"][0].get<std::string>(),
                                    "delete", {}, Origin::Outside),
        Outcome::pending());
    // An outside caller may cancel, though it may not confirm: cancelling cannot destroy anything.
    EXPECT_TRUE(
        app->perform_semantic_action(doc_, "mail.bulk-purge:cancel", kActivate, Origin::Outside));
    EXPECT_FALSE(app->admission().purge_confirmation);
    EXPECT_TRUE(app->state().mailbox.contains(a.id));
    EXPECT_EQ(app->take_invocation_outcome("p2", false)->code, "mail.purge_cancelled");
    // Collecting with cancel also closes a waiting confirmation.
    ASSERT_EQ(app->invoke_resource_action(doc_, "p3", "mail.mailbox", "purge-trashed-messages", ids,
                                          Origin::Outside),
              Outcome::pending());
    // With true as second argument the waiting request is ended at once and reported as failed,
    // where false would have returned nullopt and left the question open.
    EXPECT_EQ(app->take_invocation_outcome("p3", true)->kind, Outcome::Kind::Failed);
    EXPECT_FALSE(app->admission().purge_confirmation);
    EXPECT_TRUE(app->state().mailbox.contains(a.id));
}

TEST_F(AdmissionTest, ConfirmationOpensOnlyForANonEmptyAllTrashSelection) {
    auto app = make_app(false);
    const MailMessage trashed = message(1, FolderRole::Trash);
    const MailMessage inbox = message(2);
    add(*app, trashed);
    add(*app, inbox);
    app->state().folder = FolderRole::Trash;
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk:toggle", kActivate));
    // The action returns true even when no purge is offered, since it was handled by telling the
    // person why. The refusals in this test therefore show in status_text and in the absent
    // confirmation, not in the return value.
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk:purge", kActivate));
    EXPECT_EQ(app->state().status_text,
              QString("Select messages before deleting them permanently"));
    app->state().bulk_selection = {trashed.id, inbox.id};
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk:purge", kActivate));
    EXPECT_EQ(app->state().status_text,
              QString("Permanent deletion requires an all-Trash selection"));
    EXPECT_FALSE(app->admission().purge_confirmation);

    app->state().bulk_selection = {trashed.id};
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk:purge", kActivate));
    ASSERT_TRUE(app->admission().purge_confirmation);
    // The selection changes before the answer: nothing is deleted.
    app->state().bulk_selection = {trashed.id, inbox.id};
    // The question was asked for one message and the selection now holds two. The confirmation is
    // compared with the current selection and, as they differ, drops the whole purge rather than
    // deleting either message.
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk-purge:confirm", kActivate));
    EXPECT_EQ(app->state().status_text,
              QString("Nothing was deleted; the selected messages changed before confirmation"));
    EXPECT_EQ(app->state().mailbox.messages.size(), 2u);
}

TEST_F(AdmissionTest, ReaderDeleteInTrashAsksEvenFromTheWindow) {
    auto app = make_app(false);
    const MailMessage a = message(1, FolderRole::Trash);
    const MailMessage b = message(2, FolderRole::Trash);
    add(*app, a);
    add(*app, b);
    app->state().folder = FolderRole::Trash;
    app->state().reader_message = a.id;
    const QString target = "mail.reader:" + message_key(a.id) + ":delete";
    ASSERT_TRUE(app->perform_semantic_action(doc_, target, kActivate, Origin::Outside));
    EXPECT_TRUE(app->admission().purge_confirmation);
    EXPECT_TRUE(app->state().mailbox.contains(a.id));
    // Closes the question raised by the outside caller, so that the confirmation seen next can
    // only come from the delete made in the window.
    app->cancel_purge();

    ASSERT_TRUE(app->perform_semantic_action(doc_, target, kActivate));
    ASSERT_TRUE(app->admission().purge_confirmation);
    EXPECT_TRUE(app->state().mailbox.contains(a.id));
    // The reader stays on the message while the question is open; it moves on only after the
    // confirmed purge.
    EXPECT_EQ(app->state().reader_message, a.id);
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk-purge:confirm", kActivate));
    EXPECT_FALSE(app->state().mailbox.contains(a.id));
    EXPECT_TRUE(is_hidden(doc_, message_key(a.id)));
    // The open message is chosen again from the folder.
    EXPECT_EQ(app->state().reader_message, b.id);
}

TEST_F(AdmissionTest, PurgeTheDocumentRefusesNeverReachesTheServer) {
    auto app = make_app(false);
    MailMessage a = message(1, FolderRole::Trash);
    // This records Trash in the document as well. The write below then moves only the document's
    // copy to the Inbox, which leaves the mailbox in memory still saying Trash.
    add(*app, a);
    // The document still holds the message in the Inbox: the purge is refused.
    ASSERT_TRUE(write_folder(doc_, message_key(a.id), FolderRole::Inbox));
    app->state().reader_message = a.id;
    app->state().folder = FolderRole::Trash;
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.reader:" + message_key(a.id) + ":delete",
                                             kActivate));
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk-purge:confirm", kActivate));
    // The confirmation was handled, yet no engine request exists and the message is still there.
    // The document's refusal has to stop the purge before anything is queued, or the server would
    // lose a message the document keeps.
    EXPECT_EQ(engine_requests(*app), 0u);
    EXPECT_TRUE(app->state().mailbox.contains(a.id));
}

TEST_F(AdmissionTest, BulkVerbsActOnlyInBulkModeAndCountWithTheRightPlural) {
    auto app = make_app(false);
    const MailMessage a = message(1);
    const MailMessage b = message(2);
    const MailMessage c = message(3);
    for (const MailMessage& m : {a, b, c})
        add(*app, m);
    EXPECT_FALSE(app->perform_semantic_action(doc_, "mail.bulk:archive", kActivate));
    EXPECT_EQ(app->state().mailbox.find(a.id)->folder, FolderRole::Inbox);

    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk:toggle", kActivate));
    // In bulk mode, activating a message selects it instead of opening it, which gives the archive
    // below its one message.
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.message:" + message_key(a.id), kActivate));
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk:archive", kActivate));
    EXPECT_EQ(app->state().status_text, QString("Archived 1 message"));
    // Bulk mode is still on after the archive, so the next verb needs no second toggle; only the
    // selection is set again.
    app->state().bulk_selection = {b.id, c.id};
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk:delete", kActivate));
    EXPECT_EQ(app->state().status_text, QString("Moved 2 messages to Trash"));
    EXPECT_EQ(app->state().mailbox.find(c.id)->folder, FolderRole::Trash);
}

TEST_F(AdmissionTest, ContextMenuItemsRunReaderCommandsAndSayWhenTheMessageWentAway) {
    auto app = make_app(false);
    const MailMessage a = message(1);
    add(*app, a);
    const QString key = message_key(a.id);
    app->open_context_menu(a.id, {100, 100});
    ASSERT_TRUE(app->admission().context_menu);
    EXPECT_EQ(app->admission().context_menu->items.size(), 9u);  // no "Move to Inbox"
    // Nine items have the indexes 0 to 8, so 9 is the first one out of range. The failed call
    // leaves the menu open for the steps below.
    EXPECT_FALSE(app->perform_semantic_action(doc_, "mail.context:" + key + ":9", kActivate));
    // Focus only moves the highlight. Activating the same item afterwards runs it, here the star,
    // and closes the menu.
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.context:" + key + ":4",
                                             {SemanticActionKind::Focus, {}}));
    EXPECT_EQ(app->admission().context_menu->highlighted, 4u);
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.context:" + key + ":4", kActivate));
    EXPECT_TRUE(app->state().mailbox.find(a.id)->starred);
    EXPECT_FALSE(app->admission().context_menu);

    app->open_context_menu(a.id, {100, 100});
    // The message disappears while its menu is open. The item must then do nothing but say so, and
    // the menu closes because it has no message left to act on.
    app->state().mailbox.remove(a.id);
    EXPECT_FALSE(app->perform_semantic_action(doc_, "mail.context:" + key + ":5", kActivate));
    EXPECT_EQ(app->state().status_text, QString("That message is no longer available."));
    EXPECT_FALSE(app->admission().context_menu);
}

TEST_F(AdmissionTest, OutsideCallersCannotMakeIrreversibleChangesWithoutTheWindow) {
    auto app = make_app(false);
    ASSERT_TRUE(create_folder(doc_, "f1", "Receipts"));
    // Unlike a purge, this request does not wait for an answer: it ends at once with a code saying
    // that confirmation is required, and the folder stays.
    const Outcome outcome = app->invoke_resource_action(doc_, "d", "mail.folder:f1",
                                                        "delete-folder", {}, Origin::Outside);
    EXPECT_EQ(outcome.code, "mail.confirmation_required");
    EXPECT_EQ(list_folders(doc_).size(), 1u);
    // A rename can be undone, so an outside caller may do it directly. The spaces around the name
    // are trimmed before it is stored.
    EXPECT_EQ(app->invoke_resource_action(doc_, "r", "mail.folder:f1", "rename",
                                          {{"value", " Bills "}}, Origin::Outside),
              Outcome::completed({"mail.mailbox"}));
    EXPECT_EQ(list_folders(doc_).front().second, QString("Bills"));
}

TEST_F(AdmissionTest, ConfirmingAPurgeNeverDeletesMoreThanTheQuestionCounted) {
    auto app = make_app(false);
    const MailMessage a = message(1, FolderRole::Trash);
    const MailMessage b = message(2, FolderRole::Trash);
    const MailMessage c = message(3, FolderRole::Trash);
    for (const MailMessage& m : {a, b, c})
        add(*app, m);
    app->state().folder = FolderRole::Trash;
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk:toggle", kActivate));
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.message:" + message_key(a.id), kActivate));
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk:purge", kActivate));
    ASSERT_TRUE(app->admission().purge_confirmation);
    ASSERT_EQ(app->admission().purge_confirmation->count, 1u);
    // While "1 trashed message will be removed" shows, a caller on the bus
    // grows the selection to the whole of Trash.
    ASSERT_TRUE(
        app->perform_semantic_action(doc_, "mail.bulk:select-all", kActivate, Origin::Outside));
    // The count was fixed when the question was asked. It stays at 1 although the selection now
    // covers all three messages, so the text on screen still matches what was asked.
    EXPECT_EQ(app->admission().purge_confirmation->count, 1u);

    // True only says the answer was handled. What matters is that b and c, which the question
    // never counted, are neither removed from the mailbox nor hidden in the document.
    ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk-purge:confirm", kActivate));
    for (const MailMessage& m : {b, c}) {
        EXPECT_TRUE(app->state().mailbox.contains(m.id)) << m.subject.toStdString();
        EXPECT_FALSE(is_hidden(doc_, message_key(m.id))) << m.subject.toStdString();
    }
    EXPECT_EQ(engine_requests(*app), 0u);
}

TEST_F(AdmissionTest, OutsideRequestsByIdLeaveThePersonsSelectionAlone) {
    const struct {
        const char* name;
        // Both ways of asking are brought to one result type, because the semantic action returns
        // only a bool. Its true is turned into pending so that the loop can check both cases
        // alike.
        std::function<Outcome(MailApp&, const MailMessage&)> ask;
    } requests[] = {
        {"purge-trashed-messages",
         [this](MailApp& app, const MailMessage& m) {
             return app.invoke_resource_action(doc_, "p", "mail.mailbox", "purge-trashed-messages",
                                               {{"ids", {message_key(m.id).toStdString()}}},
                                               Origin::Outside);
         }},
        {"reader delete",
         [this](MailApp& app, const MailMessage& m) {
             app.state().reader_message = m.id;
             const bool handled = app.perform_semantic_action(
                 doc_, "mail.reader:" + message_key(m.id) + ":delete", kActivate, Origin::Outside);
             return handled ? Outcome::pending() : Outcome::declined();
         }},
    };
    int n = 0;  // each case its own messages: the document remembers purged ones
    for (const auto& request : requests) {
        auto app = make_app(false);
        // The counter runs on across the cases: the first uses messages 1 to 3, the second 4 to 6.
        // The document is shared by both, while the app is new each time.
        const MailMessage named = message(++n, FolderRole::Trash);
        const MailMessage chosen = message(++n, FolderRole::Trash);
        const MailMessage other = message(++n, FolderRole::Trash);
        for (const MailMessage& m : {named, chosen, other})
            add(*app, m);
        app->state().folder = FolderRole::Trash;
        app->state().bulk_mode = true;
        // The person has chosen a different message from the one the outside request names, so any
        // use of the selection in place of the named id would show.
        app->state().bulk_selection = {chosen.id};

        ASSERT_EQ(request.ask(*app, named), Outcome::pending()) << request.name;
        ASSERT_TRUE(app->admission().purge_confirmation) << request.name;
        EXPECT_EQ(app->admission().purge_confirmation->count, 1u) << request.name;
        EXPECT_EQ(app->state().bulk_selection, std::vector<MessageId>{chosen.id}) << request.name;

        ASSERT_TRUE(app->perform_semantic_action(doc_, "mail.bulk-purge:confirm", kActivate));
        // Confirming removes the message named in the request and not the selected one. Bulk mode
        // and the selection come through both the question and the answer unchanged.
        EXPECT_FALSE(app->state().mailbox.contains(named.id)) << request.name;
        EXPECT_TRUE(app->state().mailbox.contains(chosen.id)) << request.name;
        EXPECT_TRUE(app->state().mailbox.contains(other.id)) << request.name;
        EXPECT_TRUE(app->state().bulk_mode) << request.name;
        EXPECT_EQ(app->state().bulk_selection, std::vector<MessageId>{chosen.id}) << request.name;
    }
}

TEST_F(AdmissionTest, AChangeTheDocumentRefusesIsReportedAsFailedAndChangesNothing) {
    auto app = make_app(false);
    const MailMessage m = message(1);
    // Added before the sink is installed, since the sink refuses every change and this record
    // would not be stored either.
    add(*app, m);
    const std::string key = message_key(m.id).toStdString();
    const host::actions::Json ids{{"ids", {key}}};
    // The document cannot store anything any more (a full disk).
    doc_.set_sink(
        [](const host::crdt::Change&) -> host::Status { return host::Error{"disk full"}; });
    const struct {
        std::string resource;
        const char* action;
        host::actions::Json args;
    } cases[] = {
        {"mail.mailbox", "mark-messages-read", ids},
        {"mail.mailbox", "archive-messages", ids},
        {"mail.mailbox", "move-messages-to-trash", ids},
        {"mail.message:" + key, "read", {}},
        {"mail.message:" + key, "star", {}},
        {"mail.message:" + key, "archive", {}},
    };
    // All cases share one app and one message. That works because each must leave the message
    // unread, unstarred and in the Inbox, which is also the starting point the next case needs.
    for (const auto& c : cases) {
        const Outcome outcome =
            app->invoke_resource_action(doc_, "c", c.resource, c.action, c.args, Origin::Outside);
        EXPECT_EQ(outcome.kind, Outcome::Kind::Failed) << c.resource << " " << c.action;
        EXPECT_EQ(outcome.code, "mail.change_refused") << c.resource << " " << c.action;
        EXPECT_TRUE(outcome.message.contains("disk full")) << outcome.message.toStdString();
        const MailMessage& now = *app->state().mailbox.find(m.id);
        EXPECT_FALSE(now.read) << c.action;
        EXPECT_FALSE(now.starred) << c.action;
        EXPECT_EQ(now.folder, FolderRole::Inbox) << c.action;
    }
    // Checked once after all cases: none of the refused changes may have queued work for the
    // server, or it would drift away from the document.
    EXPECT_EQ(engine_requests(*app), 0u);
}
