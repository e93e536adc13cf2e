/*
 * Shows a tree of semantic nodes to Qt's accessibility layer and carries actions back to the
 * widgets. refresh() flattens the root widget's tree into a hash of entries under string keys,
 * compares it with the previous hash, and keeps the Qt id of each key found in both, so assistive
 * tools keep their objects across updates. The Qt-facing node objects store a key and look up the
 * current entry for each answer. Actions travel the other way: from a node through perform() to
 * the root widget, addressed by the control's identifier. The window's own interface joins this
 * tree to the rest of Qt's.
 */
#include "host/ui/access/accessibility_bridge.h"

#include <QAccessibleWidget>
#include <QWidget>
#include <algorithm>
#include <mutex>
#include <utility>

#include "host/ui/access/access_role.h"
#include "host/ui/window.h"

namespace host {

namespace {

namespace r = access_role;

// Qt predefines no action names for expanding and collapsing, so these two belong to the bridge,
// and localizedActionName() supplies their labels.
const QString& expand_action() {
    static const QString name = QStringLiteral("expand");
    return name;
}
const QString& collapse_action() {
    static const QString name = QStringLiteral("collapse");
    return name;
}

// One node of the mirrored tree as Qt sees it. It holds only its key: every
// answer is read from the bridge's current mirror, so a node that left the
// tree answers as invalid instead of with stale data.
class NodeAccessible : public QAccessibleInterface,
                       public QAccessibleActionInterface,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
  public:
    // The node keeps a reference to the bridge, so it must not outlive it; the bridge's destructor
    // deletes the interfaces it registered.
    NodeAccessible(AccessBridge& bridge, QString key) : bridge_(bridge), key_(std::move(key)) {}
    const QString& key() const { return key_; }

    bool isValid() const override { return entry() != nullptr; }
    // No QObject stands behind a node. Qt finds it through the id it got at registration, which is
    // why refresh() takes care to preserve ids.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bridge_.window().windowHandle(); }

    QAccessibleInterface* parent() const override {
        const auto* e = entry();
        if (!e) return nullptr;
        // An empty parent key marks the root of the mirror. Its parent is the window's interface,
        // which closes the link that WindowAccessible opens downwards.
        if (e->parent.isEmpty()) return QAccessible::queryAccessibleInterface(&bridge_.window());
        return bridge_.interface_of(e->parent);
    }
    QAccessibleInterface* child(int index) const override {
        const auto* e = entry();
        // The sign is tested before the cast, which would turn -1 into a huge index.
        if (!e || index < 0 || std::size_t(index) >= e->children.size()) return nullptr;
        return bridge_.interface_of(e->children[std::size_t(index)]);
    }
    int childCount() const override {
        const auto* e = entry();
        return e ? int(e->children.size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Qt may pass an interface of another class, for which the cast gives null and the answer
        // is -1. Nodes are compared by key, not by address.
        const auto* node = dynamic_cast<const NodeAccessible*>(child);
        const auto* e = entry();
        if (!node || !e) return -1;
        for (std::size_t i = 0; i < e->children.size(); ++i)
            if (e->children[i] == node->key()) return int(i);
        return -1;
    }
    // Children are tried from last to first, so where two overlap the later one wins. A child
    // without bounds has an empty rectangle and is not hit.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = childCount() - 1; i >= 0; --i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }
    // Searches depth first, testing a child before its descendants. The node's own focus is not
    // considered; a caller that needs it must look at the node's state.
    QAccessibleInterface* focusChild() const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* c = child(i);
            if (!c) continue;
            if (c->state().focused) return c;
            if (QAccessibleInterface* deeper = c->focusChild()) return deeper;
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override {
        const auto* e = entry();
        if (!e) return {};
        switch (t) {
            case QAccessible::Name:
                return e->node.name;
            case QAccessible::Description:
                return e->node.description;
            case QAccessible::Value:
                return e->node.value.value_or(QString());
            default:
                return {};
        }
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t == QAccessible::Value && editable()) set_value(text);
    }
    // Bounds are in window coordinates and Qt wants screen pixels. Position and size are rounded
    // separately: with the window's origin at (100, 50), bounds at (10.4, 20.6) sized 30.2 by 12
    // give (110, 71) sized 30 by 12.
    QRect rect() const override {
        const auto* e = entry();
        if (!e || e->node.bounds.isEmpty()) return {};
        const QRectF& b = e->node.bounds;
        return QRect(bridge_.window().mapToGlobal(b.topLeft()).toPoint(), b.size().toSize());
    }
    QAccessible::Role role() const override {
        const auto* e = entry();
        return e ? qt_role(e->node.role) : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        const auto* e = entry();
        QAccessible::State s;
        if (!e) {
            s.invalid = true;
            return s;
        }
        return qt_state(e->node);
    }
    // Each static_cast moves the pointer to the right base class before it becomes a void pointer;
    // with several bases, returning plain "this" would hand Qt the wrong address. The answer
    // depends on the current entry, so it can change after a refresh.
    void* interface_cast(QAccessible::InterfaceType type) override {
        const auto* e = entry();
        if (!e) return nullptr;
        switch (type) {
            case QAccessible::ActionInterface:
                // perform() addresses controls by identifier, so a node without one offers no
                // actions.
                return e->node.id.isEmpty() ? nullptr
                                            : static_cast<QAccessibleActionInterface*>(this);
            case QAccessible::TextInterface:
                // A text input qualifies even without a value, so a field that hides its text is
                // still presented as a text field.
                return e->node.value || e->node.role == r::kTextInput
                           ? static_cast<QAccessibleTextInterface*>(this)
                           : nullptr;
            case QAccessible::EditableTextInterface:
                return editable() ? static_cast<QAccessibleEditableTextInterface*>(this) : nullptr;
            default:
                return nullptr;
        }
    }

