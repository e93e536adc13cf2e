// Undo after archive, delete, move and junk: the toast, Ctrl+Z, its semantic
// target, and that undoing takes the road every move takes (the collection,
// the mail document, one engine command per message). Also the reader's own
// buttons and a swipe acting on the whole conversation.
#include <gtest/gtest.h>

#include <functional>

#include "../window_fixture.h"
#include "host/ui/access/access_role.h"
#include "host/ui/canvas.h"
#include "host/ui/web/document_engine.h"

using namespace mail;
using namespace mail::testing;

namespace {

const host::KeyEvent kCtrlZ{true, Qt::Key_Z, QString(QChar(0x1a)), Qt::ControlModifier};

// A three-message conversation (a root and two replies) and an unrelated
// message in the Inbox; the list shows the conversation as one row.
class UndoTest : public WindowTest {
  protected:
    void open_window(bool with_worker = false) {
        make_app({1280, 800}, with_worker);
        thread = conversation(3);
        for (const MailMessage& m : thread)
            add(m);
        add(other);
        update();
        layout();
    }
    MailState& state() { return app_->state(); }
    MessageId row() { return conversation_row(state(), thread); }
    void expect_everywhere(FolderRole role) {
        for (const MailMessage& m : thread) {
            EXPECT_EQ(find(m).folder, role) << m.subject.toStdString();
            EXPECT_EQ(folder_of(doc_, message_key(m.id)), role) << m.subject.toStdString();
        }
    }
    // The update of a window whose clock stands `later` ahead.
    void update_at(host::Clock::duration later) {
        host::UpdateContext context{&doc_, host::Clock::now() + later, {}, 1};
        app_->sync(context);
    }
    const HitRegion& region_of(Pane& pane, HitTarget target) {
        for (const HitRegion& r : pane.hit_regions())
            if (r.target == target) return r;
        ADD_FAILURE() << "no region " << int(target);
        static HitRegion none;
        return none;
    }
    host::PointerEvent move_to(QPointF at) {
        host::PointerEvent event;
        event.kind = host::PointerEvent::Kind::Move;
        event.position = at;
        return event;
    }

    std::vector<MailMessage> thread;
    MailMessage other = message(9);
};

const host::AccessNode* find_node(const host::AccessNode& node, const QString& id) {
    if (node.id == id) return &node;
    for (const host::AccessNode& child : node.children)
        if (const host::AccessNode* found = find_node(child, id)) return found;
    return nullptr;
}

const host::AccessNode* parent_of(const host::AccessNode& node, const QString& id) {
    for (const host::AccessNode& child : node.children) {
        if (child.id == id) return &node;
        if (const host::AccessNode* found = parent_of(child, id)) return found;
    }
    return nullptr;
}

}  // namespace

// Undo once moved back only the message that stood for the row, or told the
// server nothing: every message of the archived conversation must return to
// the Inbox in the collection and the document, and the server must hear one
// move per message, from Archive, with the account's own settings.
TEST_F(UndoTest, UndoReturnsEveryMessageOfAnArchivedConversationEverywhere) {
    open_window(true);
    state().reader_message = row();
    send(typed('e'));
    settle();
    expect_everywhere(FolderRole::Archive);
    ASSERT_TRUE(app_->undo_toast().open());
    EXPECT_EQ(app_->undo_toast().change()->text, "Archived 3 messages");
    const std::size_t before = commands().size();

    // The toast's own button, as the pointer reaches it.
    const auto toast = app_->undo_toast().geometry();
    ASSERT_TRUE(toast);
    EXPECT_EQ(send(press(toast->button.center())), host::EventResult::Handled);
    settle();
    expect_everywhere(FolderRole::Inbox);
    EXPECT_EQ(find(other).folder, FolderRole::Inbox);
    EXPECT_FALSE(app_->undo_toast().open());
    EXPECT_EQ(state().status_text, QString("Moved 3 messages back to Inbox"));
    EXPECT_EQ(state().reader_message, row()) << "the conversation that was open is open again";

    const std::vector<EngineCommand> sent = commands();
    std::vector<MessageId> moved_back;
    for (std::size_t i = before; i < sent.size(); ++i) {
        const auto* move = std::get_if<EngineCommand::MoveMessage>(&sent[i].payload);
        if (!move) continue;
        EXPECT_EQ(move->destination, FolderRole::Inbox);
        EXPECT_EQ(move->message.folder, FolderRole::Archive) << "the server finds it in Archive";
        ASSERT_TRUE(sent[i].settings);
        EXPECT_EQ(sent[i].settings->email, "me@example.com");
        moved_back.push_back(move->message.id);
    }
    ASSERT_EQ(moved_back.size(), thread.size());
    for (const MailMessage& m : thread)
        EXPECT_NE(std::find(moved_back.begin(), moved_back.end(), m.id), moved_back.end());
}

