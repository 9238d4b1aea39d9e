#pragma once

#include <cstddef>

namespace korvella::crypto {

inline constexpr std::size_t k_key_size = 32;         // every symmetric key
inline constexpr std::size_t k_nonce_size = 24;       // XChaCha20-Poly1305 and sealed-box nonces
inline constexpr std::size_t k_tag_size = 16;         // Poly1305
inline constexpr std::size_t k_x25519_key_size = 32;  // secret and public alike
inline constexpr std::size_t k_ed25519_seed_size = 32;
inline constexpr std::size_t k_ed25519_secret_size = 64;  // seed followed by public key
inline constexpr std::size_t k_ed25519_public_size = 32;
inline constexpr std::size_t k_signature_size = 64;
inline constexpr std::size_t k_salt_size = 16;  // password and recovery salts
inline constexpr std::size_t k_recovery_entropy_size = 16;

// Labels of a failed random draw; the generator's own text follows ": ".
inline constexpr const char* k_rng_failure = "rng failure";          // nonces of wraps and blobs
inline constexpr const char* k_rng_unavailable = "rng unavailable";  // key pairs and sealed boxes

}  // namespace korvella::crypto
