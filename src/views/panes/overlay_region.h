#pragma once

#include <QRectF>
#include <cstddef>
#include <cstdint>

namespace mail {

// What a primary press on a clickable part of a window overlay (the account
// setup sheet, the message context menu) does.
enum class OverlayTarget : std::uint8_t {
    SetupInput = 0,  // index: the setup input, 0-7
    ImapTls = 1,
    SmtpTls = 2,
    SetupSave = 3,
    SetupCancel = 4,
    SetupRemove = 5,
    MenuItem = 6,  // index: the context menu item
    AuthPassword = 7,
    AuthOAuth = 8,
    OAuthSignIn = 9,
};

struct OverlayRegion {
    QRectF rect;
    OverlayTarget target = OverlayTarget::SetupInput;
    std::size_t index = 0;
    bool operator==(const OverlayRegion&) const = default;
};

}  // namespace mail
