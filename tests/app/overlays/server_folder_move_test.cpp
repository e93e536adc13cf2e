// Moving messages into the account's server folders without a role: the
// context menu's "Move to…" list, the window's move of a whole conversation
// (document first, then one command per message to its own account), its
// undo, and the same move through the resource tree outside callers use.
#include <gtest/gtest.h>

#include <algorithm>

#include "../window_fixture.h"
#include "actions/vocabulary.h"
#include "app/overlays/move_menu.h"
#include "host/ui/canvas.h"
#include "views/move_destinations.h"
#include "views/undo.h"

using namespace mail;
using namespace mail::testing;

namespace {

const host::KeyEvent kCtrlZ{true, Qt::Key_Z, QString(QChar(0x1a)), Qt::ControlModifier};
const QString kMe = "me@example.com";

ServerMailbox box(const char* name, QStringList path, std::optional<FolderRole> role = {},
                  bool selectable = true) {
    return {name, std::move(path), role, selectable, std::nullopt, std::nullopt};
}

// A three-message conversation and an unrelated message in the Inbox of an
// account whose server lists folders of its own; another account lists one too.
class ServerFolderMoveTest : public WindowTest {
  protected:
    void open_window() {
        backend_->silent = true;  // no fetch answer takes the messages away
        make_app({1280, 800}, true);
        thread = conversation(3);
        for (const MailMessage& m : thread)
            add(m);
        add(other);
        state().server_mailboxes.insert(
            kMe,
            {box("INBOX", {"Inbox"}, FolderRole::Inbox), box("Clients", {"Clients"}, {}, false),
             box("Clients/Northwind", {"Clients", "Northwind"}), box("Projects", {"Projects"}),
             box("Archive", {"Archive"}, FolderRole::Archive)});
        state().server_mailboxes.insert("bob@two.example", {box("Bobs", {"Bobs"})});
        update();
        layout();
    }
    MailState& state() { return app_->state(); }
    MessageId row() { return conversation_row(state(), thread); }
    // The moves the worker received since `from`.
    std::vector<EngineCommand::MoveMessage> moves_sent(std::size_t from = 0) {
        settle();
        std::vector<EngineCommand::MoveMessage> out;
        const std::vector<EngineCommand> all = commands();
        for (std::size_t i = from; i < all.size(); ++i)
            if (const auto* move = std::get_if<EngineCommand::MoveMessage>(&all[i].payload)) {
                EXPECT_EQ(all[i].settings ? all[i].settings->email : QString(), kMe);
                out.push_back(*move);
            }
        return out;
    }
    void expect_thread_in(FolderRole role, const QByteArray& name) {
        for (const MailMessage& m : thread) {
            SCOPED_TRACE(m.subject.toStdString());
            EXPECT_EQ(find(m).folder, role);
            EXPECT_EQ(find(m).folder_name, name);
            EXPECT_EQ(folder_of(doc_, message_key(m.id)), role);
            EXPECT_EQ(folder_name_of(doc_, message_key(m.id)), name);
        }
    }
    bool activate(const QString& target) {
        return app_->perform_semantic_action(doc_, target,
                                             {host::SemanticActionKind::Activate, {}});
    }

    std::vector<MailMessage> thread;
    MailMessage other = message(9);
};

QStringList labels(const std::vector<MoveDestination>& folders) {
    QStringList out;
    for (const MoveDestination& d : folders)
        out << d.label();
    return out;
}

}  // namespace

