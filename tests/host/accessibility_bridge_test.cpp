// The bridge from AccessNode trees to Qt's accessibility objects: what a
// screen reader sees of a window, that objects survive rebuilds, that changes
// raise events and that actions reach the widget as semantic actions.
#include <gtest/gtest.h>
#include <QAccessible>

#include "host/ui/access/access_role.h"
#include "host/ui/access/accessibility_bridge.h"
#include "host/ui/window.h"

using namespace host;
namespace role = host::access_role;

namespace {

// A root widget whose tree the test writes, recording the actions it is asked for.
class TreeWidget : public Widget {
  public:
    // Empty because the tests look at the tree and the recorded actions, never at painted output.
    void draw(Canvas&, const Theme&) override {}
    std::optional<AccessNode> accessibility() override { return tree; }
    // Accepts whatever it is asked and keeps it in call order, so an action the bridge holds back
    // shows up as a missing entry in performed.
    bool perform_semantic_action(const QString& target, const SemanticAction& action) override {
        performed.push_back({target, action});
        return true;
    }

    // A test changes this and then calls refresh() on the bridge, which is what makes the new tree
    // take effect.
    std::optional<AccessNode> tree;
    std::vector<std::pair<QString, SemanticAction>> performed;
};

// Rows differ in name and identifier but share one rectangle, so geometry can't be what tells them
// apart. The sixth initializer is the identifier that rebuilds and actions depend on.
AccessNode row(const QString& name, const QString& id, bool selected = false) {
    AccessNode node{role::kListItem, name, {}, QRectF(10, 20, 200, 40), {}, id};
    node.states.selected = selected;
    return node;
}

// The tests address these nodes by position: child 0 is the list, child 1 the subject and child 2
// the password. The root and the list carry no identifier, which the action test relies on, so
// keep the order and the gaps when extending the tree.
AccessNode sample_tree() {
    AccessNode root{role::kApplication, "Mail", "Current view: message list", {}, {}};
    AccessNode list{role::kList, "Inbox messages", {}, QRectF(0, 0, 400, 600), {}};
    list.children.push_back(row("Ann: Hello", "mail.message:a"));
    list.children.push_back(row("Bob: Lunch", "mail.message:b"));
    root.children.push_back(std::move(list));
    AccessNode input{role::kTextInput,       "Subject",       {}, QRectF(0, 0, 100, 20), {},
                     "mail.compose:subject", QString("Hello")};
    root.children.push_back(std::move(input));
    // Has the same role as the subject but is given no value. The tests expect this node to be
    // reported as a password field with empty text.
    AccessNode password{role::kTextInput, "Password", {}, {}, {}, "mail.setup:field:3"};
    root.children.push_back(std::move(password));
    return root;
}

// Holds a copy of the name rather than the interface, since the object behind an event may be gone
// by the time a test looks.
struct Recorded {
    QAccessible::Event type;
    QString name;
};
// The event sink is a free function without state of its own, so it reaches the running fixture's
// list through this pointer. It is null outside a test.
std::vector<Recorded>* g_events = nullptr;

// The name is read while the event is being delivered. That is how a destroyed row can still be
// found by name: the sink has to run while its interface still answers.
void record(QAccessibleEvent* event) {
    if (!g_events) return;
    QAccessibleInterface* iface = event->accessibleInterface();
    g_events->push_back({event->type(), iface ? iface->text(QAccessible::Name) : QString()});
}

class AccessBridgeTest : public ::testing::Test {
  protected:
    // The tree is filled in before the window takes the widget, and the list is in place before
    // the sink is installed, so no event arrives without somewhere to go.
    void SetUp() override {
        auto widget = std::make_unique<TreeWidget>();
        // Taken before the move below, after which the local unique_ptr is empty.
        widget_ = widget.get();
        widget_->tree = sample_tree();
        window_ = std::make_unique<HostWindow>(std::move(widget), nullptr, Theme::dark());
        window_->resize(800, 600);
        g_events = &events_;
        window_->access_bridge().set_event_sink(record);
    }
    // The pointer is cleared first, so events raised while the window is torn down are dropped and
    // nothing refers to this fixture's list afterwards.
    void TearDown() override {
        g_events = nullptr;
        window_.reset();
    }

    // Asks Qt again on every call instead of caching, so after a refresh it returns the current
    // root, even when the old one was replaced. The window is expected to have exactly one child,
    // the root of the widget's tree.
    QAccessibleInterface* root() {
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(window_.get());
        EXPECT_TRUE(window);
        EXPECT_EQ(window->childCount(), 1);
        return window->child(0);
    }
    QAccessibleInterface* list() { return root()->child(0); }
    // Looks for the pair anywhere in the list; neither order nor repetition matters.
    bool saw(QAccessible::Event type, const QString& name) const {
        for (const Recorded& e : events_)
            if (e.type == type && e.name == name) return true;
        return false;
    }

