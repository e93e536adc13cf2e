#pragma once

#include <QString>
#include <optional>

namespace host {

// The application's reverse-domain identifier; also names its XDG directories
// and its entries in the desktop keyring.
inline constexpr const char* kAppId = "net.mailclient.Mail";

// $XDG_CONFIG_HOME/<app id>, created on demand; none when no home is known.
std::optional<QString> config_root();
// $XDG_DATA_HOME/<app id>, created on demand; none when no home is known.
std::optional<QString> data_root();

}  // namespace host