// Ctrl+Z undid nothing, or undid a change made by a different path: every way
// of moving a row offers the same undo, and a second Ctrl+Z finds nothing.
TEST_F(UndoTest, CtrlZUndoesTheLastMoveWhicheverWayItWasMade) {
    const struct {
        const char* name;
        std::function<void()> act;
        FolderRole to;
        const char* text;
    } cases[] = {
        {"Delete key", [this] { send(key(Qt::Key_Delete)); }, FolderRole::Trash,
         "Moved 3 messages to Trash"},
        {"context menu junk",
         [this] {
             app_->open_context_menu(row(), QPointF(400, 200));
             const auto& items = app_->admission().context_menu->items;
             const auto junk = std::find(items.begin(), items.end(), ContextAction::MarkJunk);
             ASSERT_NE(junk, items.end());
             ASSERT_TRUE(app_->perform_semantic_action(doc_,
                                                       QString("mail.context:%1:%2")
                                                           .arg(message_key(row()))
                                                           .arg(std::size_t(junk - items.begin())),
                                                       {host::SemanticActionKind::Activate, {}}));
         },
         FolderRole::Junk, "Marked 3 messages as junk"},
        {"bulk archive",
         [this] {
             state().toggle_bulk_selection(row());
             ASSERT_TRUE(app_->perform_semantic_action(doc_, "mail.bulk:archive",
                                                       {host::SemanticActionKind::Activate, {}}));
         },
         FolderRole::Archive, "Archived 3 messages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_window();
        state().reader_message = row();
        c.act();
        update();
        expect_everywhere(c.to);
        ASSERT_TRUE(app_->undo_toast().open());
        EXPECT_EQ(app_->undo_toast().change()->text, c.text);
        state().bulk_mode = false;
        state().bulk_selection.clear();
        EXPECT_EQ(send(kCtrlZ), host::EventResult::Handled);
        expect_everywhere(FolderRole::Inbox);
        EXPECT_EQ(send(kCtrlZ), host::EventResult::Ignored) << "nothing is left to undo";
        expect_everywhere(FolderRole::Inbox);
    }
}

// The toast stayed for ever, undid an older change after a newer one, or was
// offered for a permanent deletion that cannot be undone.
TEST_F(UndoTest, TheToastGoesAfterItsTimeAndOnlyTheLastChangeIsUndone) {
    open_window();
    state().reader_message = other.id;
    send(typed('e'));
    ASSERT_TRUE(app_->undo_toast().open());
    state().reader_message = row();
    send(typed('e'));
    EXPECT_EQ(app_->undo_toast().change()->text, "Archived 3 messages");
    EXPECT_FALSE(state().search_focused) << "the toast never takes the focus";
    send(kCtrlZ);
    expect_everywhere(FolderRole::Inbox);
    EXPECT_EQ(find(other).folder, FolderRole::Archive) << "the first change was replaced";

    state().reader_message = row();
    send(typed('e'));
    ASSERT_TRUE(app_->undo_toast().open());
    ASSERT_TRUE(app_->next_wake());
    EXPECT_LE(*app_->next_wake(), host::Clock::now() + UndoToast::kLifetime);
    update_at(UndoToast::kLifetime / 2);
    EXPECT_TRUE(app_->undo_toast().open());
    // The pointer resting on it keeps it: someone is reaching for Undo.
    send(move_to(app_->undo_toast().geometry()->panel.center()));
    update_at(UndoToast::kLifetime + std::chrono::seconds(1));
    EXPECT_TRUE(app_->undo_toast().open());
    send(move_to(QPointF(10, 10)));
    update_at(UndoToast::kLifetime + UndoToast::kAfterHover + std::chrono::seconds(2));
    EXPECT_FALSE(app_->undo_toast().open());
    EXPECT_EQ(send(kCtrlZ), host::EventResult::Ignored);
    expect_everywhere(FolderRole::Archive);

    // Deleting for good asks first and offers no undo.
    state().folder = FolderRole::Archive;
    state().reader_message = row();
    send(key(Qt::Key_Delete));
    expect_everywhere(FolderRole::Trash);
    state().folder = FolderRole::Trash;
    update_at(UndoToast::kLifetime + std::chrono::seconds(1));
    state().reader_message = row();
    send(key(Qt::Key_Delete));
    ASSERT_TRUE(app_->admission().purge_confirmation);
    send(key(Qt::Key_Return));
    for (const MailMessage& m : thread)
        EXPECT_FALSE(state().mailbox.contains(m.id));
    EXPECT_FALSE(app_->undo_toast().open());
}

// Assistive technology and the session bus could not reach Undo: the toast is
// a status node with an Undo button whose target undoes the change, for an
// outside caller too, and goes from the tree with the toast.
TEST_F(UndoTest, TheToastsUndoIsASemanticTarget) {
    open_window();
    state().reader_message = row();
    send(typed('e'));
    auto tree = app_->accessibility();
    ASSERT_TRUE(tree);
    const host::AccessNode* button = find_node(*tree, kUndoTarget);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->role, host::access_role::kButton);
    EXPECT_EQ(button->name, "Undo");
    EXPECT_EQ(button->description, "Undo (Ctrl+Z)");
    EXPECT_FALSE(button->bounds.isEmpty());
    const host::AccessNode* toast = parent_of(*tree, kUndoTarget);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->role, host::access_role::kStatus);
    EXPECT_EQ(toast->name, "Archived 3 messages");

    EXPECT_FALSE(app_->perform_semantic_action(
        doc_, kUndoTarget, {host::SemanticActionKind::Focus, {}}, Origin::Outside));
    EXPECT_TRUE(app_->perform_semantic_action(
        doc_, kUndoTarget, {host::SemanticActionKind::Activate, {}}, Origin::Outside));
    expect_everywhere(FolderRole::Inbox);
    EXPECT_FALSE(find_node(*app_->accessibility(), kUndoTarget));
    EXPECT_FALSE(app_->perform_semantic_action(
        doc_, kUndoTarget, {host::SemanticActionKind::Activate, {}}, Origin::Outside));
}

