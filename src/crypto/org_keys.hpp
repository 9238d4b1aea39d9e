#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

// One key epoch of an organization: an X25519 key pair whose private half
// (OK_priv) every admin holds, sealed to their own key.
struct OrgKeyPair {
  std::array<std::uint8_t, 32> public_key{};
  SecretBytes private_key;  // 32 bytes
};

[[nodiscard]] CryptoResult<OrgKeyPair> generate_org_keypair();

// OK_priv sealed to an admin's X25519 key, and opened again with the admin's secret.
[[nodiscard]] CryptoResult<std::string> seal_org_key_to_admin(ByteView ok_priv, ByteView admin_public_key);
[[nodiscard]] CryptoResult<SecretBytes> recover_org_private_key(std::string_view admin_seal,
                                                                ByteView own_secret);

// A resource key of an organization project sealed to the organization's key.
[[nodiscard]] CryptoResult<std::string> seal_rk_to_org(ByteView rk, ByteView org_public_key);

// The key that seals the organization's name and labels: keyed BLAKE2b-256 of
// a fixed context under OK_priv. Derived where needed, never stored.
[[nodiscard]] CryptoResult<SecretBytes> derive_org_content_key(ByteView ok_priv);

// OK_priv wrapped under Argon2id(entropy, salt) with the given settings, as
// the split wrapped-key text; the recovery blob carries it with the settings.
[[nodiscard]] CryptoResult<std::string> wrap_org_key_under_recovery_entropy(ByteView ok_priv,
                                                                            ByteView recovery_entropy,
                                                                            ByteView salt,
                                                                            std::uint64_t mem_limit,
                                                                            std::uint32_t ops_limit);

}  // namespace korvella::crypto
