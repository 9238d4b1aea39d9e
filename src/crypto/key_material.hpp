#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/crypto_error.hpp"

namespace korvella::crypto {

// The account's key material as the service stores it. The salts and wraps
// stay base64 text here: they are decoded only by the operation that opens them.
struct KeyMaterial {
  std::uint32_t scheme_version = 0;  // carried unchanged
  std::uint8_t kdf_algorithm = 0;    // 1 is Argon2id, the only one accepted
  std::uint64_t kdf_mem_limit = 0;   // bytes
  std::uint32_t kdf_ops_limit = 0;   // passes
  std::string salt_pw;
  std::string wrapped_dek_pw;
  std::string salt_rk;                           // carried unchanged
  std::string wrapped_dek_rk;                    // carried unchanged
  std::optional<std::string> wrapped_x25519_sk;  // the wrapped sharing identity, if any

  friend bool operator==(const KeyMaterial&, const KeyMaterial&) = default;
};

// The service's key-derivation settings for the auth secret.
struct PreloginResponse {
  std::string auth_salt;
  std::uint8_t kdf_algorithm = 0;
  std::uint64_t kdf_mem_limit = 0;
  std::uint32_t kdf_ops_limit = 0;
  bool requires_migration = false;  // not used by the derivation

  friend bool operator==(const PreloginResponse&, const PreloginResponse&) = default;
};

inline constexpr std::uint8_t k_kdf_argon2id = 1;

// The body of the key-material write: compact JSON with the nine keys in the
// order the service defines, wrappedX25519Sk written as null when absent.
[[nodiscard]] CryptoResult<std::string> serialize_key_material(const KeyMaterial& material);

}  // namespace korvella::crypto
