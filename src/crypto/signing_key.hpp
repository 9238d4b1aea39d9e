#pragma once

#include <array>
#include <cstdint>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

using Signature = std::array<std::uint8_t, 64>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// An Ed25519 key pair rebuilt from its 32-byte seed. Wipes itself.
class Ed25519SigningKey {
 public:
  const Ed25519PublicKey& public_key() const { return m_public; }
  Signature sign(ByteView message) const;

 private:
  friend CryptoResult<Ed25519SigningKey> ed25519_signing_key(ByteView owner_secret);
  Ed25519SigningKey() = default;

  SecretArray<64> m_secret;  // libsodium form: seed, then public key
  Ed25519PublicKey m_public{};
};

// Accepts the 32-byte seed or the 64-byte libsodium secret key (seed then
// public key). Only the seed is used: the stored public half is never trusted,
// because libsodium would sign with it as given and a mismatched half yields
// signatures that verify under nobody's key (or leak the seed).
[[nodiscard]] CryptoResult<Ed25519SigningKey> ed25519_signing_key(ByteView owner_secret);

// Verifies an Ed25519 signature; false for a malformed key or signature.
bool ed25519_verify(ByteView public_key, ByteView signature, ByteView message);

}  // namespace korvella::crypto
