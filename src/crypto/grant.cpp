#include "crypto/grant.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/json_object_writer.hpp"
#include "crypto/role_payload.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/sizes.hpp"

namespace korvella::crypto {

std::string grant_text(std::string_view resource_id, std::string_view member_id, std::string_view role,
                       std::uint32_t key_epoch) {
  return fmt::format("grant-v1:{}:{}:{}:{}", resource_id, member_id, role, key_epoch);
}

CryptoResult<Signature> sign_grant(ByteView owner_secret, std::string_view resource_id, std::string_view member_id,
                                   std::string_view role, std::uint32_t key_epoch) {
  TRY_ASSIGN(const auto key, ed25519_signing_key(owner_secret));
  return key.sign(as_bytes(grant_text(resource_id, member_id, role, key_epoch)));
}

CryptoResult<SealedGrant> seal_grant_for_member(ByteView rk, std::string_view role, std::string_view resource_id,
                                                std::string_view member_id, std::uint32_t key_epoch,
                                                ByteView member_public_key, ByteView owner_secret) {
  SealedGrant grant;
  TRY_ASSIGN(grant.sealed_rk, seal_box_base64(rk, member_public_key));
  TRY_ASSIGN(const Signature sig, sign_grant(owner_secret, resource_id, member_id, role, key_epoch));
  const RolePayload payload{
      .resource_id = std::string(resource_id),
      .member_id = std::string(member_id),
      .role = std::string(role),
      .key_epoch = key_epoch,
      .sig = encode_base64(sig),
  };
  auto written = write_role_payload(payload);
  if (!written) return std::unexpected(CryptoError::format("role payload serialize: " + written.error()));
  TRY_ASSIGN(grant.sealed_role, seal_box_base64(*written, member_public_key));
  return grant;
}

CryptoResult<std::string> seal_label_payload(std::string_view label, ByteView recipient_public_key) {
  auto written = JsonObjectWriter().number("v", 1).string("label", label).finish();
  if (!written) return std::unexpected(CryptoError::format("label payload serialize: " + written.error()));
  return seal_box_base64(*written, recipient_public_key);
}

}  // namespace korvella::crypto
