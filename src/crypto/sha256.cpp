/*
 * Hashes a byte range in one call and returns the digest as hexadecimal text.
 */
#include "crypto/sha256.hpp"

#include <sodium.h>

#include <array>

#include "crypto/sodium_init.hpp"

namespace korvella::crypto {

std::string sha256_hex(ByteView bytes) {
  ensure_sodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  // sodium_bin2hex also writes a terminator, so 32 digest bytes need 65 characters.
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();  // the terminator sodium writes
  return hex;
}

}  // namespace korvella::crypto
