/*
 * Hashes a key with BLAKE2b and shows the first half of the digest as hexadecimal pairs; both
 * kinds of key share this path and differ only in the label passed as the hash key.
 */
#include "crypto/key_fingerprint.hpp"

#include <sodium.h>

#include <array>
#include <fmt/format.h>
#include <string_view>

#include "crypto/sodium_init.hpp"

namespace korvella::crypto {
namespace {

// Changing this text changes the fingerprint of every resource key, so stored ones would stop
// matching.
constexpr std::string_view k_resource_key_label = "korvella resource key fingerprint v1";

std::string fingerprint_of(ByteView bytes, std::string_view label) {
  ensure_sodium();
  std::array<std::uint8_t, 32> digest{};
  crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(),
                     reinterpret_cast<const unsigned char*>(label.data()), label.size());
  std::string text;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i != 0) text += ':';
    text += fmt::format("{:02x}", digest[i]);
  }
  return text;
}

}  // namespace

std::string key_fingerprint(ByteView public_key) { return fingerprint_of(public_key, {}); }

std::string resource_key_fingerprint(ByteView resource_key) {
  return fingerprint_of(resource_key, k_resource_key_label);
}

}  // namespace korvella::crypto
