/*
 * Signs and checks the grant of a role on a resource to a member. Signer and checker both build
 * the signed bytes with grant_text, so a signature holds only when all four values match exactly.
 */
#include "crypto/grant.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/sizes.hpp"

namespace korvella::crypto {

std::string grant_text(std::string_view resource_id, std::string_view member_id, std::string_view role,
                       std::uint32_t key_epoch) {
  // Member m2 as editor on r1 at epoch 3 gives "grant-v1:r1:m2:editor:3"; any change to this form
  // makes existing signatures fail.
  return fmt::format("grant-v1:{}:{}:{}:{}", resource_id, member_id, role, key_epoch);
}

CryptoResult<Signature> sign_grant(ByteView owner_secret, std::string_view resource_id,
                                   std::string_view member_id, std::string_view role,
                                   std::uint32_t key_epoch) {
  TRY_ASSIGN(const auto key, ed25519_signing_key(owner_secret));
  return key.sign(as_bytes(grant_text(resource_id, member_id, role, key_epoch)));
}

bool grant_signature_holds(std::optional<ByteView> owner_public_key, std::string_view sig,
                           std::string_view resource_id, std::string_view member_id, std::string_view role,
                           std::uint32_t key_epoch) {
  // Lengths are checked first so that verification gets only a full-size key and signature.
  if (!owner_public_key || owner_public_key->size() != k_ed25519_public_size) return false;
  const auto signature = decode_base64(sig);
  if (!signature || signature->size() != k_signature_size) return false;
  return ed25519_verify(*owner_public_key, *signature,
                        as_bytes(grant_text(resource_id, member_id, role, key_epoch)));
}

}  // namespace korvella::crypto
