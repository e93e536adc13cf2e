#pragma once

#include <cstdint>

namespace mail {

// The two OAuth 2.0 providers the client can sign in with; the byte travels in
// engine commands, so the numbering never changes.
enum class OAuthProvider : std::uint8_t { Google = 0, Microsoft = 1 };

}  // namespace mail