    // Actions: each becomes a semantic action on the node's control.
    QStringList actionNames() const override {
        // The role tests come before the expansion test, so text inputs, switches, radio buttons
        // and menu items do not offer expand or collapse even if they report an expanded state.
        // For the other roles the offer follows that state: expanded true gives collapse, false
        // gives expand.
        const auto* e = entry();
        if (!e || e->node.id.isEmpty()) return {};
        const QString& role = e->node.role;
        if (role == r::kTextInput) return {setFocusAction()};
        if (role == r::kSwitch || role == r::kRadioButton) return {pressAction(), toggleAction()};
        if (role == r::kMenuItem) return {pressAction(), setFocusAction()};
        if (e->node.states.expanded)
            return {pressAction(), *e->node.states.expanded ? collapse_action() : expand_action()};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        // The name is checked against what the node offers now, so a late "expand" on a node that
        // has since been expanded is dropped.
        if (!actionNames().contains(name)) return;
        // The press action matches none of the tests below and goes out with the kind that
        // SemanticAction has by default.
        SemanticAction action;
        if (name == toggleAction())
            action.kind = SemanticActionKind::Toggle;
        else if (name == setFocusAction())
            action.kind = SemanticActionKind::Focus;
        else if (name == expand_action())
            action.kind = SemanticActionKind::Expand;
        else if (name == collapse_action())
            action.kind = SemanticActionKind::Collapse;
        bridge_.perform(key_, action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    QString localizedActionName(const QString& name) const override {
        if (name == expand_action()) return QStringLiteral("Expand");
        if (name == collapse_action()) return QStringLiteral("Collapse");
        return QAccessibleActionInterface::localizedActionName(name);
    }

    // Text: the node's value, read only; a hidden value reads as empty.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    // Selection and caret are not exposed: queries get fixed neutral answers and the setters do
    // nothing.
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // A negative end means the end of the text, and other values are clamped. For "hello", (1, -1)
    // gives "ello", while (3, 1) has its end raised to 3 and gives an empty string.
    QString text(int start, int end) const override {
        const QString value = text(QAccessible::Value);
        start = std::clamp(start, 0, int(value.size()));
        end = end < 0 ? int(value.size()) : std::clamp(end, start, int(value.size()));
        return value.mid(start, end - start);
    }
    int characterCount() const override { return int(text(QAccessible::Value).size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    // Editing: the whole new text goes to the control as one value. A hidden
    // value (a password) can only be replaced whole, never spliced blindly.
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    // An insertion is a replacement of the empty range at the offset.
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    // For the value "hello", replacing 1 to 3 with "a" sends "halo". The role is not tested here,
    // because interface_cast() hands out the editing interface just for editable nodes.
    void replaceText(int start, int end, const QString& replacement) override {
        const auto* e = entry();
        if (!e) return;
        if (!e->node.value) {
            // With no text to splice into, an edit that starts at 0 is taken as the entire new
            // value, whatever its end; an edit at another offset is dropped.
            if (start == 0) set_value(replacement);
            return;
        }
        const QString& value = *e->node.value;
        start = std::clamp(start, 0, int(value.size()));
        end = std::clamp(end, start, int(value.size()));
        set_value(value.left(start) + replacement + value.mid(end));
    }

  private:
    // The pointer is good until a refresh replaces the mirror, so methods fetch it anew and do not
    // store it.
    const AccessBridge::Entry* entry() const { return bridge_.entry(key_); }
    // The identifier is required as well as the role, since a new value could not be delivered
    // without it.
    bool editable() const {
        const auto* e = entry();
        return e && e->node.role == r::kTextInput && !e->node.id.isEmpty();
    }
    void set_value(const QString& value) {
        bridge_.perform(key_, SemanticAction{SemanticActionKind::SetValue, value});
    }

    AccessBridge& bridge_;
    QString key_;
};

// The window: its one child is the root of the tree.
class WindowAccessible : public QAccessibleWidget {
  public:
    explicit WindowAccessible(HostWindow* window)
        : QAccessibleWidget(window, QAccessible::Window), window_(window) {}

    int childCount() const override { return root() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override { return index == 0 ? root() : nullptr; }
    // The null test matters when there is no tree: a null child would otherwise equal the null
    // root and be reported at index 0.
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child == root() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* node = root();
        return node && node->rect().contains(x, y) ? node : nullptr;
    }
    // Falls back to the root when no node below it has focus, so null is returned only when there
    // is no tree.
    QAccessibleInterface* focusChild() const override {
        QAccessibleInterface* node = root();
        if (!node) return nullptr;
        QAccessibleInterface* focused = node->focusChild();
        return focused ? focused : node;
    }

  private:
    // Asking for the root builds the mirror on first use, so even childCount() can trigger that
    // first build.
    QAccessibleInterface* root() const { return window_->access_bridge().root_interface(); }
    HostWindow* window_;
};

// Qt offers objects of many classes to its factories; null leaves this one to the others. For a
// host window the result replaces the interface Qt would otherwise make.
QAccessibleInterface* window_factory(const QString&, QObject* object) {
    if (auto* window = dynamic_cast<HostWindow*>(object)) return new WindowAccessible(window);
    return nullptr;
}

// These roles are reported as selectable whether or not the node is selected at the moment.
bool selectable_role(const QString& role) {
    return role == r::kListItem || role == r::kTreeItem || role == r::kMenuItem ||
           role == r::kRadioButton;
}

}  // namespace

// The table is built on the first call. The application root and the pane share one Qt role, so
// the mapping cannot be reversed.
QAccessible::Role qt_role(const QString& role) {
    static const QHash<QString, QAccessible::Role> roles = {
        {r::kApplication, QAccessible::Pane},
        {r::kDialog, QAccessible::Dialog},
        {r::kButton, QAccessible::Button},
        {r::kRadioButton, QAccessible::RadioButton},
        // Qt has no switch; a check box is what screen readers announce alike.
        {r::kSwitch, QAccessible::CheckBox},
        {r::kTextInput, QAccessible::EditableText},
        {r::kMenu, QAccessible::PopupMenu},
        {r::kMenuItem, QAccessible::MenuItem},
        {r::kList, QAccessible::List},
        {r::kListItem, QAccessible::ListItem},
        {r::kTree, QAccessible::Tree},
        {r::kTreeItem, QAccessible::TreeItem},
        {r::kToolbar, QAccessible::ToolBar},
        {r::kPane, QAccessible::Pane},
        {r::kDocument, QAccessible::Document},
        {r::kProgress, QAccessible::ProgressBar},
        {r::kStatus, QAccessible::StatusBar},
    };
    // A role outside the table becomes a plain grouping, which keeps the node and its children in
    // the tree.
    return roles.value(role, QAccessible::Grouping);
}

QAccessible::State qt_state(const AccessNode& node) {
    QAccessible::State s;
    const AccessStates& states = node.states;
    // Checked and expanded are optional: an absent value means the node has no such state, which
    // differs from false. An expanded value of false makes the node expandable and collapsed; an
    // absent one makes it neither.
    if (states.checked) {
        s.checkable = true;
        s.checked = *states.checked;
    }
    s.selectable = selectable_role(node.role);
    s.selected = states.selected;
    // Focus is requested through perform(), which needs the identifier.
    s.focusable = !node.id.isEmpty();
    s.focused = states.focused;
    if (states.expanded) {
        s.expandable = true;
        s.expanded = *states.expanded;
        s.collapsed = !*states.expanded;
    }
    s.busy = states.busy;
    s.disabled = states.unavailable;
    if (node.role == r::kTextInput) {
        s.editable = true;
        // An input that keeps its text to itself is a password field.
        s.passwordEdit = !node.value;
    } else if (node.value) {
        s.readOnly = true;
    }
    s.modal = node.role == r::kDialog;
    return s;
}

void install_accessibility_factory() {
    // Each bridge's constructor calls this, while the factory serves the entire process and needs
    // installing once.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(window_factory); });
}

AccessBridge::AccessBridge(QWidget& window, Widget& root, std::function<void()> after_action)
    : window_(window), root_(root), after_action_(std::move(after_action)) {
    install_accessibility_factory();
}

// Registered nodes refer to this bridge, so leaving them in Qt's registry would let later queries
// reach a destroyed object.
AccessBridge::~AccessBridge() {
    for (const Entry& e : std::as_const(mirror_))
        QAccessible::deleteAccessibleInterface(e.id);
}

const AccessBridge::Entry* AccessBridge::entry(const QString& key) const {
    auto it = mirror_.constFind(key);
    return it == mirror_.cend() ? nullptr : &*it;
}

QAccessibleInterface* AccessBridge::interface_of(const QString& key) const {
    const Entry* e = entry(key);
    return e ? QAccessible::accessibleInterface(e->id) : nullptr;
}

// A root widget that gives no tree still counts as built, so repeated queries return null without
// refreshing each time; the next explicit refresh() can bring a tree.
QAccessibleInterface* AccessBridge::root_interface() {
    if (!built_) refresh();
    return root_key_.isEmpty() ? nullptr : interface_of(root_key_);
}

// The callback runs only when the widgets report the action as handled. The entry must not be used
// after that call: a refresh during it would replace the mirror.
void AccessBridge::perform(const QString& key, const SemanticAction& action) {
    const Entry* e = entry(key);
    if (!e || e->node.id.isEmpty()) return;
    if (root_.perform_semantic_action(e->node.id, action) && after_action_) after_action_();
}

void AccessBridge::flatten(const AccessNode& node, const QString& key, const QString& parent,
                           Mirror& out, QSet<QString>& claimed) {
    Entry e;
    // The child list is left empty because children are stored as keys; copying them here would
    // duplicate the subtree at each level.
    e.node = AccessNode{node.role, node.name,  node.description, node.bounds,  {},
                        node.id,   node.value, node.states,      node.position};
    e.parent = parent;
    // A child is known by its control's identifier; one without is known by
    // its place: the parent's key, its role and its rank among siblings of
    // that role, so inserting a row of another kind keeps the others' keys.
    QHash<QString, int> ranks;
    e.children.reserve(node.children.size());
    for (const AccessNode& child : node.children) {
        QString child_key;
        if (!child.id.isEmpty()) child_key = "#" + child.id;
        // Identifiers are claimed across the tree, so a second control with the same one falls
        // back to its place instead of overwriting the first. Under "/pane", a child with the
        // identifier "send" becomes "#send", and two buttons without one become "/pane/button.0"
        // and "/pane/button.1". A "#" key does not include the parent, so such a control keeps its
        // key when it moves.
        if (child_key.isEmpty() || claimed.contains(child_key))
            child_key = key + "/" + child.role + "." + QString::number(ranks[child.role]++);
        claimed.insert(child_key);
        e.children.push_back(child_key);
    }
    // The keys are copied before the entry is moved into the hash. The recursion inserts more
    // entries, which may relocate stored ones, so a reference into the hash would not hold.
    const std::vector<QString> children = e.children;
    out.insert(key, std::move(e));
    for (std::size_t i = 0; i < children.size(); ++i)
        flatten(node.children[i], children[i], key, out, claimed);
}

void AccessBridge::refresh() {
    // The first build is silent: the events describe changes, and there is no earlier tree to
    // compare with.
    const bool announce = built_;
    // Set before the work starts, so that root_interface(), if called meanwhile, does not begin
    // another refresh.
    built_ = true;
    Mirror next;
    QString next_root;
    if (auto tree = root_.accessibility()) {
        // The root's key comes from its role. If that role changes, the root counts as a new node,
        // and so do the descendants known by their place. Without a tree the key stays empty and
        // the old nodes are all dropped.
        next_root = "/" + tree->role;
        next.reserve(mirror_.size());
        QSet<QString> claimed{next_root};
        flatten(*tree, next_root, {}, next, claimed);
    }

    // Gone nodes are announced while they can still say where they were.
    for (auto it = mirror_.cbegin(); it != mirror_.cend(); ++it) {
        if (next.contains(it.key())) continue;
        if (announce) {
            if (QAccessibleInterface* iface = QAccessible::accessibleInterface(it->id)) {
                QAccessibleEvent gone(iface, QAccessible::ObjectDestroyed);
                announce_(&gone);
            }
        }
    }
    // Ids are collected now but deleted after the swap, so the current mirror does not refer to an
    // interface Qt has already destroyed.
    std::vector<QAccessible::Id> dropped;
    std::vector<QString> created;
    for (auto it = mirror_.cbegin(); it != mirror_.cend(); ++it)
        if (!next.contains(it.key())) dropped.push_back(it->id);
    for (auto it = next.begin(); it != next.end(); ++it) {
        auto old = mirror_.constFind(it.key());
        if (old != mirror_.cend()) {
            // Keeping the id keeps the same interface object, so a screen reader's hold on the
            // node survives the refresh.
            it->id = old->id;
        } else {
            // Registration passes ownership to Qt until deleteAccessibleInterface(). The new node
            // answers as invalid until the swap, because its key is not yet in the current mirror.
            it->id = QAccessible::registerAccessibleInterface(new NodeAccessible(*this, it.key()));
            created.push_back(it.key());
        }
    }
    // The old entries are kept for the comparison at the end, while queries already see the new
    // ones.
    Mirror previous = std::exchange(mirror_, std::move(next));
    root_key_ = next_root;
    for (QAccessible::Id id : dropped)
        QAccessible::deleteAccessibleInterface(id);
    if (!announce) return;

    // Creation is announced after the swap, when the new nodes can answer questions about
    // themselves.
    for (const QString& key : created) {
        QAccessibleEvent added(interface_of(key), QAccessible::ObjectCreated);
        announce_(&added);
    }
    // Nodes present in both trees are compared; new ones have no earlier entry and are skipped.
    // Hash order decides the order of the events, so nothing may depend on it.
    for (auto it = mirror_.cbegin(); it != mirror_.cend(); ++it) {
        auto old = previous.constFind(it.key());
        if (old != previous.cend()) raise_changes(*old, *it, it.key());
    }
}

// Runs after the swap, so a listener that queries the interface during an event gets the new
// values. Each event object lives just for the duration of its announcement.
void AccessBridge::raise_changes(const Entry& before, const Entry& after, const QString& key) {
    QAccessibleInterface* iface = interface_of(key);
    if (!iface) return;
    auto raise = [&](QAccessible::Event type) {
        QAccessibleEvent event(iface, type);
        announce_(&event);
    };
    const AccessNode& a = before.node;
    const AccessNode& b = after.node;
    if (a.name != b.name) raise(QAccessible::NameChanged);
    if (a.description != b.description) raise(QAccessible::DescriptionChanged);
    // The change is reported as the entire old text replaced from position 0: "abc" becoming
    // "abcd" removes three characters and inserts four. A hidden value is reported as empty text.
    if (a.value != b.value) {
        QAccessibleTextUpdateEvent event(iface, 0, a.value.value_or(QString()),
                                         b.value.value_or(QString()));
        announce_(&event);
    }
    if (a.bounds != b.bounds) raise(QAccessible::LocationChanged);
    // The lists of child keys are compared, so added and removed children raise this event as well
    // as moved ones.
    if (before.children != after.children) raise(QAccessible::ObjectReorder);
    if (!(a.states == b.states)) {
        const QAccessible::State old_state = qt_state(a);
        const QAccessible::State new_state = qt_state(b);
        // This is a mask, not a state: a set flag means that the flag differs, and listeners read
        // its new value from the interface. Expanding a collapsed node sets both expanded and
        // collapsed here, since both flip.
        QAccessible::State changed;
        changed.checked = old_state.checked != new_state.checked;
        changed.selected = old_state.selected != new_state.selected;
        changed.focused = old_state.focused != new_state.focused;
        changed.expanded = old_state.expanded != new_state.expanded;
        changed.collapsed = old_state.collapsed != new_state.collapsed;
        changed.busy = old_state.busy != new_state.busy;
        changed.disabled = old_state.disabled != new_state.disabled;
        QAccessibleStateChangeEvent event(iface, changed);
        announce_(&event);
        // Gaining focus raises its own event after the state change; losing it is told by the
        // state change alone.
        if (!a.states.focused && b.states.focused) raise(QAccessible::Focus);
    }
}

}  // namespace host
