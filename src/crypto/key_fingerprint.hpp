#pragma once

#include <string>

#include "base/secret.hpp"

namespace korvella::crypto {

// A short text by which a person can compare a public key with what another
// device shows: the first 16 bytes of the key's BLAKE2b-256 digest as
// lower-case hexadecimal in colon-separated pairs ("3f:a0:...").
std::string key_fingerprint(ByteView public_key);

// The same form for a resource key, which is secret: the digest is keyed with
// a label of its own, so the text can be kept on disk to recognise the key
// again without telling anything about it, and never matches the fingerprint
// of a public key.
std::string resource_key_fingerprint(ByteView resource_key);

}  // namespace korvella::crypto