// The reader's Star and Mark unread changed only the message standing for
// the row, and a swipe archived only it, while the context menu and the bulk
// bar acted on the whole conversation.
TEST_F(UndoTest, ReaderButtonsAndASwipeActOnTheWholeConversation) {
    open_window();
    state().reader_message = row();
    for (const MailMessage& m : thread)
        state().set_read(doc_, m.id, true);
    update();
    layout();
    send(press(region_of(app_->reader_pane(), HitTarget::ReaderStar).rect.center()));
    for (const MailMessage& m : thread) {
        EXPECT_TRUE(find(m).starred) << m.subject.toStdString();
        EXPECT_EQ(starred_of(doc_, message_key(m.id)), true);
    }
    EXPECT_FALSE(find(other).starred);
    send(press(region_of(app_->reader_pane(), HitTarget::ReaderStar).rect.center()));
    for (const MailMessage& m : thread)
        EXPECT_FALSE(find(m).starred) << "the button shows the star and takes it off all";

    send(press(region_of(app_->reader_pane(), HitTarget::ReaderMarkUnread).rect.center()));
    for (const MailMessage& m : thread) {
        EXPECT_FALSE(find(m).read) << m.subject.toStdString();
        EXPECT_EQ(read_of(doc_, message_key(m.id)), false);
    }

    // So does the U key, as the button does.
    for (const MailMessage& m : thread)
        state().set_read(doc_, m.id, true);
    send(typed('u'));
    for (const MailMessage& m : thread)
        EXPECT_FALSE(find(m).read) << m.subject.toStdString();

    // A swipe to the left archives the row's conversation, with an undo.
    QRectF row_rect;
    for (const HitRegion& r : static_cast<Pane&>(app_->shell().list()).hit_regions())
        if (r.target == HitTarget::MessageRow && r.message == row()) row_rect = r.rect;
    ASSERT_FALSE(row_rect.isEmpty());
    const QPointF start(row_rect.center().x() - 60, row_rect.center().y());
    send(press(start));
    send(move_to(start - QPointF(90, 0)));
    host::PointerEvent up;
    up.kind = host::PointerEvent::Kind::Up;
    up.position = start - QPointF(90, 0);
    up.button = Qt::LeftButton;
    send(up);
    expect_everywhere(FolderRole::Archive);
    ASSERT_TRUE(app_->undo_toast().open());
    EXPECT_EQ(app_->undo_toast().change()->text, "Archived 3 messages");
}