    // Not owned: the window holds the widget, so this is valid only while window_ is.
    TreeWidget* widget_ = nullptr;
    std::unique_ptr<HostWindow> window_;
    std::vector<Recorded> events_;
};

}  // namespace

TEST_F(AccessBridgeTest, WindowExposesTheTreeWithRolesTextsAndStates) {
    QAccessibleInterface* app = root();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->text(QAccessible::Name), "Mail");
    EXPECT_EQ(app->text(QAccessible::Description), "Current view: message list");
    EXPECT_EQ(app->childCount(), 3);
    QAccessibleInterface* messages = list();
    EXPECT_EQ(messages->role(), QAccessible::List);
    EXPECT_EQ(messages->parent(), app);
    ASSERT_EQ(messages->childCount(), 2);
    QAccessibleInterface* first = messages->child(0);
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    EXPECT_EQ(first->text(QAccessible::Name), "Ann: Hello");
    // Going from index to child and back must give the same index, which needs child() and
    // indexOfChild() to agree on object identity.
    EXPECT_EQ(messages->indexOfChild(messages->child(1)), 1);
    EXPECT_TRUE(first->state().selectable);
    EXPECT_FALSE(first->state().selected);
    // Client coordinates become screen coordinates.
    const QPoint origin = window_->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(first->rect(), QRect(origin + QPoint(10, 20), QSize(200, 40)));

    QAccessibleInterface* subject = app->child(1);
    EXPECT_EQ(subject->role(), QAccessible::EditableText);
    ASSERT_TRUE(subject->textInterface());
    // The end offset -1 asks for everything up to the end of the text.
    EXPECT_EQ(subject->textInterface()->text(0, -1), "Hello");
    EXPECT_FALSE(subject->state().passwordEdit);

    QAccessibleInterface* password = app->child(2);
    EXPECT_TRUE(password->state().passwordEdit);
    EXPECT_EQ(password->text(QAccessible::Value), "");
    EXPECT_EQ(password->textInterface()->characterCount(), 0);
}

// Objects are matched by identifier. Bob's row changes its name and state but keeps
// "mail.message:b", so it stays the same object, while Ann's identifier disappears and her object
// with it.
TEST_F(AccessBridgeTest, NodesKeepTheirObjectsAcrossRebuildsAndChangesRaiseEvents) {
    QAccessibleInterface* bob = list()->child(1);
    const QAccessible::Id bob_id = QAccessible::uniqueId(bob);
    QAccessibleInterface* ann = list()->child(0);
    // Only the id may be used after the refresh; the pointer ann is dangling once her row is gone,
    // whereas looking up a stale id simply yields null.
    const QAccessible::Id ann_id = QAccessible::uniqueId(ann);

    // A new row arrives first, Bob's row is renamed and selected, Ann's goes.
    AccessNode next = sample_tree();
    // A reference into next, so both rows must be edited before next is copied into the widget.
    auto& rows = next.children[0].children;
    // Name and selection change together, which has to raise two separate events for the one row.
    rows[1] = row("Bob: Lunch moved", "mail.message:b", true);
    rows[0] = row("Cat: News", "mail.message:c");
    widget_->tree = next;
    window_->access_bridge().refresh();

    EXPECT_EQ(QAccessible::accessibleInterface(bob_id), bob);
    EXPECT_EQ(list()->child(1), bob) << "Bob's row is the same object";
    EXPECT_EQ(bob->text(QAccessible::Name), "Bob: Lunch moved");
    EXPECT_TRUE(bob->state().selected);
    EXPECT_EQ(QAccessible::accessibleInterface(ann_id), nullptr) << "Ann's row is gone";
    EXPECT_EQ(list()->child(0)->text(QAccessible::Name), "Cat: News");

    EXPECT_TRUE(saw(QAccessible::ObjectDestroyed, "Ann: Hello"));
    EXPECT_TRUE(saw(QAccessible::ObjectCreated, "Cat: News"));
    EXPECT_TRUE(saw(QAccessible::NameChanged, "Bob: Lunch moved"));
    EXPECT_TRUE(saw(QAccessible::StateChanged, "Bob: Lunch moved"));
    // The list's children changed but its own name did not, so only real differences may be
    // announced.
    EXPECT_FALSE(saw(QAccessible::NameChanged, "Inbox messages"));
}

TEST_F(AccessBridgeTest, FocusAndTextChangesAreAnnounced) {
    (void)root();
    // The old tree was asked for above, so this is a change from a known state: the subject gains
    // focus and its text goes from "Hello" to "Hello again".
    AccessNode next = sample_tree();
    next.children[1].states.focused = true;
    next.children[1].value = "Hello again";
    widget_->tree = next;
    window_->access_bridge().refresh();
    EXPECT_TRUE(saw(QAccessible::Focus, "Subject"));
    EXPECT_TRUE(saw(QAccessible::TextUpdated, "Subject"));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(window_.get());
    // Focus is also reachable from the window downwards, not just through the event.
    EXPECT_EQ(window->focusChild()->text(QAccessible::Name), "Subject");
}

