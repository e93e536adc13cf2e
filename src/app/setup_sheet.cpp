// The account setup sheet. Until the sheet is built the window has none open.
#include "app/mail_app.h"

namespace mail {

bool MailApp::setup_open() const {
    return false;
}
void MailApp::open_setup(const std::optional<QString>& account_id) {
    (void)account_id;
}
void MailApp::close_setup() {}
std::optional<QRectF> MailApp::setup_sheet_rect() const {
    return std::nullopt;
}
std::optional<host::AccessNode> MailApp::setup_accessibility() const {
    return std::nullopt;
}
void MailApp::layout_setup_sheet() {}
void MailApp::draw_setup_sheet(host::Canvas& canvas, const host::Theme& theme) {
    (void)canvas;
    (void)theme;
}
host::EventResult MailApp::route_setup_event(const host::InputEvent& event) {
    (void)event;
    return host::EventResult::Ignored;
}

}  // namespace mail
