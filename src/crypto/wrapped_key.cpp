#include "crypto/wrapped_key.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/try.hpp"
#include "crypto/aead.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "crypto/sizes.hpp"

namespace korvella::crypto {

namespace {

std::string child_wrap_aad(std::string_view child_id, std::string_view parent_id, std::uint32_t parent_epoch,
                           std::optional<std::uint32_t> child_epoch) {
  if (child_epoch) return fmt::format("wrap-v2:{}:{}:{}:{}", child_id, parent_id, parent_epoch, *child_epoch);
  return fmt::format("wrap-v1:{}:{}:{}", child_id, parent_id, parent_epoch);
}

CryptoResult<SplitWrappedKey> wrap_with_aad(ByteView key_material, ByteView wrapping_key, ByteView aad) {
  SplitWrappedKey wrapped;
  TRY(draw_random(wrapped.nonce, k_rng_failure));
  TRY_ASSIGN(wrapped.ciphertext, aead_seal(wrapping_key, wrapped.nonce, key_material, aad));
  return wrapped;
}

}  // namespace

std::string encode_split_wrapped_key(const SplitWrappedKey& wrapped) {
  Bytes joined(wrapped.nonce.begin(), wrapped.nonce.end());
  joined.insert(joined.end(), wrapped.ciphertext.begin(), wrapped.ciphertext.end());
  return encode_base64(joined);
}

CryptoResult<SplitWrappedKey> wrap_key_bytes(ByteView key_material, ByteView wrapping_key) {
  return wrap_with_aad(key_material, wrapping_key, {});
}

CryptoResult<std::string> wrap_key(ByteView key_material, ByteView wrapping_key) {
  TRY_ASSIGN(const auto wrapped, wrap_key_bytes(key_material, wrapping_key));
  return encode_split_wrapped_key(wrapped);
}

CryptoResult<std::string> wrap_key_v2(ByteView key_material, ByteView wrapping_key,
                                      std::string_view child_resource_id, std::string_view parent_resource_id,
                                      std::uint32_t parent_key_epoch, std::uint32_t child_key_epoch) {
  const std::string aad =
      child_wrap_aad(child_resource_id, parent_resource_id, parent_key_epoch, child_key_epoch);
  TRY_ASSIGN(const auto wrapped, wrap_with_aad(key_material, wrapping_key, as_bytes(aad)));
  return encode_split_wrapped_key(wrapped);
}

CryptoResult<SplitWrappedKey> split_wrapped_key(ByteView decoded) {
  if (decoded.size() <= k_nonce_size) {
    return std::unexpected(CryptoError::format(
        fmt::format("wrapped key too short: need more than {} bytes, got {}", k_nonce_size, decoded.size())));
  }
  SplitWrappedKey split;
  std::copy_n(decoded.begin(), k_nonce_size, split.nonce.begin());
  split.ciphertext.assign(decoded.begin() + k_nonce_size, decoded.end());
  return split;
}

CryptoResult<SecretBytes> open_split_wrapped_key(const SplitWrappedKey& wrapped, ByteView key) {
  return aead_open(key, wrapped.nonce, wrapped.ciphertext, {});
}

CryptoResult<SecretBytes> unwrap_key(std::string_view wrapped, ByteView wrapping_key,
                                     std::string_view child_resource_id, std::string_view parent_resource_id,
                                     std::uint32_t parent_key_epoch,
                                     std::optional<std::uint32_t> child_key_epoch) {
  TRY_ASSIGN(const Bytes decoded, decode_base64(wrapped));
  TRY_ASSIGN(const auto split, split_wrapped_key(decoded));
  const std::string aad =
      child_wrap_aad(child_resource_id, parent_resource_id, parent_key_epoch, child_key_epoch);
  return aead_open(wrapping_key, split.nonce, split.ciphertext, as_bytes(aad));
}

}  // namespace korvella::crypto
