// The window's keyboard shortcuts: what each key does, when it does nothing,
// and that a key typed into the search field is text, not a command.
#include <gtest/gtest.h>

#include <functional>

#include "../window_fixture.h"
#include "actions/mailto.h"
#include "host/ui/widgets/text_input.h"

using namespace mail;
using namespace mail::testing;

namespace {

// Sends key events to a window holding three unread Inbox messages and checks the state they leave
// behind. What a key does depends on where it arrives: the search field takes letters as text,
// bulk mode turns them on the selection, and otherwise they act on the message in the reader. Many
// tests set the reader message or the selection directly, then send the key and look the message
// up again with find. An Ignored result matters as much as Handled, since it leaves the key to the
// host. Two tests at the end also cover the refresh command and what happens to unsent text on
// quitting.
class ShortcutTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        make_app();
        for (const MailMessage& m : {first, second, third})
            add(m);
    }
    MailState& state() { return app_->state(); }

    // Newest first in the list: third, second, first.
    const MailMessage first = message(1), second = message(2), third = message(3);
};

}  // namespace

TEST_F(ShortcutTest, TypingInTheSearchFieldArchivesNothing) {
    state().reader_message = first.id;
    EXPECT_EQ(send(typed('/')), host::EventResult::Handled);
    EXPECT_TRUE(state().search_focused);
    // Each of these letters is a command outside the field: archive, bulk mode, mark unread and
    // star. Had one leaked through, a check below would catch it.
    for (QChar c : QString("exus"))
        EXPECT_EQ(send(typed(c)), host::EventResult::Handled);
    EXPECT_EQ(state().search_query, "exus");
    for (const MailMessage& m : {first, second, third}) {
        EXPECT_EQ(find(m).folder, FolderRole::Inbox);
        EXPECT_FALSE(find(m).read);
        EXPECT_FALSE(find(m).starred);
    }
    EXPECT_FALSE(state().bulk_mode);
    // Escape leaves the field; from then on "e" archives the selected message.
    send(key(Qt::Key_Escape));
    EXPECT_FALSE(state().search_focused);
    state().search_query.clear();
    state().reader_message = first.id;
    send(typed('e'));
    EXPECT_EQ(find(first).folder, FolderRole::Archive);
}

TEST_F(ShortcutTest, EnterOpensAndMarksReadWhilePKeepsUnread) {
    state().reader_message = second.id;
    send(typed('p'));
    EXPECT_FALSE(find(second).read);
    // Previewing sets this marker in place of the read flag. Opening the message with Enter sets
    // the flag and clears the marker again.
    EXPECT_EQ(state().preview_marker, second.id);
    EXPECT_EQ(state().status_text,
              QString("Previewing without changing this message’s read state"));

    send(key(Qt::Key_Return));
    EXPECT_TRUE(find(second).read);
    EXPECT_EQ(state().preview_marker, std::nullopt);

    // With Ctrl, or in bulk mode, Enter leaves the message alone.
    state().reader_message = third.id;
    EXPECT_EQ(send(key(Qt::Key_Return, {}, Qt::ControlModifier)), host::EventResult::Ignored);
    send(typed('x'));
    ASSERT_TRUE(state().bulk_mode);
    // Enter and "p" both act on the single message in the reader, so neither applies while several
    // are being selected.
    EXPECT_EQ(send(key(Qt::Key_Return)), host::EventResult::Ignored);
    EXPECT_EQ(send(typed('p')), host::EventResult::Ignored);
    EXPECT_FALSE(find(third).read);
    EXPECT_EQ(state().reader_message, third.id);
}

TEST_F(ShortcutTest, EscapeLeavesBulkModeAndClearsTheSelection) {
    send(typed('x'));
    // Select all is tried in bulk mode, where it takes in the three messages of the list.
    send(typed('a', Qt::ControlModifier));
    EXPECT_EQ(state().bulk_selection.size(), 3u);
    EXPECT_EQ(send(key(Qt::Key_Escape)), host::EventResult::Handled);
    EXPECT_FALSE(state().bulk_mode);
    EXPECT_TRUE(state().bulk_selection.empty());
    // Outside bulk mode Escape is not a shortcut.
    EXPECT_EQ(send(key(Qt::Key_Escape)), host::EventResult::Ignored);
}

