#pragma once

#include <QString>

namespace host {

namespace actions {
class ActionRegistry;
}

// The application object the launcher hands to the client's configure callback.
class App {
  public:
    explicit App(actions::ActionRegistry& registry) : registry_(registry) {}

    void set_window_title(const QString& title) { title_ = title; }
    const QString& window_title() const { return title_; }
    actions::ActionRegistry& action_registry_mut() { return registry_; }

  private:
    QString title_;
    actions::ActionRegistry& registry_;
};

}  // namespace host
