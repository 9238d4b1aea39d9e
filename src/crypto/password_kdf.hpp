#pragma once

#include <cstdint>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"
#include "crypto/key_material.hpp"

namespace korvella::crypto {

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
// followed by the base64 of Argon2id over a fixed prefix and the password.
[[nodiscard]] CryptoResult<SecretString> derive_auth_secret(std::string_view password,
                                                            const PreloginResponse& prelogin);

// The account data key (32 bytes), unwrapped with the key derived from the
// password and the key material's settings.
[[nodiscard]] CryptoResult<SecretBytes> unwrap_account_dek(const KeyMaterial& material,
                                                           std::string_view password);

}  // namespace korvella::crypto
