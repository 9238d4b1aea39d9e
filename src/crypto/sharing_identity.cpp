/*
 * Creates an account's sharing key pairs, recovers their secrets from the wrapped form and
 * recomputes the public keys from those secrets. Generation fills one 96-byte blob in place and
 * wraps it under the data key; unwrapping reverses that and cuts the blob in two. The two halves
 * it returns have the sizes sharing_public_keys accepts.
 */
#include "crypto/sharing_identity.hpp"

#include <fmt/format.h>

#include <cstring>

#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/signing_key.hpp"
#include "crypto/sizes.hpp"
#include "crypto/wrapped_key.hpp"

namespace korvella::crypto {

CryptoResult<NewSharingIdentity> generate_sharing_identity(ByteView dek) {
  SecretArray<k_identity_blob_size> blob;
  const auto x25519_secret = blob.span().first<k_x25519_key_size>();
  const auto seed = blob.span().subspan<k_x25519_key_size, k_ed25519_seed_size>();
  // This draw and the one for the seed write straight into the blob through subspans, so neither
  // secret needs a separate buffer.
  TRY(draw_random(x25519_secret, k_rng_unavailable));
  const auto x25519_public = x25519_public_key(x25519_secret);
  TRY(draw_random(seed, k_rng_unavailable));
  TRY_ASSIGN(const Ed25519SigningKey signing_key, ed25519_signing_key(seed));
  const Ed25519PublicKey& ed25519_public = signing_key.public_key();
  // Placing the public key right after the seed makes bytes 32 to 95 a libsodium Ed25519 secret
  // key, which unwrap_identity_blob can slice out whole.
  std::memcpy(blob.data() + k_x25519_key_size + k_ed25519_seed_size, ed25519_public.data(),
              ed25519_public.size());

  TRY_ASSIGN(const SplitWrappedKey wrapped, wrap_key_bytes(blob.view(), dek));
  return NewSharingIdentity{
      .x25519_public_key = encode_base64(x25519_public),
      .ed25519_public_key = encode_base64(ed25519_public),
      .wrapped_identity = encode_split_wrapped_key(wrapped),
  };
}

CryptoResult<SharingSecrets> unwrap_identity_blob(std::string_view wrapped_x25519_sk, ByteView dek) {
  TRY_ASSIGN(const Bytes decoded, decode_base64(wrapped_x25519_sk));
  TRY_ASSIGN(const SplitWrappedKey split, split_wrapped_key(decoded));
  TRY_ASSIGN(const SecretBytes blob, open_split_wrapped_key(split, dek));
  // Opening proves the key, not the length, and the split below needs at least 32 bytes to stay in
  // range.
  if (blob.size() != k_identity_blob_size) {
    return std::unexpected(CryptoError::format(
        fmt::format("identity blob must be {} bytes, got {}", k_identity_blob_size, blob.size())));
  }
  const auto split_at = blob.begin() + k_x25519_key_size;
  return SharingSecrets{
      .x25519_secret = SecretBytes(blob.begin(), split_at),
      .ed25519_secret = SecretBytes(split_at, blob.end()),
  };
}

CryptoResult<SharingPublicKeys> sharing_public_keys(ByteView x25519_secret, ByteView ed25519_secret) {
  TRY_ASSIGN(const auto secret, x25519_secret_of(x25519_secret));
  const auto x25519_public = x25519_public_key(secret);
  TRY_ASSIGN(const Ed25519SigningKey signing_key, ed25519_signing_key(ed25519_secret));
  return SharingPublicKeys{
      .x25519_public_key = encode_base64(x25519_public),
      .ed25519_public_key = encode_base64(signing_key.public_key()),
  };
}

}  // namespace korvella::crypto
