/*
 * Turns key text into raw bytes through three checks in order, base64, length, then all zero; the
 * first that fails gives the error.
 */
#include "core/trust/public_key_text.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "crypto/base64.hpp"

namespace korvella::core::trust {

std::expected<Bytes, std::string> decode_public_key(std::string_view text) {
  constexpr std::size_t k_public_key_size = 32;
  auto key = crypto::decode_base64(text);
  if (!key) return std::unexpected(fmt::format("is not base64: {}", key.error().message()));
  if (key->size() != k_public_key_size)
    return std::unexpected(fmt::format("holds {} bytes, not {}", key->size(), k_public_key_size));
  if (std::ranges::all_of(*key, [](std::uint8_t b) { return b == 0; })) return std::unexpected("is all zero");
  // Moves the bytes out of `key` instead of copying them.
  return std::move(*key);
}

}  // namespace korvella::core::trust
