#pragma once

#include <string>

#include "base/secret.hpp"

namespace korvella::crypto {

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits, two per byte in
// byte order: the form in which release manifests publish checksums.
std::string sha256_hex(ByteView bytes);

}  // namespace korvella::crypto
