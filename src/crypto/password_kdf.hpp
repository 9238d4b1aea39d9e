#pragma once

#include <cstdint>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

// The key-derivation settings the service keeps for an account (with the
// prelogin answer and with the key material).
struct KdfSettings {
  std::uint8_t algorithm = 0;   // 1 is Argon2id, the only one accepted
  std::uint64_t mem_limit = 0;  // bytes
  std::uint32_t ops_limit = 0;  // passes
};

inline constexpr std::uint8_t k_kdf_argon2id = 1;

// Argon2id v1.3, one lane, 32-byte output; memory cost in KiB is the memory
// limit in bytes divided by 1024, time cost the operations limit, salt 16 bytes.
[[nodiscard]] CryptoResult<SecretBytes> derive_argon2id_key(ByteView password, ByteView salt,
                                                            std::uint64_t mem_limit, std::uint32_t ops_limit);

// The settings of the two derivations below come from the service, which could
// make a password cheap to guess (tiny limits), exhaust the client's memory
// (huge ones) or keep it hashing until it is killed (billions of passes).
// Outside these bounds the derivation is refused before any hashing.
inline constexpr std::uint64_t k_min_service_mem_limit = 16777216;    // 16 MiB
inline constexpr std::uint64_t k_max_service_mem_limit = 4294967296;  // 4 GiB
inline constexpr std::uint32_t k_min_service_ops_limit = 2;
inline constexpr std::uint32_t k_max_service_ops_limit = 16;

// The text the password login sends in place of the password: a fixed marker
// followed by the base64 of Argon2id over a fixed prefix and the password,
// salted with the prelogin answer's base64 salt.
[[nodiscard]] CryptoResult<SecretString> derive_auth_secret(std::string_view password,
                                                            std::string_view auth_salt,
                                                            const KdfSettings& settings);

// The account data key (32 bytes): the base64 wrapped key opened with the key
// derived from the password, the base64 salt and the settings.
[[nodiscard]] CryptoResult<SecretBytes> unwrap_account_dek(std::string_view salt_pw,
                                                           std::string_view wrapped_dek_pw,
                                                           const KdfSettings& settings,
                                                           std::string_view password);

}  // namespace korvella::crypto
