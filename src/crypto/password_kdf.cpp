/*
 * Turns a password into two separate values with Argon2id: the text sent at login, and the key
 * that opens the account data key. Both paths check the algorithm, then the service's limits, then
 * decode the base64 inputs, and only then hash, so malformed input fails before the slow step.
 * derive_argon2id_key does the hashing for both and applies wider limits of its own to settings
 * that reach it directly.
 */
#include "crypto/password_kdf.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>

#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/sizes.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/wrapped_key.hpp"

namespace korvella::crypto {

namespace {

// Both fixed texts are the same for every account; the service derives the
// same value to check a login, so they can never change.
constexpr std::string_view k_auth_prefix = "plumvo-gate-derivex-kx9:";
constexpr std::string_view k_auth_marker = "QuorbelLoginPhrase7#";

// 2^42 bytes are 2^32 KiB, one more than a 32-bit memory cost can hold, so the ceiling itself is
// refused.
constexpr std::uint64_t k_mem_limit_ceiling = std::uint64_t{1} << 42;
// 8 KiB, the least memory Argon2 takes with one lane; the floor itself is accepted.
constexpr std::uint64_t k_mem_limit_floor = 8192;

CryptoResult<void> check_service_settings(std::uint64_t mem_limit, std::uint32_t ops_limit) {
  // Both ends of each range are accepted: 16777216 bytes with 2 operations pass, while 16777215
  // bytes or 17 operations do not.
  if (mem_limit >= k_min_service_mem_limit && mem_limit <= k_max_service_mem_limit &&
      ops_limit >= k_min_service_ops_limit && ops_limit <= k_max_service_ops_limit) {
    return {};
  }
  return std::unexpected(CryptoError::kdf(fmt::format(
      "the service asked for unsafe key-derivation settings (memory limit {} bytes, operations limit {}); "
      "accepted are {} to {} bytes and {} to {} operations",
      mem_limit, ops_limit, k_min_service_mem_limit, k_max_service_mem_limit, k_min_service_ops_limit,
      k_max_service_ops_limit)));
}

}  // namespace

CryptoResult<SecretBytes> derive_argon2id_key(ByteView password, ByteView salt, std::uint64_t mem_limit,
                                              std::uint32_t ops_limit) {
  if (salt.size() != k_salt_size) {
    return std::unexpected(
        CryptoError::kdf(fmt::format("salt must be {} bytes, got {}", k_salt_size, salt.size())));
  }
  if (mem_limit >= k_mem_limit_ceiling) return std::unexpected(CryptoError::kdf("mem_limit too large"));
  if (mem_limit < k_mem_limit_floor) return std::unexpected(CryptoError::kdf("memory cost is too small"));
  if (ops_limit == 0) return std::unexpected(CryptoError::kdf("time cost is too small"));
  ensure_sodium();
  SecretBytes key(k_key_size);
  // libsodium's Argon2id uses one lane and takes the memory limit in bytes,
  // dividing by 1024 itself.
  errno = 0;
  if (crypto_pwhash(key.data(), key.size(), reinterpret_cast<const char*>(password.data()), password.size(),
                    salt.data(), ops_limit, static_cast<std::size_t>(mem_limit),
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    // Saved at once, before formatting can change it. It was zeroed ahead of the call so that a
    // value left by earlier code is not reported as the cause.
    const int cause = errno;
    return std::unexpected(CryptoError::kdf(
        fmt::format("argon2id failed: {}", cause != 0 ? std::strerror(cause) : "unknown error")));
  }
  return key;
}

CryptoResult<SecretString> derive_auth_secret(std::string_view password, std::string_view auth_salt,
                                              const KdfSettings& settings) {
  if (settings.algorithm != k_kdf_argon2id) {
    return std::unexpected(
        CryptoError::unsupported(fmt::format("auth kdf algorithm {}", settings.algorithm)));
  }
  TRY(check_service_settings(settings.mem_limit, settings.ops_limit));
  TRY_ASSIGN(const Bytes salt, decode_base64(auth_salt));
  SecretBytes input;
  // Room for both parts is taken first, so adding the password does not make the buffer grow and
  // copy itself elsewhere.
  input.reserve(k_auth_prefix.size() + password.size());
  input.insert(input.end(), k_auth_prefix.begin(), k_auth_prefix.end());
  input.insert(input.end(), password.begin(), password.end());
  TRY_ASSIGN(const SecretBytes hash,
             derive_argon2id_key(input, salt, settings.mem_limit, settings.ops_limit));
  SecretString secret(k_auth_marker);
  secret.append(encode_base64_secret(hash).view());
  return secret;
}

CryptoResult<SecretBytes> unwrap_account_dek(std::string_view salt_pw, std::string_view wrapped_dek_pw,
                                             const KdfSettings& settings, std::string_view password) {
  if (settings.algorithm != k_kdf_argon2id) {
    return std::unexpected(CryptoError::unsupported(fmt::format("kdf algorithm {}", settings.algorithm)));
  }
  TRY(check_service_settings(settings.mem_limit, settings.ops_limit));
  TRY_ASSIGN(const Bytes salt, decode_base64(salt_pw));
  TRY_ASSIGN(const Bytes wrapped, decode_base64(wrapped_dek_pw));
  TRY_ASSIGN(const SplitWrappedKey split, split_wrapped_key(wrapped));
  // The password goes in without the login prefix, so this key differs from the hash sent at login
  // even when both salts and settings are equal.
  TRY_ASSIGN(const SecretBytes password_key,
             derive_argon2id_key(as_bytes(password), salt, settings.mem_limit, settings.ops_limit));
  TRY_ASSIGN(SecretBytes dek, open_split_wrapped_key(split, password_key));
  // Checked after opening, so on success callers always receive exactly k_key_size bytes.
  if (dek.size() != k_key_size) {
    return std::unexpected(
        CryptoError::format(fmt::format("unwrapped DEK must be {} bytes, got {}", k_key_size, dek.size())));
  }
  return dek;
}

}  // namespace korvella::crypto
