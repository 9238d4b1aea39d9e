#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/secret.hpp"
#include "json/read_error.hpp"
#include "json/type_info.hpp"

namespace korvella::records {

// The plaintext of a grant's sealedRole: who may do what with which key epoch,
// signed by the resource owner.
struct RolePayload {
  std::string resource_id;
  std::string member_id;
  std::string role;
  std::uint32_t key_epoch = 0;
  std::string sig;  // standard base64 of the Ed25519 signature over the grant text
};

const json::RecordTable& record_table(json::Tag<RolePayload>);

// Compact JSON, keys resourceId, memberId, role, keyEpoch, sig; or the
// writer's fault.
std::expected<SecretBytes, std::string> write_role_payload(const RolePayload& payload);

// Reads an opened sealedRole: one object (or five-element array) with all five
// keys; keyEpoch takes the whole unsigned 32-bit range.
json::ReadResult<RolePayload> deserialize_role_payload(ByteView plaintext);

}  // namespace korvella::records
