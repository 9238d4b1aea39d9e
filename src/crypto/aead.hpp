#pragma once

#include <cstdint>
#include <span>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

using Nonce = std::span<const std::uint8_t, 24>;

// XChaCha20-Poly1305 (IETF construction) under a 32-byte key, the 16-byte tag
// appended to the ciphertext. A key of another size is Format "key must be 32
// bytes"; a tag that does not verify is Auth.
[[nodiscard]] CryptoResult<Bytes> aead_seal(ByteView key, Nonce nonce, ByteView plaintext,
                                            ByteView associated_data);
[[nodiscard]] CryptoResult<SecretBytes> aead_open(ByteView key, Nonce nonce, ByteView ciphertext,
                                                  ByteView associated_data);

// The Format error of a symmetric key of the wrong size.
CryptoError key_size_error();

}  // namespace korvella::crypto