TEST_F(ShortcutTest, ArrowsAndJKBrowseTheListWithoutReadingAndStopAtTheEnds) {
    const struct {
        host::KeyEvent next, previous;
    } keys[] = {{key(Qt::Key_Down), key(Qt::Key_Up)}, {typed('j'), typed('k')}};
    for (const auto& pair : keys) {
        SCOPED_TRACE(pair.next.key);
        // Both key pairs run on the same window, so the selection left by the first pair is
        // dropped before the second starts from nothing.
        state().reader_message.reset();
        const struct {
            bool next;
            MessageId expected;
        } steps[] = {
            {true, third.id},  // nothing selected: the first row
            {true, second.id},  {true, first.id},  {true, first.id},
            {false, second.id}, {false, third.id}, {false, third.id},
        };
        // The list does not wrap round as the context menu does. A third "next" reaches the first
        // message and a fourth stays there, and the way back stops at the third message in the
        // same manner.
        for (const auto& step : steps) {
            EXPECT_EQ(send(step.next ? pair.next : pair.previous), host::EventResult::Handled);
            EXPECT_EQ(state().reader_message, step.expected);
        }
        for (const MailMessage& m : {first, second, third})
            EXPECT_FALSE(find(m).read);
    }
}

TEST_F(ShortcutTest, CtrlQQuitsWhateverIsOpenAndOtherQsDoNot) {
    int quits = 0;
    const struct {
        const char* name;
        std::function<void()> prepare;
        host::KeyEvent key;
        bool quits;
    } cases[] = {
        {"the list", [] {}, typed('q', Qt::ControlModifier), true},
        {"Cmd", [] {}, typed('q', Qt::MetaModifier), true},
        {"the search field", [this] { send(typed('/')); }, typed('q', Qt::ControlModifier), true},
        {"the shortcut reference", [this] { send(typed('?')); }, typed('q', Qt::ControlModifier),
         true},
        {"the setup sheet", [this] { app_->open_setup(std::nullopt); },
         typed('q', Qt::ControlModifier), true},
        {"q alone", [] {}, typed('q'), false},
        {"Ctrl-Shift-Q", [] {}, typed('Q', Qt::ControlModifier | Qt::ShiftModifier), false},
        {"a release", [] {}, host::KeyEvent{false, Qt::Key_Q, "q", Qt::ControlModifier}, false},
    };
    for (const auto& c : cases) {
        // A new window for each case keeps a search field, reference or setup sheet opened by one
        // from being open in the next.
        make_app();
        quits = 0;
        app_->set_quit_handler([&] { ++quits; });
        c.prepare();
        send(c.key);
        // Comparing with 1 rather than "at least once" also catches a handler that is called twice
        // for one key.
        EXPECT_EQ(quits, c.quits ? 1 : 0) << c.name;
    }
    // The reference lists both.
    QStringList keys;
    for (const ShortcutRow& row : shortcut_rows())
        keys << QString::fromUtf8(row.keys);
    EXPECT_TRUE(keys.contains("Cmd/Ctrl-Q")) << keys.join(", ").toStdString();
    // Browsing with the letters has to appear in one row of the reference, not in separate rows
    // for the two keys.
    EXPECT_TRUE(keys.filter("J / K").size() == 1) << keys.join(", ").toStdString();
}

