#pragma once

// The clickable parts of the overlays drawn over the shell: the setup sheet's
// inputs and buttons and the context menu's items. Rebuilt by every overlay
// layout, so a press always meets what was last drawn.

#include <QRectF>
#include <cstddef>
#include <cstdint>

namespace mail {

// What a primary press on an overlay region does. The numbers are stable.
enum class OverlayTarget : std::uint8_t {
    SetupInput = 0,  // index = the setup input, 0–7
    ImapTls = 1,
    SmtpTls = 2,
    SetupSave = 3,
    SetupCancel = 4,
    SetupRemove = 5,
    MenuItem = 6,  // index = the context menu item
    AuthPassword = 7,
    AuthOAuth = 8,
    OAuthSignIn = 9,
};

struct OverlayRegion {
    QRectF rect;
    OverlayTarget target = OverlayTarget::MenuItem;
    std::size_t index = 0;
};

}  // namespace mail
