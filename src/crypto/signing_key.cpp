/*
 * Builds Ed25519 signing keys from an owner's secret, signs with them and verifies detached
 * signatures.
 */
#include "crypto/signing_key.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include "crypto/sizes.hpp"
#include "crypto/sodium_init.hpp"

namespace korvella::crypto {

CryptoResult<Ed25519SigningKey> ed25519_signing_key(ByteView owner_secret) {
  if (owner_secret.size() != k_ed25519_seed_size && owner_secret.size() != k_ed25519_secret_size) {
    return std::unexpected(CryptoError::format(
        fmt::format("owner Ed25519 secret must be {} (seed) or {} (libsodium) bytes, got {}",
                    k_ed25519_seed_size, k_ed25519_secret_size, owner_secret.size())));
  }
  ensure_sodium();
  Ed25519SigningKey key;
  // Reads just the first 32 bytes, which are the seed in both accepted lengths, and derives both
  // halves afresh from it.
  crypto_sign_seed_keypair(key.m_public.data(), key.m_secret.data(), owner_secret.data());
  return key;
}

Signature Ed25519SigningKey::sign(ByteView message) const {
  Signature signature{};
  // No ensure_sodium is needed, because a key can only originate in ed25519_signing_key, which has
  // called it. The length output is null as the signature is always 64 bytes.
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), m_secret.data());
  return signature;
}

bool ed25519_verify(ByteView public_key, ByteView signature, ByteView message) {
  // libsodium takes bare pointers and assumes these sizes, so a shorter span would be read past
  // its end.
  if (public_key.size() != k_ed25519_public_size || signature.size() != k_signature_size) return false;
  ensure_sodium();
  // libsodium refuses keys that are not valid points (and small-order ones)
  // as well as non-canonical signatures, so one call covers every check.
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) ==
         0;
}

}  // namespace korvella::crypto
