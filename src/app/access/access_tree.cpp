// The window's accessibility tree: the frontmost modal surface replaces the
// whole tree while it is open, so assistive technology never reaches controls
// the person at the window cannot reach either.
#include "app/access/access_tree.h"

#include <algorithm>

#include "app/mail_app.h"
#include "app/overlays/context_menu.h"
#include "app/overlays/move_menu.h"
#include "app/overlays/purge_dialog.h"
#include "host/ui/access/access_role.h"

namespace mail {

namespace role = host::access_role;

namespace {

// A list row's value is a one-line preview, not the body: enough for a
// listener to recognise the message, and cheap to rebuild on every frame
// however long the message is.
constexpr qsizetype kSnippetLength = 300;
// Raw text looked at for it; folding white space shortens it, so a little
// more than the snippet is taken.
constexpr qsizetype kSnippetScan = 4 * kSnippetLength;

}  // namespace

host::AccessNode purge_confirmation_access_tree(std::size_t count, const QRectF& dialog) {
    return confirmation_access_node(purge_card(count), purge_description(count), dialog,
                                    "mail.bulk-purge:cancel", "mail.bulk-purge:confirm");
}

namespace {

// The folder card after "Move to…": every folder the filter shows, those
// scrolled off the card too, so a listener reaches each one.
host::AccessNode move_menu_access_tree(const ContextMenuState& menu, const QRectF& root,
                                       qreal text_scale) {
    const FolderChoice& choice = *menu.folders;
    const ContextMenuGeometry geometry = move_menu_geometry(menu.anchor, choice, text_scale, root);
    const QString description =
        choice.filter.isEmpty()
            ? QString(kMoveMenuDescription)
            : QString("Filter: %1. %2").arg(choice.filter, kMoveMenuDescription);
    host::AccessNode node{role::kMenu, kMoveMenuTitle, description, geometry.panel, {}};
    const QString key = message_key(menu.message);
    const std::vector<std::size_t>& shown = choice.shown();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool on_card = i >= choice.first && i - choice.first < geometry.items.size();
        host::AccessNode item{role::kMenuItem,
                              choice.all[shown[i]].label(),
                              {},
                              on_card ? geometry.items[i - choice.first] : QRectF(),
                              {},
                              QString("mail.context:%1:%2").arg(key).arg(i)};
        item.position = host::AccessPosition{int(i) + 1, int(shown.size())};
        item.states.selected = i == choice.highlighted;
        node.children.push_back(std::move(item));
    }
    return node;
}

}  // namespace

host::AccessNode context_menu_access_tree(const ContextMenuState& menu, const MailMessage* message,
                                          const QRectF& root, qreal text_scale) {
    if (menu.folders) return move_menu_access_tree(menu, root, text_scale);
    // The bands the window draws and answers presses on.
    const ContextMenuGeometry geometry =
        context_menu_geometry(menu.anchor, menu.items.size(), text_scale, root);
    const QRectF& rect = geometry.panel;
    host::AccessNode node{
        role::kMenu,
        "Message actions",
        "Use Up and Down Arrow to choose an action, Enter to activate, or Escape to close.",
        rect,
        {}};
    const QString key = message_key(menu.message);
    const bool read = message && message->read;
    const bool starred = message && message->starred;
    const int size = int(menu.items.size());
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        const ContextAction action = menu.items[i];
        const QString shortcut = context_shortcut(action);
        host::AccessNode item{role::kMenuItem,
                              context_label(action, read, starred),
                              shortcut.isEmpty() ? QString() : "Shortcut: " + shortcut,
                              geometry.items[i],
                              {},
                              QString("mail.context:%1:%2").arg(key).arg(i)};
        item.position = host::AccessPosition{int(i) + 1, size};
        item.states.selected = i == menu.highlighted;
        node.children.push_back(std::move(item));
    }
    return node;
}

host::AccessNode welcome_access_tree(const host::EmptyState& welcome, const QRectF& root) {
    // Without an account the welcome's button is the one way on, so a screen
    // reader must reach it as well as the pointer does.
    host::AccessNode pane{role::kPane, welcome.title(), welcome.text(), root, {}};
    pane.children.push_back({role::kButton,
                             "Add account",
                             {},
                             welcome.button_rect().value_or(QRectF()),
                             {},
                             kWelcomeAddAccountTarget});
    host::AccessNode node{role::kApplication, "Mail", {}, root, {}};
    node.children.push_back(std::move(pane));
    return node;
}

void describe_controls(host::AccessNode& node,
                       const std::function<std::optional<QString>(const QPointF&)>& tooltip_at) {
    // A button's tooltip names its shortcut, which its name alone does not.
    if (node.role == role::kButton && node.description.isEmpty() && !node.bounds.isEmpty())
        if (auto tip = tooltip_at(node.bounds.center()); tip && *tip != node.name)
            node.description = *tip;
    for (host::AccessNode& child : node.children)
        describe_controls(child, tooltip_at);
}

QString folded_snippet(const QString& body) {
    return body.left(kSnippetScan).simplified().left(kSnippetLength);
}

bool MailApp::perform_semantic_action(const QString& target, const host::SemanticAction& action) {
    // Assistive technology acts for the person at the window.
    if (!document_) return false;
    return perform_semantic_action(*document_, target, action, Origin::Window);
}

std::optional<host::AccessNode> MailApp::accessibility() {
    if (shortcut_reference_open()) {
        if (auto tree = shortcut_reference_accessibility()) return tree;
        return host::AccessNode{role::kDialog, "Mail keyboard shortcuts", {}, bounds_, {}};
    }
    if (admission_.purge_confirmation)
        return purge_confirmation_access_tree(admission_.purge_confirmation->count,
                                              purge_dialog_rect());
    if (auto removal = removal_confirmation_accessibility()) return removal;
    if (auto compose = compose_.accessibility()) {
        describe_controls(*compose, [this](const QPointF& point) { return tooltip_at(point); });
        return compose;
    }
    if (setup_open()) {
        if (auto tree = setup_accessibility()) return tree;
        return host::AccessNode{
            role::kDialog, "Mail account setup", {}, setup_sheet_rect().value_or(bounds_), {}};
    }
    if (const auto& menu = admission_.context_menu)
        return context_menu_access_tree(*menu, state_->mailbox.find(menu->message), bounds_,
                                        text_scale_);
    if (state_->accounts.empty()) return welcome_access_tree(*welcome_, bounds_);
    host::AccessNode tree =
        main_access_tree({*state_, *sidebar_, *list_, *reader_, bounds_, operation_running_});
    describe_controls(tree, [this](const QPointF& point) { return tooltip_at(point); });
    if (auto undo = undo_toast_.accessibility()) tree.children.push_back(std::move(*undo));
    return tree;
}

}  // namespace mail
