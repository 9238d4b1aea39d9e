#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/secret.hpp"

namespace korvella::core::trust {

// A public key as the service answers it (X25519 or Ed25519): standard base64
// of 32 bytes that are not all zero. A key is checked so before it is pinned:
// a malformed one pinned first would stand in for the person's real key, which
// would then be refused. The error says what is wrong, "is not base64: ...",
// "holds 31 bytes, not 32" or "is all zero".
std::expected<Bytes, std::string> decode_public_key(std::string_view text);

}  // namespace korvella::core::trust
