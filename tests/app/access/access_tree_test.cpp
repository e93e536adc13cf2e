// The window's accessibility tree: which surface it exposes, what each node
// says, and that every control it names is one the window answers to.
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <functional>

#include "actions/vocabulary.h"
#include "app/access/access_tree.h"
#include "app/mail_app.h"
#include "app/overlays/context_menu.h"
#include "host/core/document/crdt.h"
#include "host/ui/access/access_role.h"
#include "store/doc.h"

using namespace mail;
namespace role = host::access_role;
using host::AccessNode;
using host::SemanticAction;
using host::SemanticActionKind;

// Readable QString values in failure messages.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Builds the same message for the same n each time, so a test can call message(2) again for its id
// or body instead of keeping the first copy. The date is 1000 + n, which makes a higher n the
// newer message and puts it higher in the list. The body mixes double spaces, line breaks and a
// tab on purpose, so the folding of white space in list rows can be seen.
MailMessage message(int n, FolderRole folder = FolderRole::Inbox) {
    MailMessage m;
    m.message_id = QString("<m%1@example.com>").arg(n);
    m.id = stable_message_id(m.message_id);
    m.from = MailAddress::make("Ann", "ann@example.com");
    m.subject = QString("Subject %1").arg(n);
    m.body = QString("Body  of\n\n message\t%1").arg(n);
    m.date = 1000 + n;
    m.folder = folder;
    return m;
}

// Walks the tree depth first and tests a node before its children, so among several matches the
// one nearest the start in reading order wins. The result points into the tree passed in and is
// valid as long as that tree lives; with no match it is null.
const AccessNode* find_by(const AccessNode& node,
                          const std::function<bool(const AccessNode&)>& test) {
    if (test(node)) return &node;
    for (const AccessNode& child : node.children)
        if (const AccessNode* found = find_by(child, test)) return found;
    return nullptr;
}

// Takes temporaries too, unlike find_role, so a result from one may be used no further than the
// same expression.
const AccessNode* find_id(const AccessNode& node, const QString& id) {
    return find_by(node, [&](const AccessNode& n) { return n.id == id; });
}

// A node of a tree that is gone would be read after it was freed.
const AccessNode* find_role(AccessNode&& node, const QString& role) = delete;
// Gives the first node with the role in depth-first order, the root included. A test that wants a
// later one has to index the children itself.
const AccessNode* find_role(const AccessNode& node, const QString& role) {
    return find_by(node, [&](const AccessNode& n) { return n.role == role; });
}

// Gathers ids in tree order. Nodes with an empty id are passed over, since there is nothing to
// address an action to, but their children are still visited.
void collect_ids(const AccessNode& node, QStringList& out) {
    if (!node.id.isEmpty()) out << node.id;
    for (const AccessNode& child : node.children)
        collect_ids(child, out);
}

// Looks at direct children, not deeper, so a comparison with a list checks which surfaces are
// there and their order at once.
QStringList child_roles(const AccessNode& node) {
    QStringList roles;
    for (const AccessNode& child : node.children)
        roles << child.role;
    return roles;
}

