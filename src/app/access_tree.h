#pragma once

// The pieces of the window's accessibility tree. Each is built afresh from the
// shared view state on every call, so what assistive technology reads is what
// the window shows now; every node that carries a semantic target identifier
// is a control perform_semantic_action answers to.

#include <QRectF>
#include <QString>
#include <array>
#include <optional>

#include "app/admission.h"
#include "host/ui/widget.h"
#include "views/pane.h"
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

// What the account setup sheet shows, as its accessibility tree needs it.
struct SetupSheetView {
    // Inputs 0-7: display name, e-mail, user name, password, IMAP host and
    // port, SMTP host and port; `rects` where each is drawn (empty when
    // scrolled away or not laid out).
    std::array<QString, 8> texts;
    std::array<QRectF, 8> rects;
    std::optional<int> focused;  // the input with keyboard focus
    bool oauth = false;          // OAuth sign-in chosen rather than a password
    bool imap_tls = true;
    bool smtp_tls = true;
    bool verifying = false;
    bool discovering = false;
    bool editing = false;  // an existing account, which can be removed
    std::optional<QString> status;
    QRectF sheet;
};

// The setup sheet's dialog: the inputs, the sign-in choice, the TLS switches
// and the buttons. The password's text is never in it, and the password input
// is left out while OAuth sign-in is chosen.
host::AccessNode setup_sheet_access_tree(const SetupSheetView& view);

// A body or snippet as one line: every run of white space folded into one space.
QString folded_snippet(const QString& body);

}  // namespace mail
