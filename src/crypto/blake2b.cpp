/*
 * Hashes bytes with libsodium's generic hash and renders the digest as hexadecimal text.
 */
#include "crypto/blake2b.hpp"

#include <sodium.h>

#include <array>

#include "crypto/sodium_init.hpp"

namespace korvella::crypto {

std::string blake2b_128_hex(ByteView bytes) {
  ensure_sodium();
  std::array<unsigned char, 16> digest{};
  crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
  // sodium_bin2hex needs two digits per byte plus a terminator: 16 bytes take 33 characters.
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();  // the terminator sodium writes
  return hex;
}

}  // namespace korvella::crypto
