#pragma once

#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

// The identity blob, which exists only wrapped under the account data key:
// X25519 secret (32), Ed25519 seed (32), Ed25519 public key (32).
inline constexpr std::size_t k_identity_blob_size = 96;

struct NewSharingIdentity {
  std::string x25519_public_key;   // standard base64
  std::string ed25519_public_key;  // standard base64
  std::string wrapped_identity;    // stored as the key material's wrappedX25519Sk
};

struct SharingSecrets {
  SecretBytes x25519_secret;   // 32 bytes
  SecretBytes ed25519_secret;  // 64 bytes: seed, then public key
};

struct SharingPublicKeys {
  std::string x25519_public_key;   // standard base64
  std::string ed25519_public_key;  // standard base64
};

[[nodiscard]] CryptoResult<NewSharingIdentity> generate_sharing_identity(ByteView dek);
[[nodiscard]] CryptoResult<SharingSecrets> unwrap_identity_blob(std::string_view wrapped_x25519_sk,
                                                                ByteView dek);
// The Ed25519 key is derived from the seed, so the stored public half of a
// 64-byte secret plays no part in what is compared with the published keys.
[[nodiscard]] CryptoResult<SharingPublicKeys> sharing_public_keys(ByteView x25519_secret,
                                                                  ByteView ed25519_secret);

}  // namespace korvella::crypto
