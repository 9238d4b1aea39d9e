#include "crypto/key_fingerprint.hpp"

#include <sodium.h>

#include <array>
#include <fmt/format.h>

#include "crypto/sodium_init.hpp"

namespace korvella::crypto {

std::string key_fingerprint(ByteView public_key) {
  ensure_sodium();
  std::array<std::uint8_t, 32> digest{};
  crypto_generichash(digest.data(), digest.size(), public_key.data(), public_key.size(), nullptr, 0);
  std::string text;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i != 0) text += ':';
    text += fmt::format("{:02x}", digest[i]);
  }
  return text;
}

}  // namespace korvella::crypto
