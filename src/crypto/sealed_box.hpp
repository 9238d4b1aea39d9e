#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

// libsodium's crypto_box_seal layout: the 32-byte ephemeral X25519 public key,
// the 16-byte tag, then the XSalsa20 ciphertext (48 + n bytes in all).
inline constexpr std::size_t k_sealed_box_overhead = 48;

[[nodiscard]] CryptoResult<Bytes> seal_box(ByteView recipient_public_key, ByteView message);
// The same, as standard base64 (note the argument order).
[[nodiscard]] CryptoResult<std::string> seal_box_base64(ByteView message, ByteView recipient_public_key);

[[nodiscard]] CryptoResult<SecretBytes> open_sealed_box_bytes(std::span<const std::uint8_t, 32> own_secret,
                                                              std::string_view sealed_box);
// Checks that the secret is 32 bytes first.
[[nodiscard]] CryptoResult<SecretBytes> open_sealed_box(ByteView own_secret, std::string_view sealed_box);

// The secret as a 32-byte X25519 key, or Format "X25519 secret must be 32 bytes".
[[nodiscard]] CryptoResult<std::span<const std::uint8_t, 32>> x25519_secret_of(ByteView secret);

// The public half of an X25519 secret (base-point multiplication).
std::array<std::uint8_t, 32> x25519_public_key(std::span<const std::uint8_t, 32> secret);

}  // namespace korvella::crypto
