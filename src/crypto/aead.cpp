/*
 * Seals and opens byte strings with libsodium's XChaCha20-Poly1305, binding unencrypted associated
 * data into the tag. Both directions check sizes first, then initialise sodium, copy the key and
 * make one combined-mode call. Opening succeeds only with the key, nonce and associated data used
 * for sealing. The nonce comes from the caller and is not part of the output, so the caller must
 * keep it and never repeat it under one key.
 */
#include "crypto/aead.hpp"

#include <sodium.h>

#include <cstring>

#include "crypto/sizes.hpp"
#include "crypto/sodium_init.hpp"

namespace korvella::crypto {

CryptoError key_size_error() {
  return CryptoError::format("key must be " + std::to_string(k_key_size) + " bytes");
}

CryptoResult<Bytes> aead_seal(ByteView key, Nonce nonce, ByteView plaintext, ByteView associated_data) {
  if (key.size() != k_key_size) return std::unexpected(key_size_error());
  ensure_sodium();
  // The caller's key buffer may be reallocated or reused while we work; the
  // cipher only ever sees a private copy that dies wiped with this call.
  SecretArray<k_key_size> own_key;
  std::memcpy(own_key.data(), key.data(), k_key_size);
  Bytes out(plaintext.size() + k_tag_size);
  unsigned long long written = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
      out.data(), &written, plaintext.data(), plaintext.size(), associated_data.data(),
      associated_data.size(), nullptr, nonce.data(), own_key.data());
  if (rc != 0) return std::unexpected(CryptoError::auth());
  return out;
}

CryptoResult<SecretBytes> aead_open(ByteView key, Nonce nonce, ByteView ciphertext,
                                    ByteView associated_data) {
  if (key.size() != k_key_size) return std::unexpected(key_size_error());
  // Without this check the subtraction below would wrap: 10 bytes minus a 16-byte tag becomes a
  // huge size. Exactly 16 bytes is allowed and can open to an empty plaintext.
  if (ciphertext.size() < k_tag_size) return std::unexpected(CryptoError::auth());
  ensure_sodium();
  SecretArray<k_key_size> own_key;
  std::memcpy(own_key.data(), key.data(), k_key_size);
  SecretBytes out(ciphertext.size() - k_tag_size);
  unsigned long long written = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      out.data(), &written, nullptr, ciphertext.data(), ciphertext.size(), associated_data.data(),
      associated_data.size(), nonce.data(), own_key.data());
  if (rc != 0) return std::unexpected(CryptoError::auth());
  return out;
}

}  // namespace korvella::crypto