// The list offered another account's folders, a parent that cannot hold mail,
// or the folder the message is in.
TEST_F(ServerFolderMoveTest, TheMoveListHoldsOnlyTheAccountsSelectableFolders) {
    open_window();
    app_->open_context_menu(row(), QPointF(400, 200));
    const auto& items = app_->admission().context_menu->items;
    const auto move_to = std::find(items.begin(), items.end(), ContextAction::MoveTo);
    ASSERT_NE(move_to, items.end());
    // Down to "Move to…" and Right opens its list, as a submenu does.
    send(key(Qt::Key_Home));
    for (auto i = items.begin(); i != move_to; ++i)
        send(key(Qt::Key_Down));
    send(key(Qt::Key_Right));
    ASSERT_TRUE(app_->admission().context_menu->folders);
    EXPECT_EQ(labels(app_->admission().context_menu->folders->all),
              QStringList({"Sent", "Archive", "Junk", "Trash", "Clients / Northwind", "Projects"}));

    // Its card draws them, and a listener reaches each one.
    host::RecordingCanvas canvas;
    app_->draw(canvas, host::Theme::dark());
    for (const char* text : {"Move to", "Northwind", "Clients / ", "Projects"})
        EXPECT_TRUE(canvas.texts().contains(text)) << text;
    const auto tree = app_->accessibility();
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->children.size(), 6u);
    EXPECT_EQ(tree->children[5].name, "Projects");

    // Escape goes back to the actions; a message in a server folder leaves
    // that folder out and offers the Inbox.
    send(key(Qt::Key_Escape));
    EXPECT_FALSE(app_->admission().context_menu->folders);
    MailMessage filed = message(20, FolderRole::Other);
    filed.folder_name = "Projects";
    add(filed);
    EXPECT_EQ(labels(move_destinations(state(), find(filed))),
              QStringList({"Inbox", "Sent", "Archive", "Junk", "Trash", "Clients / Northwind"}));
    // Another account's message is offered that account's folders only.
    StoredConfig bob;
    bob.email = "bob@two.example";
    state().accounts.push_back(new_account_record("account-2", bob));
    MailMessage theirs = message(21);
    theirs.account = "bob@two.example";
    EXPECT_EQ(labels(move_destinations(state(), theirs)),
              QStringList({"Sent", "Archive", "Junk", "Trash", "Bobs"}));
}

// A conversation moved into a server folder left messages behind, or asked
// the server to move them into a role folder: each message goes through the
// document, and the server hears one move per message into that mailbox.
// Undo then brings every one of them back.
TEST_F(ServerFolderMoveTest, AConversationMovesIntoTheMailboxAndUndoBringsItBack) {
    open_window();
    state().reader_message = row();
    const std::size_t before = commands().size();
    app_->open_context_menu(row(), QPointF(400, 200));
    const auto& items = app_->admission().context_menu->items;
    const auto move_to = std::find(items.begin(), items.end(), ContextAction::MoveTo);
    ASSERT_TRUE(activate(QString("mail.context:%1:%2")
                             .arg(message_key(row()))
                             .arg(std::size_t(move_to - items.begin()))));
    // Typing narrows the list; Enter moves into the one left.
    for (QChar c : QString("proj"))
        send(typed(c));
    ASSERT_EQ(app_->admission().context_menu->folders->shown().size(), 1u);
    send(key(Qt::Key_Return));
    EXPECT_FALSE(app_->admission().context_menu);
    expect_thread_in(FolderRole::Other, "Projects");
    EXPECT_FALSE(state().grouping(FolderRole::Inbox).entries.empty());  // the other message
    const auto sent = moves_sent(before);
    ASSERT_EQ(sent.size(), thread.size());
    for (const auto& move : sent) {
        EXPECT_EQ(move.destination, FolderRole::Other);
        EXPECT_EQ(move.destination_mailbox, "Projects");
        EXPECT_EQ(move.message.folder, FolderRole::Inbox);  // where the server finds it
    }
    ASSERT_TRUE(app_->undo_toast().open());
    EXPECT_EQ(app_->undo_toast().change()->text, "Moved 3 messages to Projects");

    const std::size_t moved = commands().size();
    EXPECT_EQ(send(kCtrlZ), host::EventResult::Handled);
    expect_thread_in(FolderRole::Inbox, {});
    const auto back = moves_sent(moved);
    ASSERT_EQ(back.size(), thread.size());
    for (const auto& move : back) {
        EXPECT_EQ(move.destination, FolderRole::Inbox);
        EXPECT_EQ(move.message.folder, FolderRole::Other);
        EXPECT_EQ(move.message.folder_name, "Projects");
    }
}

// Undoing a move out of a server folder put the message in a role folder, or
// asked the server for a move into no mailbox.
TEST_F(ServerFolderMoveTest, UndoingAMoveOutOfAServerFolderPutsItBackThere) {
    open_window();
    MailMessage filed = message(20, FolderRole::Other);
    filed.folder_name = "Clients/Northwind";
    add(filed);
    ASSERT_EQ(folder_name_of(doc_, message_key(filed.id)), "Clients/Northwind");
    const std::size_t before = commands().size();
    ASSERT_TRUE(state().move_message(doc_, filed.id, FolderRole::Archive));
    EXPECT_TRUE(find(filed).folder_name.isEmpty());
    const UndoResult undone = undo_moves(state(), doc_, state().moves);
    EXPECT_EQ(undone.status, "Moved 1 message back to Clients/Northwind");
    EXPECT_EQ(find(filed).folder, FolderRole::Other);
    EXPECT_EQ(find(filed).folder_name, "Clients/Northwind");
    EXPECT_EQ(folder_name_of(doc_, message_key(filed.id)), "Clients/Northwind");
    app_->drain_requests(doc_);
    const auto sent = moves_sent(before);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].destination, FolderRole::Other);
    EXPECT_EQ(sent[1].destination_mailbox, "Clients/Northwind");
    EXPECT_EQ(sent[1].message.folder, FolderRole::Archive);
}