// Builds whole windows without an engine behind them, reads their accessibility trees as plain
// values, and sends actions back by node id. Tests go through make_app() first, then alternate
// act() and tree().
class AccessTreeTest : public ::testing::Test {
  protected:
    // Set before any window is made, so that code that looks up the XDG configuration directory
    // lands in the temporary one.
    void SetUp() override { qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8()); }

    // Makes a window that has been synced and laid out once, so its tree can be read straight
    // away. A width of 1280 gives the three-surface layout and 600 the single one; without
    // accounts the window shows its welcome.
    std::unique_ptr<MailApp> make_app(const std::vector<MailMessage>& messages, qreal width = 1280,
                                      bool accounts = true) {
        // Replaces the document of any window made earlier in the same test. update() and act()
        // use whatever document is current, so finish acting on one window before making the next.
        doc_ = std::make_unique<host::crdt::Document>();
        StoredConfig config;
        config.email = "me@example.com";
        config.display_name = "Me";
        std::vector<AccountRecord> records;
        if (accounts) records.push_back(new_account_record("account-1", config));
        auto state = std::make_shared<MailState>(std::move(records), 0, host::ImageStore());
        // No engine handle is passed, so no server answers; what the tests see comes from the
        // state they set up here.
        auto app = std::make_unique<MailApp>(state, std::nullopt,
                                             StateLocation::in_directory(dir_.path()));
        // With no engine to fetch mail, each message is put by hand both in the document, as the
        // server's state, and in the mailbox that the window lists.
        for (const MailMessage& m : messages) {
            (void)record_server_state(*doc_, m);
            app->state().mailbox.insert(m);
        }
        // The sync comes after the messages are in and the layout after the sync, so the rows that
        // are laid out, and the bounds taken from them, belong to these messages.
        update(*app);
        layout(*app, width);
        return app;
    }

    void update(MailApp& app) {
        host::UpdateContext context{doc_.get(), host::Clock::now(), {}};
        app.sync(context);
    }
    // The height is fixed at 800. The context menu and welcome tests compare bounds against that
    // number, so a change here has to be made there as well.
    void layout(MailApp& app, qreal width) {
        app.apply_layout({0, 0, width, 800});
        app.refresh_done();
    }
    // Returns a copy, which stays as it was when the window changes later. A window without a tree
    // fails the test here but yields an empty node, so the caller has something valid to read.
    AccessNode tree(MailApp& app) {
        auto node = app.accessibility();
        EXPECT_TRUE(node);
        return node ? *node : AccessNode{};
    }
    // Tells whether the window answered to the id with that kind of action. The action carries an
    // empty value, so this suits pressing, focusing and collapsing but not setting text.
    bool act(MailApp& app, const QString& id,
             SemanticActionKind kind = SemanticActionKind::Activate) {
        return app.perform_semantic_action(*doc_, id, SemanticAction{kind, {}});
    }

    // Apps are locals of the tests and go before the fixture does, so the directory is still there
    // while they shut down.
    QTemporaryDir dir_;
    // Each window gets a document of its own, so what one test window did to
    // the mailbox never shows in the next.
    std::unique_ptr<host::crdt::Document> doc_ = std::make_unique<host::crdt::Document>();
};

}  // namespace

