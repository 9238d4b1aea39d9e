/*
 * Creates an organization's key pair, seals its private half or a resource key to a recipient, and
 * derives or wraps what depends on the private half. That private key is the root: admins recover
 * it from their seal, the content key is hashed from it, and the recovery text encrypts it. Its
 * length is checked on each of these paths, and the first failing step ends the call with its
 * error.
 */
#include "crypto/org_keys.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include "base/try.hpp"
#include "crypto/password_kdf.hpp"
#include "crypto/random.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/sizes.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/wrapped_key.hpp"

namespace korvella::crypto {

namespace {

// Domain separation: the content key must differ from OK_priv itself and from
// anything else ever derived from it.
constexpr std::string_view k_content_key_context = "plumvo-team-cipher-seeds-k2";

CryptoResult<void> check_ok_priv(ByteView ok_priv, std::string_view operation) {
  if (ok_priv.size() == k_key_size) return {};
  return std::unexpected(
      CryptoError::format(fmt::format("{}: OK_priv must be {} bytes", operation, k_key_size)));
}

}  // namespace

CryptoResult<OrgKeyPair> generate_org_keypair() {
  SecretArray<k_key_size> drawn;
  TRY(draw_random(drawn.span(), k_rng_unavailable));
  // The public half is computed from the drawn bytes. X25519 takes any 32 bytes as a private key,
  // since it clamps them itself.
  return OrgKeyPair{.public_key = x25519_public_key(drawn.view()), .private_key = drawn.to_secret_bytes()};
}

CryptoResult<std::string> seal_org_key_to_admin(ByteView ok_priv, ByteView admin_public_key) {
  TRY(check_ok_priv(ok_priv, "seal_org_key_to_admin"));
  return seal_box_base64(ok_priv, admin_public_key);
}

CryptoResult<std::string> seal_rk_to_org(ByteView rk, ByteView org_public_key) {
  if (rk.size() != k_key_size) {
    return std::unexpected(
        CryptoError::format(fmt::format("seal_rk_to_org: RK must be {} bytes", k_key_size)));
  }
  return seal_box_base64(rk, org_public_key);
}

CryptoResult<SecretBytes> recover_org_private_key(std::string_view admin_seal, ByteView own_secret) {
  TRY_ASSIGN(SecretBytes ok_priv, open_sealed_box(own_secret, admin_seal));
  // The length is checked after opening, so a seal that holds something other than a key-sized
  // payload is refused here and not in a later step.
  if (ok_priv.size() != k_key_size) {
    return std::unexpected(CryptoError::format(
        fmt::format("recovered OK_priv must be {} bytes, got {}", k_key_size, ok_priv.size())));
  }
  return ok_priv;
}

CryptoResult<SecretBytes> derive_org_content_key(ByteView ok_priv) {
  TRY(check_ok_priv(ok_priv, "derive_org_content_key"));
  ensure_sodium();
  SecretBytes key(k_key_size);
  // The context is the message and OK_priv is the hash key. Swapping them would give a different
  // content key, and names and labels sealed before would not open.
  crypto_generichash(key.data(), key.size(),
                     reinterpret_cast<const unsigned char*>(k_content_key_context.data()),
                     k_content_key_context.size(), ok_priv.data(), ok_priv.size());
  return key;
}

CryptoResult<std::string> wrap_org_key_under_recovery_entropy(ByteView ok_priv, ByteView recovery_entropy,
                                                              ByteView salt, std::uint64_t mem_limit,
                                                              std::uint32_t ops_limit) {
  TRY(check_ok_priv(ok_priv, "wrap_org_key_for_recovery"));
  if (recovery_entropy.size() != k_recovery_entropy_size) {
    return std::unexpected(CryptoError::format(fmt::format(
        "wrap_org_key_for_recovery: recovery entropy must be {} bytes", k_recovery_entropy_size)));
  }
  // Only the same entropy, salt and limits give this key again. The returned text holds none of
  // them, so the salt and limits must be kept with it.
  TRY_ASSIGN(const SecretBytes recovery_key,
             derive_argon2id_key(recovery_entropy, salt, mem_limit, ops_limit));
  TRY_ASSIGN(const SplitWrappedKey wrapped, wrap_key_bytes(ok_priv, recovery_key));
  return encode_split_wrapped_key(wrapped);
}

}  // namespace korvella::crypto
