/*
 * Keeps one process-wide pointer to the focused client and passes changes of focus or state on to
 * Qt's input method, so that it queries again.
 */
#include "host/ui/input_method.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace host {

namespace {
InputMethodClient* g_client = nullptr;  // UI thread only
}

InputMethodClient::~InputMethodClient() {
    // A destroyed client must not stay behind as a dangling pointer.
    if (g_client == this) g_client = nullptr;
}

InputMethodClient* InputMethodClient::focused() {
    return g_client;
}

void InputMethodClient::set_focused(InputMethodClient* client) {
    if (g_client == client) return;
    // A composition under way belongs to the client losing focus.
    const bool switching_away = g_client != nullptr;
    g_client = client;
    // Without an application object there is no input method to tell, but the new focus is still
    // recorded.
    if (!qGuiApp) return;
    if (switching_away) QGuiApplication::inputMethod()->reset();
    QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImQueryAll);
}

void InputMethodClient::notify() {
    if (g_client && qGuiApp) QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

}  // namespace host