TEST_F(AccessTreeTest, WideLayoutShowsFoldersListAndReaderInOrder) {
    MailMessage draft = message(3, FolderRole::Drafts);
    auto app = make_app({message(1), message(2), draft});
    // Opening a message gives the third surface the document role; with none open it is a plain
    // pane instead.
    ASSERT_TRUE(act(*app, "mail.message:" + message_key(message(2).id)));
    const AccessNode root = tree(*app);
    EXPECT_EQ(root.role, role::kApplication);
    EXPECT_EQ(root.name, "Mail");
    EXPECT_EQ(root.description, "Current view: folders, message list, and reading pane");
    EXPECT_EQ(child_roles(root), (QStringList{role::kTree, role::kList, role::kDocument}));

    const AccessNode& folders = root.children[0];
    EXPECT_EQ(folders.name, "Mail folders");
    ASSERT_EQ(folders.children.size(), 1u);
    const AccessNode& account = folders.children[0];
    EXPECT_EQ(account.name, "Me");
    EXPECT_EQ(account.id, "mail.account:0");
    EXPECT_TRUE(account.states.selected);
    EXPECT_EQ(account.states.expanded, true);
    // Inbox, Starred, Sent, Archive, Drafts, Junk and Trash: with nothing known about the server's
    // folders, the full set is shown.
    ASSERT_EQ(account.children.size(), 7u);
    EXPECT_EQ(account.children[0].name, "Inbox");
    EXPECT_EQ(account.children[0].id, "mail.folder:0:inbox");
    EXPECT_FALSE(account.children[0].bounds.isEmpty()) << "bounds come from the drawn rows";

    const AccessNode& list = root.children[1];
    EXPECT_EQ(list.name, "Inbox messages");
    // The draft is in another folder and adds no row here.
    ASSERT_EQ(list.children.size(), 3u) << "the bulk toggle and two rows";
    EXPECT_EQ(list.children[0].name, "Select messages for bulk actions");
    EXPECT_EQ(list.children[0].id, "mail.bulk:toggle");
    // Message 2 is dated 1002 and message 1 is dated 1001, so the newer one is the first row after
    // the toggle.
    const AccessNode& newest = list.children[1];
    EXPECT_EQ(newest.role, role::kListItem);
    EXPECT_EQ(newest.name, "Ann: Subject 2");
    EXPECT_EQ(newest.value, "Body of message 2") << "white space runs fold into one space";
    // Positions start at 1 and count message rows alone: the toggle is a child of the list but not
    // part of the 2.
    EXPECT_EQ(newest.position, (host::AccessPosition{1, 2}));
    EXPECT_TRUE(newest.states.selected) << "the open message is the selected row";
    EXPECT_FALSE(list.children[2].states.selected);
    EXPECT_FALSE(newest.bounds.isEmpty());

    const AccessNode& reader = root.children[2];
    EXPECT_EQ(reader.name, "Reading: Subject 2");
    EXPECT_EQ(reader.description, "Current message from Ann; 1 message in this conversation");
    ASSERT_GE(reader.children.size(), 2u);
    const AccessNode& toolbar = reader.children[0];
    EXPECT_EQ(toolbar.name, "Message actions");
    QStringList names;
    // An id here has the form surface:message key:verb, and section(':', 2) keeps what follows the
    // second colon, such as "reply". This works because the key has no colon in it.
    for (const AccessNode& b : toolbar.children)
        names << b.name + "=" + b.id.section(':', 2);
    EXPECT_EQ(names, (QStringList{"Reply=reply", "Archive=archive", "Delete=delete",
                                  "Toggle star=star", "Toggle read=read"}));
    EXPECT_EQ(reader.children[1].name, "From Ann");
    // The reader gives the body as it is, line breaks and tab included, where the list row gave
    // the folded text.
    EXPECT_EQ(reader.children[1].value, message(2).body);

    // Drafts are listed under their own label.
    ASSERT_TRUE(act(*app, "mail.folder:0:drafts"));
    // A new tree has to be taken after the folder changes, since the earlier one is a copy that
    // still shows the Inbox.
    const AccessNode drafts = tree(*app);
    const AccessNode* row = find_id(drafts, "mail.message:" + message_key(draft.id));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "Draft: Subject 3");
}

// At 600 wide the window exposes one surface at a time: the list at first, and the reader in its
// place once a message is open. The folders are not in the tree in either state.
TEST_F(AccessTreeTest, NarrowLayoutWithTheReaderShownHoldsOnlyTheReader) {
    auto app = make_app({message(1)}, 600);
    EXPECT_EQ(tree(*app).description, "Current view: message list");
    // Passing a temporary tree is fine here, because child_roles() returns strings of its own and
    // no pointers into the tree.
    EXPECT_EQ(child_roles(tree(*app)), QStringList{role::kList});
    ASSERT_TRUE(act(*app, "mail.message:" + message_key(message(1).id)));
    update(*app);
    layout(*app, 600);
    const AccessNode root = tree(*app);
    EXPECT_EQ(root.description, "Current view: reading pane");
    EXPECT_EQ(child_roles(root), QStringList{role::kDocument});
}