// A move into another account's folder, or into a parent that holds no mail,
// reached the document or the server.
TEST_F(ServerFolderMoveTest, AFolderTheMessagesAccountDoesNotListIsRefused) {
    open_window();
    const std::size_t before = commands().size();
    for (const QByteArray& folder : {QByteArray("Bobs"), QByteArray("Clients"),
                                     QByteArray("Archive"), QByteArray("Nowhere")}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_FALSE(state().move_to_server_folder(doc_, other.id, folder));
        EXPECT_EQ(find(other).folder, FolderRole::Inbox);
        EXPECT_EQ(folder_of(doc_, message_key(other.id)), FolderRole::Inbox);
        EXPECT_FALSE(pending_of(doc_, message_key(other.id)));
        EXPECT_TRUE(state().status_text);
    }
    // An outside caller is refused the same way.
    const std::string key = ("mail.message:" + message_key(other.id)).toStdString();
    EXPECT_EQ(
        app_->invoke_resource_action(doc_, "b", key, "move-to:mailbox:Bobs", {}, Origin::Outside)
            .kind,
        InvocationOutcome::Kind::Failed);
    EXPECT_EQ(folder_of(doc_, message_key(other.id)), FolderRole::Inbox);
    EXPECT_TRUE(moves_sent(before).empty());
}

// Automation and assistive technology could not move a message or a
// conversation into a server folder: the resources offer each folder of the
// message's own account, and invoking one moves as the window does.
TEST_F(ServerFolderMoveTest, TheResourceTreeMovesMessagesAndConversationsIntoServerFolders) {
    open_window();
    const std::size_t before = commands().size();
    const std::string message_id = ("mail.message:" + message_key(other.id)).toStdString();
    const auto resource = app_->resolve_action_resource(&doc_, message_id);
    ASSERT_TRUE(resource);
    QStringList offered;
    for (const auto& action : resource->actions)
        if (QString::fromStdString(action.id).startsWith("move-to:"))
            offered << QString::fromStdString(action.id);
    EXPECT_EQ(offered,
              QStringList({"move-to:mailbox:Clients/Northwind", "move-to:mailbox:Projects"}));
    EXPECT_EQ(app_->invoke_resource_action(doc_, "m", message_id, "move-to:mailbox:Projects", {},
                                           Origin::Outside),
              InvocationOutcome::completed({message_id}));
    EXPECT_EQ(find(other).folder_name, "Projects");
    ASSERT_EQ(moves_sent(before).size(), 1u);
    EXPECT_EQ(moves_sent(before)[0].destination_mailbox, "Projects");

    // The conversation's resource moves all of it in one change.
    const host::actions::Resource root = app_->root_resource(&doc_);
    std::function<const host::actions::Resource*(const host::actions::Resource&)> thread_of =
        [&](const host::actions::Resource& r) -> const host::actions::Resource* {
        if (r.kind == "mail.thread" && r.children.size() == thread.size()) return &r;
        for (const auto& child : r.children)
            if (const auto* found = thread_of(child)) return found;
        return nullptr;
    };
    const host::actions::Resource* conversation = thread_of(root);
    ASSERT_TRUE(conversation);
    const std::size_t moved = commands().size();
    const auto outcome = app_->invoke_resource_action(
        doc_, "t", conversation->id, "move-to:mailbox:Clients/Northwind", {}, Origin::Outside);
    EXPECT_EQ(outcome.kind, InvocationOutcome::Kind::Completed);
    expect_thread_in(FolderRole::Other, "Clients/Northwind");
    EXPECT_EQ(moves_sent(moved).size(), thread.size());

    // The vocabulary carries the folder id through its JSON unchanged.
    const MailAction move = action::Move{{"k"}, server_folder_id("Projects/2026 ✓")};
    const auto encoded = encode_mail_action(move);
    const auto decoded = decode_mail_action(encoded.kind, encoded.payload);
    ASSERT_TRUE(std::holds_alternative<MailAction>(decoded));
    EXPECT_EQ(std::get<MailAction>(decoded), move);
}

