#pragma once

// Exposes a root widget's AccessNode tree through Qt's accessibility layer (and
// from there to AT-SPI on Linux). The tree is mirrored as one Qt accessible
// object per node; a node keeps its object across rebuilds while it keeps its
// identity (its semantic target identifier, else its path of roles), so
// assistive technology holds on to what it found. Each refresh diffs the new
// tree against the mirror and raises the events a screen reader follows:
// focus, name, description, state and text changes, objects created and
// destroyed. Actions invoked on a node become semantic actions on the widget.

#include <QAccessible>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

#include "host/ui/widget.h"

class QWidget;

namespace host {

class AccessBridge {
  public:
    // `window` shows `root`; `after_action` runs (later, on the UI thread)
    // once a semantic action was performed, to bring the window up to date.
    AccessBridge(QWidget& window, Widget& root, std::function<void()> after_action);
    ~AccessBridge();
    AccessBridge(const AccessBridge&) = delete;
    AccessBridge& operator=(const AccessBridge&) = delete;

    // Rebuilds the mirror from the root's tree and raises events for what changed.
    void refresh();
    // The accessible object of the tree's root; the tree is built on first use.
    QAccessibleInterface* root_interface();
    QWidget& window() const { return window_; }
    // Where events go; Qt's accessibility layer unless a test listens instead.
    void set_event_sink(std::function<void(QAccessibleEvent*)> sink) {
        announce_ = std::move(sink);
    }

    // One mirrored node: its data without children, and where it stands.
    struct Entry {
        AccessNode node;  // children left empty
        QString parent;   // key of the parent; empty for the root
        std::vector<QString> children;
        QAccessible::Id id = 0;
    };
    const Entry* entry(const QString& key) const;
    QAccessibleInterface* interface_of(const QString& key) const;
    // Asks the root widget to act on the node's control.
    void perform(const QString& key, const SemanticAction& action);

  private:
    using Mirror = QHash<QString, Entry>;
    void flatten(const AccessNode& node, const QString& key, const QString& parent, Mirror& out,
                 QSet<QString>& claimed);
    void raise_changes(const Entry& before, const Entry& after, const QString& key);

    QWidget& window_;
    Widget& root_;
    std::function<void()> after_action_;
    Mirror mirror_;
    std::function<void(QAccessibleEvent*)> announce_ = QAccessible::updateAccessibility;
    QString root_key_;
    bool built_ = false;
};

// The role on Qt's side for one of host::access_role.
QAccessible::Role qt_role(const QString& role);
// The states on Qt's side for a node.
QAccessible::State qt_state(const AccessNode& node);

// Makes Qt ask the bridges of host windows for their accessible objects; once
// per process, before the first window is shown.
void install_accessibility_factory();

}  // namespace host