// A reference window supplies the ids, and each id is then tried on a new window brought to the
// same state. Sharing one window would not do, because pressing one control can change or remove
// the others.
TEST_F(AccessTreeTest, EveryControlTheMainTreeNamesIsAnsweredByTheWindow) {
    const std::vector<MailMessage> messages{message(1), message(2), message(5, FolderRole::Trash)};
    // Bulk mode has its own toolbar and replaces the reader, so it names other controls and needs
    // its own round.
    for (bool bulk : {false, true}) {
        auto reference = make_app(messages);
        ASSERT_TRUE(act(*reference, "mail.message:" + message_key(message(1).id)));
        if (bulk) {
            ASSERT_TRUE(act(*reference, "mail.bulk:toggle"));
        }
        QStringList ids;
        collect_ids(tree(*reference), ids);
        // Without this the loop below would pass on a tree that names no controls.
        ASSERT_GT(ids.size(), 10);
        for (const QString& id : ids) {
            auto app = make_app(messages);
            ASSERT_TRUE(act(*app, "mail.message:" + message_key(message(1).id)));
            if (bulk) {
                ASSERT_TRUE(act(*app, "mail.bulk:toggle"));
            }
            // Collapse is tried when Activate is refused, so a control counts as answered if it
            // takes either of the two.
            const bool handled = act(*app, id) || act(*app, id, SemanticActionKind::Collapse);
            EXPECT_TRUE(handled) << id.toStdString() << (bulk ? " in bulk mode" : "");
        }
    }
}

// Permanent deletion takes the place of the last toolbar button when the whole selection is in
// Trash. One message from elsewhere brings back the ordinary move to Trash.
TEST_F(AccessTreeTest, BulkSelectionOffersPermanentDeletionOnlyForAnAllTrashSelection) {
    const MailMessage in_trash = message(1, FolderRole::Trash);
    const MailMessage other_trash = message(2, FolderRole::Trash);
    const MailMessage in_inbox = message(3);
    const struct {
        const char* name;
        std::vector<MessageId> selection;
        QString last_verb;
        QString count;
    } cases[] = {
        {"empty selection", {}, "delete", "0 selected"},
        {"one outside Trash", {in_trash.id, in_inbox.id}, "delete", "2 selected"},
        {"all in Trash", {in_trash.id, other_trash.id}, "purge", "2 selected"},
    };
    for (const auto& c : cases) {
        auto app = make_app({in_trash, other_trash, in_inbox});
        ASSERT_TRUE(act(*app, "mail.bulk:toggle"));
        // Written straight into the state because the window lists one folder at a time, and
        // pressing rows could not mix Trash and Inbox messages.
        app->state().bulk_selection = c.selection;
        const AccessNode root = tree(*app);
        const AccessNode* toolbar = find_role(root, role::kToolbar);
        ASSERT_TRUE(toolbar) << c.name;
        EXPECT_EQ(toolbar->name, c.count) << c.name;
        // The count stays at five in each case, so the two verbs replace one another and never
        // stand side by side.
        ASSERT_EQ(toolbar->children.size(), 5u) << c.name;
        EXPECT_EQ(toolbar->children.back().id, "mail.bulk:" + c.last_verb) << c.name;
        EXPECT_EQ(toolbar->children.back().name,
                  c.last_verb == "purge" ? "Delete selected trashed messages permanently"
                                         : "Move selected messages to Trash")
            << c.name;
        const AccessNode& reader = root.children.back();
        EXPECT_EQ(reader.role, role::kPane) << c.name;
        EXPECT_EQ(reader.name, c.count) << c.name;
        // The toggle that starts bulk mode stays the first child of the list and changes its name
        // to say that it now ends it.
        EXPECT_EQ(root.children[1].children[0].name, "Done selecting messages") << c.name;
    }
}

// A preview and an opened message show the same reader, so the description is what tells a
// listener that the read state was left alone.
TEST_F(AccessTreeTest, APreviewIsDescribedAsSuchAndAnOpenedMessageIsNot) {
    const MailMessage m = message(1);
    auto app = make_app({m});
    // The preview is reached through an encoded operation, the way a command from outside the
    // window's controls comes in, while opening is a press on the row.
    const auto payload =
        encode_mail_operation(operation::InspectMessage{message_key(m.id)}).payload;
    ASSERT_TRUE(app->perform_operation(*doc_, OperationClass::View, kMailOperationKind, payload));
    // The tree is kept in a named variable because find_role() returns a pointer into it and
    // refuses temporaries.
    const AccessNode previewed_tree = tree(*app);
    const AccessNode* previewed = find_role(previewed_tree, role::kDocument);
    ASSERT_TRUE(previewed);
    EXPECT_EQ(previewed->description,
              "Current message from Ann; 1 message in this conversation; previewing without "
              "changing its read state");

    // A second window, so the first one's preview has no part in what opening does.
    auto opened_app = make_app({m});
    ASSERT_TRUE(act(*opened_app, "mail.message:" + message_key(m.id)));
    const AccessNode opened_tree = tree(*opened_app);
    const AccessNode* opened = find_role(opened_tree, role::kDocument);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->description, "Current message from Ann; 1 message in this conversation");
}