// A long list ran off a short window, or scrolling and pressing picked a
// folder other than the one drawn under the pointer.
TEST_F(ServerFolderMoveTest, ALongListScrollsInsideTheWindowAndAPressMovesIntoTheRowUnderIt) {
    open_window();
    std::vector<ServerMailbox> many;
    for (int n = 0; n < 30; ++n) {
        const QByteArray name = "Folder " + QByteArray::number(n);
        many.push_back(box(name.constData(), {QString::fromUtf8(name)}));
    }
    state().server_mailboxes.insert(kMe, many);
    for (const QSizeF size : {QSizeF(1280, 800), QSizeF(900, 300)}) {
        SCOPED_TRACE(size.height());
        size_ = size;
        layout();
        app_->open_context_menu(other.id, QPointF(400, 40));
        layout();
        const auto& items = app_->admission().context_menu->items;
        const auto move_to = std::find(items.begin(), items.end(), ContextAction::MoveTo);
        send(press(
            app_->context_menu_geometry()->items[std::size_t(move_to - items.begin())].center()));
        ASSERT_TRUE(app_->admission().context_menu->folders);
        const auto card = app_->context_menu_geometry();
        EXPECT_LE(card->items.size(), kMoveMenuRows);
        EXPECT_LT(card->items.size(), app_->admission().context_menu->folders->all.size());
        EXPECT_GE(card->panel.top(), 0);
        EXPECT_LE(card->panel.bottom(), size.height());
        send(key(Qt::Key_Escape));
        send(key(Qt::Key_Escape));
        EXPECT_FALSE(app_->admission().context_menu);
    }
    // Three notches down, then a press on the first row on the card.
    size_ = {1280, 800};
    layout();
    app_->open_context_menu(other.id, QPointF(400, 40));
    send(key(Qt::Key_End));
    send(key(Qt::Key_Up));
    send(key(Qt::Key_Return));
    const QPointF on_card = app_->context_menu_geometry()->items.front().center();
    for (int i = 0; i < 3; ++i)
        send(wheel(on_card, -40));
    const FolderChoice& choice = *app_->admission().context_menu->folders;
    ASSERT_EQ(choice.first, 3u);
    const MoveDestination under = choice.all[choice.shown()[3]];
    send(press(on_card));
    EXPECT_FALSE(app_->admission().context_menu);
    EXPECT_EQ(find(other).folder, under.role);
    EXPECT_EQ(find(other).folder_name, under.mailbox);
}

// The context menu was reached only by a right-click or assistive
// technology: Shift-F10 and the Menu key open it on the selected message, and
// V opens it on its folder list, from which Enter moves the message.
TEST_F(ServerFolderMoveTest, TheKeyboardOpensTheMenuAndVGoesStraightToTheFolderList) {
    open_window();
    state().reader_message = row();
    for (const host::KeyEvent& opener :
         {key(Qt::Key_F10, {}, Qt::ShiftModifier), key(Qt::Key_Menu)}) {
        send(opener);
        ASSERT_TRUE(app_->admission().context_menu);
        EXPECT_EQ(app_->admission().context_menu->message, row());
        EXPECT_FALSE(app_->admission().context_menu->folders);
        send(key(Qt::Key_Escape));
        EXPECT_FALSE(app_->admission().context_menu);
    }
    send(key(Qt::Key_F10));
    EXPECT_FALSE(app_->admission().context_menu) << "F10 alone is not the menu key";

    const std::size_t before = commands().size();
    send(key(Qt::Key_V, "v"));
    ASSERT_TRUE(app_->admission().context_menu && app_->admission().context_menu->folders);
    for (QChar c : QString("proj"))
        send(key(Qt::Key_A + (c.unicode() - 'a'), QString(c)));
    ASSERT_EQ(labels(app_->admission().context_menu->folders->all).size(), 6);
    send(key(Qt::Key_Return));
    EXPECT_FALSE(app_->admission().context_menu);
    const auto moves = moves_sent(before);
    ASSERT_EQ(moves.size(), thread.size());
    for (const auto& move : moves)
        EXPECT_EQ(move.destination_mailbox, "Projects");
}
