/*
 * Maps the JSON answers that carry key material for many resources onto the structs of the header.
 * Each record_table overload pairs JSON keys with struct members and says whether a key may be
 * missing; the deserialize and read_..._array functions hand the reader to json::read, which finds
 * the table through the record's type. Records nest: ResourceReadMaterials holds lists of the
 * other records, whose tables describe the elements in turn. The texts stay wrapped or sealed
 * here, since no function in this code opens a key.
 */
#include "records/read_materials.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

// The tag argument carries no data; its type alone selects the overload. The table is returned by
// reference, so it and the field list it is built from must be static to outlive the call.
const json::RecordTable& record_table(json::Tag<ResourceOwnerKeyring>) {
  using R = ResourceOwnerKeyring;
  // With every field required, the Task initializer of resource_kind never stands in for a kind
  // the answer left out.
  static constexpr json::FieldSpec fields[] = {
      field<&R::resource_id>("resourceId", required),
      field<&R::resource_kind>("resourceKind", required),
      field<&R::epochs>("epochs", required),
  };
  static constexpr json::RecordTable table{"ResourceOwnerKeyring", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ResourceMemberKeyring>) {
  using R = ResourceMemberKeyring;
  static constexpr json::FieldSpec fields[] = {
      field<&R::resource_id>("resourceId", required),
      field<&R::resource_kind>("resourceKind", required),
      field<&R::keys>("keys", required),
  };
  static constexpr json::RecordTable table{"ResourceMemberKeyring", fields};
  return table;
}

// resource_kind is a plain string in this record, so unlike in the two keyrings its text does not
// go through the ResourceKind variants.
const json::RecordTable& record_table(json::Tag<ResourceLegacyGrant>) {
  using R = ResourceLegacyGrant;
  static constexpr json::FieldSpec fields[] = {
      field<&R::resource_id>("resourceId", required),
      field<&R::resource_kind>("resourceKind", required),
      field<&R::material>("material", required),
  };
  static constexpr json::RecordTable table{"ResourceLegacyGrant", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ResourceKeyWrapParent>) {
  using R = ResourceKeyWrapParent;
  // The kind is listed ahead of the id, the reverse of the records above. The array form goes by
  // position, so swapping these lines would change what it accepts.
  static constexpr json::FieldSpec fields[] = {
      field<&R::parent_resource_kind>("parentResourceKind", required),
      field<&R::parent_resource_id>("parentResourceId", required),
      field<&R::wraps>("wraps", required),
  };
  static constexpr json::RecordTable table{"ResourceKeyWrapParent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ResourceKeyWrapList>) {
  // Defaulted, unlike the wraps of ResourceKeyWrapParent: an object without the key reads as a
  // parent with no wraps.
  static constexpr json::FieldSpec fields[] = {field<&ResourceKeyWrapList::wraps>("wraps", defaulted)};
  static constexpr json::RecordTable table{"ResourceKeyWrapList", fields};
  return table;
}

// All four lists are required: an answer that leaves one out is not taken as
// "nothing of that kind", since a missing key would then go unnoticed.
const json::RecordTable& record_table(json::Tag<ResourceReadMaterials>) {
  using R = ResourceReadMaterials;
  static constexpr json::FieldSpec fields[] = {
      field<&R::owner_keyrings>("ownerKeyrings", required),
      field<&R::member_keyrings>("memberKeyrings", required),
      field<&R::legacy_grants>("legacyGrants", required),
      field<&R::wraps_by_parent>("wrapsByParent", required),
  };
  static constexpr json::RecordTable table{"ResourceReadMaterials", fields};
  return table;
}

json::ReadResult<ResourceOwnerKeyring> deserialize_resource_owner_keyring(json::Reader& reader) {
  return json::read<ResourceOwnerKeyring>(reader);
}
// Reads a bare JSON array, with no object around it; each element follows the same table as the
// single-record function above.
json::ReadResult<std::vector<ResourceOwnerKeyring>> read_resource_owner_keyring_array(json::Reader& reader) {
  return json::read<std::vector<ResourceOwnerKeyring>>(reader);
}
json::ReadResult<ResourceMemberKeyring> deserialize_resource_member_keyring(json::Reader& reader) {
  return json::read<ResourceMemberKeyring>(reader);
}
json::ReadResult<std::vector<ResourceMemberKeyring>> read_resource_member_keyring_array(
    json::Reader& reader) {
  return json::read<std::vector<ResourceMemberKeyring>>(reader);
}
json::ReadResult<ResourceLegacyGrant> deserialize_resource_legacy_grant(json::Reader& reader) {
  return json::read<ResourceLegacyGrant>(reader);
}
json::ReadResult<std::vector<ResourceLegacyGrant>> read_resource_legacy_grant_array(json::Reader& reader) {
  return json::read<std::vector<ResourceLegacyGrant>>(reader);
}
json::ReadResult<ResourceKeyWrapParent> deserialize_resource_key_wrap_parent(json::Reader& reader) {
  return json::read<ResourceKeyWrapParent>(reader);
}
json::ReadResult<std::vector<ResourceKeyWrapParent>> read_resource_key_wrap_parent_array(
    json::Reader& reader) {
  return json::read<std::vector<ResourceKeyWrapParent>>(reader);
}
json::ReadResult<ResourceKeyWrapList> deserialize_resource_key_wrap_list(json::Reader& reader) {
  return json::read<ResourceKeyWrapList>(reader);
}
json::ReadResult<ResourceReadMaterials> deserialize_resource_read_materials(json::Reader& reader) {
  return json::read<ResourceReadMaterials>(reader);
}

}  // namespace korvella::records