TEST_F(AccessTreeTest, ListDescribesSearchesEmptyFoldersAndConversations) {
    MailMessage first = message(1);
    MailMessage reply = message(2);
    // Refers to the first message's Message-ID, which joins the two in one conversation. The list
    // then has two children: the toggle and a single row for both messages.
    reply.thread_ref = first.message_id;
    auto app = make_app({first, reply});
    const AccessNode listed = tree(*app);
    const AccessNode* list = find_role(listed, role::kList);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->children.size(), 2u);
    EXPECT_EQ(list->children[1].description, "2 messages in this conversation");

    // The tree is built from the state when it is asked for, so the new query shows without a sync
    // in between.
    app->state().search_query = "no such words";
    const AccessNode searched = tree(*app);
    list = find_role(searched, role::kList);
    EXPECT_EQ(list->name, "Search results in Inbox");
    EXPECT_EQ(list->description, "No matching messages");

    // A query of blanks counts as no search: the list below is named "Junk messages" and not as
    // search results.
    app->state().search_query = "  ";
    ASSERT_TRUE(act(*app, "mail.folder:0:junk"));
    const AccessNode junk = tree(*app);
    list = find_role(junk, role::kList);
    EXPECT_EQ(list->name, "Junk messages");
    EXPECT_EQ(list->description, "No messages in Junk");
    EXPECT_EQ(find_role(junk, role::kPane)->name, "No conversation selected");
}

TEST_F(AccessTreeTest, AttachmentButtonsSayTheirSizeAndWhetherTheyNeedDownloading) {
    MailMessage m = message(1);
    // 1536 bytes are 1.5 times 1024 and read "1.5 KB". The next one's 2048 bytes come to exactly 2
    // and read "2 KB", without a decimal.
    m.attachments.push_back(
        {"report.pdf", "application/pdf", QByteArray(1536, 'x'), {}, 1536, true});
    m.attachments.push_back({"later.zip", "application/zip", {}, {}, 2048, false});
    auto app = make_app({m});
    ASSERT_TRUE(act(*app, "mail.message:" + message_key(m.id)));
    const AccessNode root = tree(*app);
    // The number after this prefix is the attachment's index in the message, from 0.
    const QString prefix = "mail.reader:" + message_key(m.id) + ":save-attachment:";
    const AccessNode* loaded = find_id(root, prefix + "0");
    const AccessNode* absent = find_id(root, prefix + "1");
    ASSERT_TRUE(loaded && absent);
    EXPECT_EQ(loaded->name, "Save attachment report.pdf (1.5 KB)");
    EXPECT_EQ(loaded->description, "");
    EXPECT_EQ(absent->name, "Save attachment later.zip (2 KB)");
    EXPECT_EQ(absent->description, "Download this attachment before saving it");
}

// With an operation running and a status text set, these two nodes come before the folders,
// progress first. Code that indexes the root's children must allow for that shift.
TEST_F(AccessTreeTest, ProgressAndStatusLeadTheMainTree) {
    auto app = make_app({message(1)});
    app->set_operation_running(true);
    app->state().status_text = "Syncing…";
    const AccessNode root = tree(*app);
    ASSERT_GE(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].role, role::kProgress);
    EXPECT_EQ(root.children[0].name, "Syncing mail");
    EXPECT_TRUE(root.children[0].states.busy);
    EXPECT_EQ(root.children[1].role, role::kStatus);
    EXPECT_EQ(root.children[1].name, "Syncing…");
}

