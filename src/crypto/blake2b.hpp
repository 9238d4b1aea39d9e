#pragma once

#include <string>

#include "base/secret.hpp"

namespace korvella::crypto {

// The unkeyed 16-byte BLAKE2b digest of `bytes` as 32 lower-case hexadecimal
// digits, two per byte in byte order.
std::string blake2b_128_hex(ByteView bytes);

}  // namespace korvella::crypto
