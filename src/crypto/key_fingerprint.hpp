#pragma once

#include <string>

#include "base/secret.hpp"

namespace korvella::crypto {

// A short text by which a person can compare a public key with what another
// device shows: the first 16 bytes of the key's BLAKE2b-256 digest as
// lower-case hexadecimal in colon-separated pairs ("3f:a0:...").
std::string key_fingerprint(ByteView public_key);

}  // namespace korvella::crypto