// Ctrl+Z was a shortcut nobody could find: the reference lists it, and on a
// wide window every row still shows without scrolling.
TEST_F(UndoTest, TheShortcutReferenceListsUndo) {
    open_window();
    send(typed('?'));
    ASSERT_TRUE(app_->shortcut_reference_open());
    host::RecordingCanvas canvas;
    app_->draw(canvas, host::Theme::dark());
    EXPECT_TRUE(canvas.has_text("Undo archive, delete or move"));
    EXPECT_TRUE(canvas.has_text("Cmd/Ctrl-Z"));
    const auto panel = app_->modal_bounds();
    ASSERT_TRUE(panel);
    for (const host::AccessNode& row :
         app_->shortcut_reference_accessibility()->children.front().children)
        EXPECT_LE(row.bounds.bottom(), panel->bottom()) << row.name.toStdString();
}

// The toast stood over the reader's "Remote content blocked" chip, so the
// person could not load the images of the message that was now open until it
// went. In a wide and in a narrow window, it leaves the chip in view.
TEST_F(UndoTest, TheToastNeverCoversTheReadersRemoteContentChip) {
    int first = 0;  // each window gets messages of its own: the document keeps the archive
    for (const QSizeF size : {QSizeF(1280, 800), QSizeF(900, 700)}) {
        SCOPED_TRACE(size.width());
        first += 10;
        thread.clear();
        other = message(first + 9);
        other.html_body = "<h1>Field notes</h1><p>A page of its own.</p>";
        make_app(size);
        app_->set_reader_engine(std::make_unique<host::web::DocumentEngine>(), true);
        for (int n = first + 1; n <= first + 3; ++n) {
            MailMessage m = message(n);
            if (n > first + 1) m.thread_ref = thread.back().message_id;
            thread.push_back(m);
            add(m);
        }
        add(other);
        update();
        layout();
        state().reader_message = row();
        send(typed('e'));
        ASSERT_TRUE(app_->undo_toast().open());
        ASSERT_EQ(state().reader_message, other.id) << "the next message opened";

        // Two frames: the first draws the chip, and the toast must already
        // stand clear of it there, and stay so.
        for (int frame = 0; frame < 2; ++frame) {
            QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            host::PainterCanvas canvas(painter);
            app_->draw(canvas, host::Theme::dark());
            painter.end();
            const std::optional<QRectF> chip = app_->reader_pane().remote_images_chip();
            ASSERT_TRUE(chip) << "the reader drew no remote content chip";
            const auto toast = app_->undo_toast().geometry();
            ASSERT_TRUE(toast);
            EXPECT_FALSE(toast->panel.intersects(*chip))
                << "toast " << toast->panel.x() << "," << toast->panel.y() << " "
                << toast->panel.width() << "x" << toast->panel.height() << " over chip "
                << chip->x() << "," << chip->y();
            EXPECT_TRUE(QRectF(QPointF(0, 0), size).contains(toast->panel));
            // A press on the chip reaches the chip, not the toast.
            EXPECT_FALSE(app_->undo_toast().panel_contains(chip->center()));
        }
    }
}
