#pragma once

#include <QVariant>
#include <Qt>

namespace host {

// A field drawn on our canvas that takes text from the platform's input
// method, other than a TextInput (which registers itself). The window's
// input-method bridge asks the focused client; at most one is focused.
class InputMethodClient {
  public:
    virtual ~InputMethodClient();
    virtual QVariant input_method_query(Qt::InputMethodQuery query) const = 0;

    static InputMethodClient* focused();
    // Makes the client the focused one (or none) and tells the input method.
    static void set_focused(InputMethodClient* client);
    // Tells the input method that the focused client's state changed.
    static void notify();
};

}  // namespace host