TEST_F(AccessTreeTest, AnOpenConfirmationHidesEverythingElse) {
    // One and two messages, to cover both the singular and the plural wording.
    for (std::size_t n : {1u, 2u}) {
        std::vector<MailMessage> trashed;
        for (std::size_t i = 0; i < n; ++i)
            trashed.push_back(message(int(i) + 1, FolderRole::Trash));
        auto app = make_app(trashed);
        // The order of these presses matters: select-all takes what the open folder lists, and
        // purge is offered for a selection that lies wholly in Trash.
        ASSERT_TRUE(act(*app, "mail.folder:0:trash"));
        ASSERT_TRUE(act(*app, "mail.bulk:toggle"));
        ASSERT_TRUE(act(*app, "mail.bulk:select-all"));
        ASSERT_TRUE(act(*app, "mail.bulk:purge"));
        const AccessNode root = tree(*app);
        // The dialog is the root itself and not a child of the application node, which is what
        // keeps the list behind it out of reach.
        EXPECT_EQ(root.role, role::kDialog);
        EXPECT_EQ(root.name, "Delete permanently?");
        EXPECT_EQ(root.description,
                  QString("%1 trashed %2 will be removed from this mailbox and cannot be "
                          "recovered from the server.")
                      .arg(n)
                      .arg(n == 1 ? "message" : "messages"));
        ASSERT_EQ(root.children.size(), 2u);
        EXPECT_EQ(root.children[0].id, "mail.bulk-purge:cancel");
        EXPECT_EQ(root.children[1].id, "mail.bulk-purge:confirm");
        EXPECT_FALSE(find_role(root, role::kList)) << "nothing of the main tree is exposed";
        EXPECT_TRUE(root.bounds.contains(root.children[1].bounds));
        // Cancelling brings the application tree back. The id can still be read after the press
        // because root is a copy.
        ASSERT_TRUE(act(*app, root.children[0].id));
        EXPECT_EQ(tree(*app).role, role::kApplication);
    }
}

TEST_F(AccessTreeTest, ContextMenuItemsCarryTheirPlaceShortcutAndHighlight) {
    const MailMessage m = message(1);
    auto app = make_app({m});
    // Ten units from the right and bottom edges of a 1280 by 800 window, where a menu opened at
    // the pointer would run over both.
    app->open_context_menu(m.id, QPointF(1270, 790));
    const AccessNode menu = tree(*app);
    EXPECT_EQ(menu.role, role::kMenu);
    EXPECT_EQ(menu.name, "Message actions");
    // The menu keeps 8 units off the edge; the 0.01 allows for rounding in floating point.
    EXPECT_LE(menu.bounds.right(), 1280 - 8 + 0.01) << "kept inside the window's edges";
    EXPECT_LE(menu.bounds.bottom(), 800 - 8 + 0.01);
    const int size = int(menu.children.size());
    ASSERT_GE(size, 5);
    for (int i = 0; i < size; ++i) {
        const AccessNode& item = menu.children[std::size_t(i)];
        // The index in the id starts at 0 while the position read out starts at 1, so the third
        // item is id 2 and position 3.
        EXPECT_EQ(item.id, QString("mail.context:%1:%2").arg(message_key(m.id)).arg(i));
        EXPECT_EQ(item.position, (host::AccessPosition{i + 1, size}));
        EXPECT_EQ(item.states.selected, i == 0);
        EXPECT_TRUE(menu.bounds.contains(item.bounds));
    }
    EXPECT_EQ(menu.children[0].name, "Reply");
    EXPECT_EQ(menu.children[0].description, "Shortcut: R");
    // Focus moves the highlight without running the item, so the menu is still open when its tree
    // is read again.
    ASSERT_TRUE(act(*app, menu.children[2].id, SemanticActionKind::Focus));
    EXPECT_TRUE(tree(*app).children[2].states.selected);
}

