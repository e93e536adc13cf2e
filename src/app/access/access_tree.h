#pragma once

// The pieces of the window's accessibility tree. Each is built afresh from the
// shared view state on every call, so what assistive technology reads is what
// the window shows now; every node that carries a semantic target identifier
// is a control perform_semantic_action answers to.

#include <QRectF>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "app/admission.h"
#include "host/ui/widget.h"
#include "host/ui/widgets/empty_state.h"
#include "views/panes/pane.h"
#include "views/state.h"

namespace mail {

// What the main tree is built from: the shared state and the three panes,
// whose hit regions give the nodes their bounds.
struct MainTreeSources {
    const MailState& state;
    const Pane& sidebar;
    const Pane& list;
    const Pane& reader;
    QRectF bounds;
    bool operation_running = false;
};

// The root while no overlay is open: progress, status, sidebar tree, message
// list and reader, as far as the layout shows them.
host::AccessNode main_access_tree(const MainTreeSources& sources);

// The permanent-deletion confirmation for `count` trashed messages.
host::AccessNode purge_confirmation_access_tree(std::size_t count, const QRectF& dialog);

// The open context menu of a message; `message` is none when it is gone.
host::AccessNode context_menu_access_tree(const ContextMenuState& menu, const MailMessage* message,
                                          const QRectF& root, qreal text_scale);

// The root while there is no account: the welcome and its "Add account".
inline constexpr const char* kWelcomeAddAccountTarget = "mail.welcome:add-account";
// The row after the search results that searches the folder on the server.
inline constexpr const char* kServerSearchTarget = "mail.search:server";
host::AccessNode welcome_access_tree(const host::EmptyState& welcome, const QRectF& root);

// A body or snippet as one line: every run of white space folded into one space.
QString folded_snippet(const QString& body);

// Gives each button without a description the tooltip its control shows
// (its action and shortcut), found at the middle of its bounds.
void describe_controls(host::AccessNode& node,
                       const std::function<std::optional<QString>(const QPointF&)>& tooltip_at);

}  // namespace mail
