#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

// A wrapped key is the 24-byte nonce followed by the XChaCha20-Poly1305
// ciphertext of the key material with its tag; no header, no version byte.
struct SplitWrappedKey {
  std::array<std::uint8_t, 24> nonce{};
  Bytes ciphertext;  // with the tag
};

// Empty associated data: the DEK under the password key, the identity and
// owner copies of resource keys under the DEK, the organization key under the
// recovery key, a resource key under a share-link fragment key.
[[nodiscard]] CryptoResult<SplitWrappedKey> wrap_key_bytes(ByteView key_material, ByteView wrapping_key);
[[nodiscard]] CryptoResult<std::string> wrap_key(ByteView key_material, ByteView wrapping_key);

// A child resource key under its parent's key, bound to both ids and both key
// epochs ("wrap-v2:child:parent:parentEpoch:childEpoch").
[[nodiscard]] CryptoResult<std::string> wrap_key_v2(ByteView key_material, ByteView wrapping_key,
                                                    std::string_view child_resource_id,
                                                    std::string_view parent_resource_id,
                                                    std::uint32_t parent_key_epoch,
                                                    std::uint32_t child_key_epoch);

// Opens a child-key wrap. Without a child epoch the wrap is an older one,
// bound as "wrap-v1:child:parent:parentEpoch". The length of the key material
// is the caller's to check.
[[nodiscard]] CryptoResult<SecretBytes> unwrap_key(std::string_view wrapped, ByteView wrapping_key,
                                                   std::string_view child_resource_id,
                                                   std::string_view parent_resource_id,
                                                   std::uint32_t parent_key_epoch,
                                                   std::optional<std::uint32_t> child_key_epoch);

// Standard base64 of the nonce followed by the ciphertext.
std::string encode_split_wrapped_key(const SplitWrappedKey& wrapped);

// Needs more than 24 bytes: the nonce and at least one byte of ciphertext.
[[nodiscard]] CryptoResult<SplitWrappedKey> split_wrapped_key(ByteView decoded);
// Opens with empty associated data (share links).
[[nodiscard]] CryptoResult<SecretBytes> open_split_wrapped_key(const SplitWrappedKey& wrapped, ByteView key);

}  // namespace korvella::crypto
