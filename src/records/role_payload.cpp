/*
 * Converts the signed role of a grant between its struct and its JSON bytes, with one field table
 * serving both directions.
 */
#include "records/role_payload.hpp"

#include "json/record.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<RolePayload>) {
  using enum json::Presence;
  // The order is also the order in which the keys are written and the positions of the array form.
  static constexpr json::FieldSpec fields[] = {
      json::field<&RolePayload::resource_id>("resourceId", required),
      json::field<&RolePayload::member_id>("memberId", required),
      json::field<&RolePayload::role>("role", required),
      json::field<&RolePayload::key_epoch>("keyEpoch", required),
      json::field<&RolePayload::sig>("sig", required),
  };
  static constexpr json::RecordTable table{"RolePayload", fields};
  return table;
}

std::expected<SecretBytes, std::string> write_role_payload(const RolePayload& payload) {
  return json::write_json_object(payload);
}

json::ReadResult<RolePayload> deserialize_role_payload(ByteView plaintext) {
  // The parser takes characters and the plaintext is bytes; the cast views the same memory, so no
  // further copy of the opened text is made here.
  return json::read_json_document<RolePayload>(
      std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
}

}  // namespace korvella::records
