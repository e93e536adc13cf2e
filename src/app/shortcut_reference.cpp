// The keyboard shortcut reference. Until it is built it never opens.
#include "app/mail_app.h"

namespace mail {

bool MailApp::shortcut_reference_open() const {
    return false;
}
std::optional<host::AccessNode> MailApp::shortcut_reference_accessibility() const {
    return std::nullopt;
}

}  // namespace mail
