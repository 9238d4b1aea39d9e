/*
 * Converts a RolePayload to JSON and back. Writing lists the members by hand while reading goes
 * through a static field table, so the JSON names are spelled in two places and must stay
 * identical for a written payload to be readable again.
 */
#include "crypto/role_payload.hpp"

#include "crypto/json_object_writer.hpp"
#include "json/record.hpp"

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

const json::RecordTable& record_table(json::Tag<RolePayload>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&RolePayload::resource_id>("resourceId", required),
      json::field<&RolePayload::member_id>("memberId", required),
      json::field<&RolePayload::role>("role", required),
      json::field<&RolePayload::key_epoch>("keyEpoch", required),
      json::field<&RolePayload::sig>("sig", required),
  };
  // Static because it is returned by reference and has to outlive the call.
  static constexpr json::RecordTable table{"RolePayload", fields};
  return table;
}

json::ReadResult<RolePayload> deserialize_role_payload(ByteView plaintext) {
  return json::read_json_document<RolePayload>(
      std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
}

}  // namespace korvella::crypto