// Calls the geometry function directly with three items. A panel that fits stays at the anchor;
// otherwise it moves in to 8 units from the right or bottom edge, or 4 from the left or top.
TEST_F(AccessTreeTest, ContextMenuStaysInsideTheWindow) {
    const QRectF root(0, 0, 1000, 700);
    const struct {
        QPointF anchor;
        qreal scale;
        QPointF top_left;
    } cases[] = {
        {{100, 100}, 1.0, {100, 100}}, {{990, 100}, 1.0, {1000 - 8 - 248, 100}},
        {{-50, -50}, 1.0, {4, 4}},     {{100, 690}, 1.0, {100, 700 - 8 - (54 + 36 * 3)}},
        {{100, 100}, 3.0, {100, 100}},
    };
    for (const auto& c : cases) {
        const ContextMenuGeometry geometry = context_menu_geometry(c.anchor, 3, c.scale, root);
        const QRectF menu = geometry.panel;
        EXPECT_EQ(menu.topLeft(), c.top_left) << c.anchor.x() << "," << c.anchor.y();
        // Scaling stops at 2: the case with scale 3 expects a panel 496 wide, not 744.
        const qreal s = std::min(c.scale, 2.0);
        EXPECT_EQ(menu.width(), 248 * s);
        // Rows are 36 high and inset by 6 at the sides. The second runs from 84 to 120 below the
        // panel's top, so the first starts at 48; at scale 2 these become 168 and 240.
        EXPECT_EQ(geometry.items[1], QRectF(QPointF(menu.left() + 6 * s, menu.top() + 84 * s),
                                            QPointF(menu.right() - 6 * s, menu.top() + 120 * s)));
    }
}

// Composing and having no account each take over the whole tree, so the message list must not be
// found in either.
TEST_F(AccessTreeTest, ComposeAndNoAccountsReplaceTheMainTree) {
    auto app = make_app({message(1)});
    ASSERT_TRUE(app->perform_operation(*doc_, OperationClass::View, kMailOperationKind,
                                       encode_mail_operation(operation::ComposeNew{}).payload));
    layout(*app, 1280);
    const AccessNode compose = tree(*app);
    EXPECT_EQ(compose.name, "Compose email");
    EXPECT_FALSE(find_role(compose, role::kList));

    auto empty = make_app({}, 1280, false);
    const AccessNode welcome = tree(*empty);
    EXPECT_EQ(welcome.role, role::kApplication);
    EXPECT_EQ(welcome.name, "Mail");
    EXPECT_FALSE(find_role(welcome, role::kList));
}

// Without an account the welcome's "Add account" is the only way on: a screen
// reader must be able to reach and press it, and pressing it opens the sheet.
TEST_F(AccessTreeTest, TheWelcomeOffersAddAccountToAssistiveTechnology) {
    auto empty = make_app({}, 1280, false);
    const AccessNode welcome = tree(*empty);
    const AccessNode* add = find_id(welcome, "mail.welcome:add-account");
    ASSERT_TRUE(add) << "no control under the welcome";
    EXPECT_EQ(add->role, role::kButton);
    EXPECT_EQ(add->name, "Add account");
    EXPECT_FALSE(add->bounds.isEmpty());
    // The same width and height that make_app() and layout() use, so the button is inside the
    // visible window.
    EXPECT_TRUE(QRectF(0, 0, 1280, 800).contains(add->bounds));
    const AccessNode* pane = find_role(welcome, role::kPane);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->name, "Welcome to Mail");

    ASSERT_TRUE(act(*empty, add->id));
    EXPECT_TRUE(empty->setup_open());
    EXPECT_EQ(tree(*empty).name, "Mail account setup");
    // Covered by the sheet, or once an account exists, the button is not there.
    EXPECT_FALSE(act(*empty, add->id));
    auto with_account = make_app({message(1)});
    // A temporary tree will do, since the pointer is tested for null and dropped within this one
    // expression.
    EXPECT_FALSE(find_id(tree(*with_account), add->id));
    // A stale id is refused, and the next line checks that the refusal did not open the sheet all
    // the same.
    EXPECT_FALSE(act(*with_account, add->id));
    EXPECT_FALSE(with_account->setup_open());
}