TEST_F(ShortcutTest, LettersActOnTheSelectedMessageOrTheBulkSelection) {
    state().reader_message = first.id;
    send(typed('s'));
    EXPECT_TRUE(find(first).starred);
    // A capital S with Shift is the same toggle as the small letter, so it takes the star off
    // again.
    send(typed('S', Qt::ShiftModifier));
    EXPECT_FALSE(find(first).starred);
    // The message is marked read directly so that "u" has something to undo.
    state().set_read(doc_, first.id, true);
    send(typed('u'));
    EXPECT_FALSE(find(first).read);
    send(typed('e'));
    EXPECT_EQ(find(first).folder, FolderRole::Archive);
    // The archived message was the last row: the row above it, now the last, is
    // shown next, not the top of the list.
    EXPECT_EQ(state().reader_message, second.id);

    send(typed('x'));
    // The reader still has a message at this point, but in bulk mode "u" and "e" follow the
    // selection, as the counts of 2 in the status show.
    state().bulk_selection = {second.id, third.id};
    send(typed('u'));
    EXPECT_EQ(state().status_text, QString("Marked 2 messages unread"));
    send(typed('s'));  // paused while selecting, as the reader's own buttons are
    EXPECT_FALSE(find(second).starred);
    send(typed('e'));
    EXPECT_EQ(state().status_text, QString("Archived 2 messages"));
    EXPECT_EQ(find(second).folder, FolderRole::Archive);
    EXPECT_EQ(find(third).folder, FolderRole::Archive);
    // The same key that starts bulk mode ends it, and the selection goes with it.
    send(typed('x'));
    EXPECT_FALSE(state().bulk_mode);
    EXPECT_TRUE(state().bulk_selection.empty());
}

TEST_F(ShortcutTest, DeleteTrashesThenAsksBeforePurgingAndShiftDeleteAsksFirst) {
    state().reader_message = first.id;
    send(key(Qt::Key_Delete));
    EXPECT_EQ(find(first).folder, FolderRole::Trash);
    // With Ctrl the key is no shortcut, so it is left to the host even though a message is there.
    EXPECT_EQ(send(key(Qt::Key_Delete, {}, Qt::ControlModifier)), host::EventResult::Ignored);

    // The message has moved but the list still shows the Inbox, so the view is switched to Trash
    // and the message selected again before the second delete.
    state().folder = FolderRole::Trash;
    state().reader_message = first.id;
    send(key(Qt::Key_Backspace));  // in Trash: for good, so it asks first
    ASSERT_TRUE(app_->admission().purge_confirmation);
    EXPECT_TRUE(state().mailbox.contains(first.id));
    send(key(Qt::Key_Return));
    EXPECT_FALSE(state().mailbox.contains(first.id));

    state().folder = FolderRole::Inbox;
    send(typed('x'));
    state().bulk_selection = {second.id, third.id};
    send(key(Qt::Key_Delete, {}, Qt::ShiftModifier));  // not all in Trash: refused
    EXPECT_FALSE(app_->admission().purge_confirmation);
    EXPECT_EQ(state().status_text, QString("Permanent deletion requires an all-Trash selection"));
    send(key(Qt::Key_Delete));
    EXPECT_EQ(state().status_text, QString("Moved 2 messages to Trash"));
    EXPECT_EQ(find(second).folder, FolderRole::Trash);
    // The window still shows the Inbox and nothing was selected anew. The request is accepted now
    // because the two selected messages themselves are in Trash, which is what the rule looks at.
    send(key(Qt::Key_Delete, {}, Qt::ShiftModifier));
    EXPECT_TRUE(app_->admission().purge_confirmation);
    // Shift-Delete has just raised the question; until it is answered the messages stay.
    EXPECT_TRUE(state().mailbox.contains(second.id));
}

TEST_F(ShortcutTest, ComposeReplyAndSearchKeysOpenWhatTheySay) {
    send(typed('c'));
    ASSERT_TRUE(app_->compose().is_open());
    EXPECT_TRUE(app_->compose().title().isEmpty());
    // The new message is closed first so that the following "r" is a shortcut again and not text
    // for the composer.
    app_->compose().close();

    state().reader_message = second.id;
    send(typed('r'));
    ASSERT_TRUE(app_->compose().is_open());
    EXPECT_EQ(app_->compose().title(), "Re: Message 2");
    app_->compose().close();

    send(typed('f', Qt::ControlModifier));
    EXPECT_TRUE(state().search_focused);
    send(key(Qt::Key_Escape));
    // In bulk mode the field is not shown, so it cannot take the focus.
    send(typed('x'));
    EXPECT_EQ(send(typed('/')), host::EventResult::Ignored);
    EXPECT_FALSE(state().search_focused);
}

