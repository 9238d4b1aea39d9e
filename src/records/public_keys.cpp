#include "records/public_keys.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<PublicKey>) {
  using R = PublicKey;
  static constexpr json::FieldSpec fields[] = {
      field<&R::user_id>("userId", required),
      field<&R::id>("id", required),
      field<&R::x25519_public_key>("x25519PublicKey", required),
      field<&R::ed25519_public_key>("ed25519PublicKey", required),
      field<&R::signature>("signature", defaulted),
      field<&R::previous_key_id>("previousKeyId", defaulted),
      field<&R::created_at>("createdAt", required),
  };
  static constexpr json::RecordTable table{"PublicKey", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<RolePayload>) {
  using R = RolePayload;
  static constexpr json::FieldSpec fields[] = {
      field<&R::resource_id>("resourceId", required),
      field<&R::member_id>("memberId", required),
      field<&R::role>("role", required),
      field<&R::key_epoch>("keyEpoch", required),
      field<&R::sig>("sig", required),
  };
  static constexpr json::RecordTable table{"RolePayload", fields};
  return table;
}

std::size_t public_key_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<PublicKey>{}), key);
}

}  // namespace korvella::records