// Six calls are made and four reach the widget: the toggle, which the row does not offer, and the
// insertion into the password are held back.
TEST_F(AccessBridgeTest, ActionsBecomeSemanticActionsOnTheWidget) {
    QAccessibleInterface* bob = list()->child(1);
    ASSERT_TRUE(bob->actionInterface());
    EXPECT_EQ(bob->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    bob->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    bob->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());  // not offered

    QAccessibleInterface* subject = root()->child(1);
    // A text edit is sent as SetValue with the complete new text. Replacing characters 0 to 5 of
    // "Hello" therefore gives "Goodbye".
    subject->editableTextInterface()->replaceText(0, 5, "Goodbye");
    // Gives "Hello," and not an edit of "Goodbye": the widget merely recorded the first action, so
    // its tree still says "Hello" and the comma is spliced in at position 5 of that.
    subject->editableTextInterface()->insertText(5, ",");

    QAccessibleInterface* password = root()->child(2);
    password->editableTextInterface()->insertText(3, "x");  // hidden text is not spliced
    // Allowed where the insertion was not, because the new text replaces the whole of the empty
    // visible text and needs no knowledge of what is hidden.
    password->editableTextInterface()->replaceText(0, 0, "secret");

    // Stops the test on a wrong count, as the indexing below would otherwise run past the end.
    ASSERT_EQ(widget_->performed.size(), 4u);
    EXPECT_EQ(widget_->performed[0].first, "mail.message:b");
    EXPECT_EQ(widget_->performed[0].second.kind, SemanticActionKind::Activate);
    EXPECT_EQ(widget_->performed[1].first, "mail.compose:subject");
    EXPECT_EQ(widget_->performed[1].second.kind, SemanticActionKind::SetValue);
    EXPECT_EQ(widget_->performed[1].second.value, "Goodbye");
    EXPECT_EQ(widget_->performed[2].second.value, "Hello,");
    EXPECT_EQ(widget_->performed[3].first, "mail.setup:field:3");
    EXPECT_EQ(widget_->performed[3].second.value, "secret");

    // A node without an identifier offers nothing to do.
    EXPECT_FALSE(list()->actionInterface());
}

// With a root of another role and none of the old identifiers, nothing can be carried over, so
// Bob's id must no longer resolve. The fresh root() call then has to find the dialog, marked
// modal.
TEST_F(AccessBridgeTest, ARootReplacedByADialogDropsTheOldTree) {
    QAccessibleInterface* bob = list()->child(1);
    const QAccessible::Id bob_id = QAccessible::uniqueId(bob);
    AccessNode dialog{role::kDialog, "Delete permanently?", {}, {}, {}};
    dialog.children.push_back({role::kButton, "Cancel", {}, {}, {}, "mail.bulk-purge:cancel"});
    widget_->tree = dialog;
    window_->access_bridge().refresh();
    EXPECT_EQ(QAccessible::accessibleInterface(bob_id), nullptr);
    QAccessibleInterface* top = root();
    EXPECT_EQ(top->role(), QAccessible::Dialog);
    EXPECT_TRUE(top->state().modal);
    EXPECT_EQ(top->childCount(), 1);
}

// Two roles, application and pane, share one Qt role. The last case is a string outside the known
// set, which must fall back to Grouping.
TEST(AccessRoles, EveryRoleMapsOntoTheNearestQtRole) {
    const struct {
        const char* role;
        QAccessible::Role qt;
    } cases[] = {
        {role::kApplication, QAccessible::Pane},  {role::kDialog, QAccessible::Dialog},
        {role::kButton, QAccessible::Button},     {role::kRadioButton, QAccessible::RadioButton},
        {role::kSwitch, QAccessible::CheckBox},   {role::kTextInput, QAccessible::EditableText},
        {role::kMenu, QAccessible::PopupMenu},    {role::kMenuItem, QAccessible::MenuItem},
        {role::kList, QAccessible::List},         {role::kListItem, QAccessible::ListItem},
        {role::kTree, QAccessible::Tree},         {role::kTreeItem, QAccessible::TreeItem},
        {role::kToolbar, QAccessible::ToolBar},   {role::kPane, QAccessible::Pane},
        {role::kDocument, QAccessible::Document}, {role::kProgress, QAccessible::ProgressBar},
        {role::kStatus, QAccessible::StatusBar},  {"something else", QAccessible::Grouping},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qt_role(c.role), c.qt) << c.role;
}