TEST_F(ShortcutTest, KeysWithoutAShortcutAreLeftToTheHost) {
    state().reader_message = first.id;
    // Ignored by itself would not show that nothing happened, so the mailbox revision is compared
    // before and after as well.
    const auto revision = state().mailbox.revision;
    for (const host::KeyEvent& k :
         {typed('z'), typed('e', Qt::ControlModifier), typed('q'), key(Qt::Key_Left),
          key(Qt::Key_F6), host::KeyEvent{false, Qt::Key_E, "e", {}}})
        EXPECT_EQ(send(k), host::EventResult::Ignored) << k.key;
    EXPECT_EQ(state().mailbox.revision, revision);
}

TEST_F(ShortcutTest, F5AndTheRefreshButtonRefreshTheFolderTheSameWay) {
    make_app({1280, 800}, true);
    // Commands from starting up have to be through before the count is taken, or they would be
    // mistaken for the refresh.
    settle();  // the first connect and fetch
    const std::size_t before = received().size();

    // Straight after the input, before the worker's answer is taken in.
    app_->handle_event(key(Qt::Key_F5));
    EXPECT_EQ(state().status_text, QString("Syncing…"));
    settle();
    // F5 must lead to exactly one command; a second one would mean a doubled fetch.
    ASSERT_EQ(received().size(), before + 1);
    EXPECT_EQ(received().back(), CommandKind::FetchFolder);

    // The status left by F5 is cleared, so the same text further down can come just from the
    // button.
    state().status_text.reset();
    update();
    Pane& list = static_cast<Pane&>(app_->shell().list());
    const HitRegion* refresh = nullptr;
    for (const HitRegion& region : list.hit_regions())
        if (region.target == HitTarget::Refresh) refresh = &region;
    ASSERT_TRUE(refresh);
    EXPECT_EQ(app_->handle_event(press(refresh->rect.center())), host::EventResult::Handled);
    EXPECT_EQ(state().status_text, QString("Syncing…"));
    settle();
    // The button adds one more command of the same kind, which makes two since the count was
    // taken.
    ASSERT_EQ(received().size(), before + 2);
    EXPECT_EQ(received().back(), CommandKind::FetchFolder);
}

TEST_F(ShortcutTest, CtrlQKeepsWhatIsBeingWrittenOrStaysOpen) {
    // The first message goes to the free Drafts slot; the second finds it taken.
    const struct {
        const char* name;
        const char* subject;
        bool quits;
        const char* stored_subject;
    } cases[] = {{"Drafts free: saved, then quits", "Half-written", true, "Half-written"},
                 {"Drafts holds another: stays open", "Second thoughts", false, "Half-written"}};
    for (const auto& c : cases) {
        // The window is new for each case but the document stays, so the draft saved by the first
        // case is still there for the second. The order of the cases therefore matters.
        make_app();
        int quits = 0;
        app_->set_quit_handler([&] { ++quits; });
        ASSERT_TRUE(app_->open_mailto(*parse_mailto("mailto:bo@example.com")));
        DraftData typed_draft;
        typed_draft.to = "bo@example.com";
        typed_draft.subject = c.subject;
        typed_draft.body = "Not sent yet";
        app_->compose().load_draft_data(typed_draft);
        send(typed('q', Qt::ControlModifier));
        const std::optional<DraftData> stored = load_draft(doc_);
        ASSERT_TRUE(stored) << c.name;
        // In the second case the stored subject is still "Half-written": the earlier draft is not
        // overwritten by "Second thoughts".
        EXPECT_EQ(stored->subject, c.stored_subject) << c.name;
        EXPECT_EQ(quits, c.quits ? 1 : 0) << c.name;
        // When the text cannot be stored, quitting would lose it. So the composer stays open and
        // the status line has to say something to the user.
        if (!c.quits) {
            EXPECT_TRUE(app_->compose().is_open()) << c.name;
            EXPECT_TRUE(state().status_text && !state().status_text->isEmpty()) << c.name;
        }
    }
}
