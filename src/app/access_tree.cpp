// The window's accessibility tree: the frontmost modal surface replaces the
// whole tree while it is open, so assistive technology never reaches controls
// the person at the window cannot reach either.
#include "app/access_tree.h"

#include <algorithm>

#include "app/mail_app.h"
#include "host/ui/access_role.h"

namespace mail {

namespace role = host::access_role;

namespace {

// Context menu geometry, in logical pixels before the text scale.
constexpr qreal kMenuWidth = 248;
constexpr qreal kMenuChrome = 54;   // title and hint above the items, padding below
constexpr qreal kMenuItemTop = 48;  // the first item's band below the menu's top
constexpr qreal kMenuItemHeight = 36;
constexpr qreal kMenuItemInset = 6;
constexpr qreal kMenuEndMargin = 8;    // kept inside the right and bottom edges
constexpr qreal kMenuStartMargin = 4;  // kept inside the left and top edges

// The confirmation's buttons: a band from 52 to 18 px above the dialog's
// bottom edge, measured from its right edge.
constexpr qreal kDialogButtonTop = 52;
constexpr qreal kDialogButtonBottom = 18;

QRectF dialog_button(const QRectF& dialog, qreal left_from_right, qreal right_from_right) {
    return QRectF(
        QPointF(dialog.right() - left_from_right, dialog.bottom() - kDialogButtonTop),
        QPointF(dialog.right() - right_from_right, dialog.bottom() - kDialogButtonBottom));
}

// A list row's value is a one-line preview, not the body: enough for a
// listener to recognise the message, and cheap to rebuild on every frame
// however long the message is.
constexpr qsizetype kSnippetLength = 300;
// Raw text looked at for it; folding white space shortens it, so a little
// more than the snippet is taken.
constexpr qsizetype kSnippetScan = 4 * kSnippetLength;

qreal menu_scale(qreal text_scale) {
    return std::clamp(text_scale, 0.75, 2.0);
}

}  // namespace

QRectF context_menu_rect(const QRectF& root, QPointF anchor, std::size_t items, qreal text_scale) {
    const qreal s = menu_scale(text_scale);
    const qreal w = kMenuWidth * s;
    const qreal h = (kMenuChrome + kMenuItemHeight * qreal(items)) * s;
    qreal x = std::min(anchor.x(), root.right() - kMenuEndMargin - w);
    qreal y = std::min(anchor.y(), root.bottom() - kMenuEndMargin - h);
    x = std::max(x, root.left() + kMenuStartMargin);
    y = std::max(y, root.top() + kMenuStartMargin);
    return QRectF(x, y, w, h);
}

QRectF context_menu_item_rect(const QRectF& menu, std::size_t index, qreal text_scale) {
    const qreal s = menu_scale(text_scale);
    const qreal top = menu.top() + (kMenuItemTop + kMenuItemHeight * qreal(index)) * s;
    return QRectF(QPointF(menu.left() + kMenuItemInset * s, top),
                  QPointF(menu.right() - kMenuItemInset * s, top + kMenuItemHeight * s));
}

host::AccessNode purge_confirmation_access_tree(std::size_t count, const QRectF& dialog) {
    const QString noun = count == 1 ? "message" : "messages";
    host::AccessNode node{role::kDialog,
                          "Delete permanently?",
                          QString("%1 trashed %2 will be removed from this mailbox and cannot be "
                                  "recovered from the server.")
                              .arg(count)
                              .arg(noun),
                          dialog,
                          {}};
    node.children.push_back({role::kButton,
                             "Cancel",
                             {},
                             dialog_button(dialog, 262, 176),
                             {},
                             "mail.bulk-purge:cancel"});
    node.children.push_back({role::kButton,
                             "Delete permanently",
                             {},
                             dialog_button(dialog, 166, 24),
                             {},
                             "mail.bulk-purge:confirm"});
    return node;
}

host::AccessNode context_menu_access_tree(const ContextMenuState& menu, const MailMessage* message,
                                          const QRectF& root, qreal text_scale) {
    const QRectF rect = context_menu_rect(root, menu.anchor, menu.items.size(), text_scale);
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
                              context_menu_item_rect(rect, i, text_scale),
                              {},
                              QString("mail.context:%1:%2").arg(key).arg(i)};
        item.position = host::AccessPosition{int(i) + 1, size};
        item.states.selected = i == menu.highlighted;
        node.children.push_back(std::move(item));
    }
    return node;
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
    if (auto compose = compose_.accessibility()) return compose;
    if (setup_open()) {
        if (auto tree = setup_accessibility()) return tree;
        return host::AccessNode{
            role::kDialog, "Mail account setup", {}, setup_sheet_rect().value_or(bounds_), {}};
    }
    if (const auto& menu = admission_.context_menu)
        return context_menu_access_tree(*menu, state_->mailbox.find(menu->message), bounds_,
                                        text_scale_);
    if (state_->accounts.empty())
        return host::AccessNode{role::kApplication, "Mail", {}, bounds_, {}};
    return main_access_tree({*state_, *sidebar_, *list_, *reader_, bounds_, operation_running_});
}

}  // namespace mail
