#pragma once

#include <cstdint>
#include <map>

#include "base/secret.hpp"

namespace korvella::crypto {

// The keys of one task or project by key epoch (0 to 255); the highest epoch
// is the current key. A sealed blob names the epoch it was sealed at.
using ResourceKeyring = std::map<std::uint8_t, SecretBytes>;

}  // namespace korvella::crypto
