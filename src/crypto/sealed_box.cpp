#include "crypto/sealed_box.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <cstring>

#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "crypto/sizes.hpp"
#include "crypto/sodium_init.hpp"

namespace korvella::crypto {

namespace {

using Nonce24 = std::array<std::uint8_t, crypto_box_NONCEBYTES>;

// The nonce is never stored: both sides derive it from the two public keys.
Nonce24 sealed_box_nonce(const std::uint8_t* ephemeral_public, const std::uint8_t* recipient_public) {
  Nonce24 nonce{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, nonce.size());
  crypto_generichash_update(&state, ephemeral_public, k_x25519_key_size);
  crypto_generichash_update(&state, recipient_public, k_x25519_key_size);
  crypto_generichash_final(&state, nonce.data(), nonce.size());
  return nonce;
}

}  // namespace

std::array<std::uint8_t, 32> x25519_public_key(std::span<const std::uint8_t, 32> secret) {
  ensure_sodium();
  std::array<std::uint8_t, 32> pub{};
  crypto_scalarmult_base(pub.data(), secret.data());
  return pub;
}

CryptoResult<Bytes> seal_box(ByteView recipient_public_key, ByteView message) {
  if (recipient_public_key.size() != k_x25519_key_size) {
    return std::unexpected(
        CryptoError::format(fmt::format("recipient X25519 key must be {} bytes", k_x25519_key_size)));
  }
  ensure_sodium();
  // Drawn here rather than by crypto_box_seal so that every draw goes through
  // the one random source; the layout is crypto_box_seal's byte for byte.
  SecretArray<k_x25519_key_size> ephemeral_secret;
  TRY(draw_random(ephemeral_secret.span(), k_rng_unavailable));
  const auto ephemeral_public = x25519_public_key(ephemeral_secret.view());
  const Nonce24 nonce = sealed_box_nonce(ephemeral_public.data(), recipient_public_key.data());
  Bytes box(k_sealed_box_overhead + message.size());
  std::memcpy(box.data(), ephemeral_public.data(), ephemeral_public.size());
  if (crypto_box_easy(box.data() + k_x25519_key_size, message.data(), message.size(), nonce.data(),
                      recipient_public_key.data(), ephemeral_secret.data()) != 0) {
    return std::unexpected(CryptoError::auth());
  }
  return box;
}

CryptoResult<std::string> seal_box_base64(ByteView message, ByteView recipient_public_key) {
  TRY_ASSIGN(const Bytes box, seal_box(recipient_public_key, message));
  return encode_base64(box);
}

CryptoResult<SecretBytes> open_sealed_box_bytes(std::span<const std::uint8_t, 32> own_secret,
                                                std::string_view sealed_box) {
  TRY_ASSIGN(const Bytes box, decode_base64(sealed_box));
  // Shorter than the ephemeral key is malformed; long enough for the key but
  // not for the tag is merely a box that does not open. The two are told apart
  // here because libsodium would call both a failure.
  if (box.size() < k_x25519_key_size) {
    return std::unexpected(CryptoError::format(
        fmt::format("sealed box too short: need at least {} bytes, got {}", k_x25519_key_size, box.size())));
  }
  if (box.size() < k_sealed_box_overhead) return std::unexpected(CryptoError::auth());
  const auto own_public = x25519_public_key(own_secret);
  SecretBytes message(box.size() - k_sealed_box_overhead);
  if (crypto_box_seal_open(message.data(), box.data(), box.size(), own_public.data(), own_secret.data()) !=
      0) {
    return std::unexpected(CryptoError::auth());
  }
  return message;
}

CryptoResult<std::span<const std::uint8_t, 32>> x25519_secret_of(ByteView secret) {
  if (secret.size() != k_x25519_key_size) {
    return std::unexpected(
        CryptoError::format(fmt::format("X25519 secret must be {} bytes", k_x25519_key_size)));
  }
  return secret.first<k_x25519_key_size>();
}

CryptoResult<SecretBytes> open_sealed_box(ByteView own_secret, std::string_view sealed_box) {
  TRY_ASSIGN(const auto secret, x25519_secret_of(own_secret));
  return open_sealed_box_bytes(secret, sealed_box);
}

}  // namespace korvella::crypto
