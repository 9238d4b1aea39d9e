/*
 * Reads a published public key record from JSON and looks up its field names, both through one
 * field table.
 */
#include "records/public_keys.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<PublicKey>) {
  using R = PublicKey;
  // Both public keys are required, while signature and previousKeyId may be absent. Reading does
  // not verify the signature, so a record that reads well is not yet a verified one.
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

std::size_t public_key_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<PublicKey>{}), key);
}

json::ReadResult<PublicKey> deserialize_public_key(json::Reader& reader) {
  return json::read<PublicKey>(reader);
}

}  // namespace korvella::records
