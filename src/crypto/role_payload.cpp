#include "crypto/role_payload.hpp"

#include "crypto/json_object_writer.hpp"

namespace korvella::crypto {

std::expected<SecretBytes, std::string> write_role_payload(const RolePayload& payload) {
  return JsonObjectWriter()
      .string("resourceId", payload.resource_id)
      .string("memberId", payload.member_id)
      .string("role", payload.role)
      .number("keyEpoch", payload.key_epoch)
      .string("sig", payload.sig)
      .finish();
}

}  // namespace korvella::crypto
