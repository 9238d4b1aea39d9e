#pragma once

#include <string>
#include <vector>

#include "json/record.hpp"
#include "records/resource_keys.hpp"
#include "records/resource_kind.hpp"
#include "records/sharing.hpp"

// The key forms of many shared resources in one answer, so listings of shared
// content can be opened with one request instead of one per resource.
namespace korvella::records {

// A resource the account owns, with every epoch's key wrapped under its data key.
struct ResourceOwnerKeyring {
  std::string resource_id;
  ResourceKind resource_kind = ResourceKind::Task;
  std::vector<ResourceKeyEpoch> epochs;
};

// A resource shared with the account, with every epoch's key sealed to it.
struct ResourceMemberKeyring {
  std::string resource_id;
  ResourceKind resource_kind = ResourceKind::Task;
  std::vector<EpochKey> keys;
};

// A resource whose key comes from the sealed material of the account's grant.
// Its kind is the service's text, not checked against the two kinds.
struct ResourceLegacyGrant {
  std::string resource_id;
  std::string resource_kind;
  SealedGrant material;
};

// The child keys wrapped under one parent's key; the kind comes before the id.
struct ResourceKeyWrapParent {
  ResourceKind parent_resource_kind = ResourceKind::Project;
  std::string parent_resource_id;
  std::vector<ResourceKeyWrap> wraps;
};

// The wraps under the one parent named in the request path.
struct ResourceKeyWrapList {
  std::vector<ResourceKeyWrap> wraps;
};

struct ResourceReadMaterials {
  std::vector<ResourceOwnerKeyring> owner_keyrings;
  std::vector<ResourceMemberKeyring> member_keyrings;
  std::vector<ResourceLegacyGrant> legacy_grants;
  std::vector<ResourceKeyWrapParent> wraps_by_parent;
};

const json::RecordTable& record_table(json::Tag<ResourceOwnerKeyring>);
const json::RecordTable& record_table(json::Tag<ResourceMemberKeyring>);
const json::RecordTable& record_table(json::Tag<ResourceLegacyGrant>);
const json::RecordTable& record_table(json::Tag<ResourceKeyWrapParent>);
const json::RecordTable& record_table(json::Tag<ResourceKeyWrapList>);
const json::RecordTable& record_table(json::Tag<ResourceReadMaterials>);

json::ReadResult<ResourceOwnerKeyring> deserialize_resource_owner_keyring(json::Reader& reader);
json::ReadResult<std::vector<ResourceOwnerKeyring>> read_resource_owner_keyring_array(json::Reader& reader);
json::ReadResult<ResourceMemberKeyring> deserialize_resource_member_keyring(json::Reader& reader);
json::ReadResult<std::vector<ResourceMemberKeyring>> read_resource_member_keyring_array(json::Reader& reader);
json::ReadResult<ResourceLegacyGrant> deserialize_resource_legacy_grant(json::Reader& reader);
json::ReadResult<std::vector<ResourceLegacyGrant>> read_resource_legacy_grant_array(json::Reader& reader);
json::ReadResult<ResourceKeyWrapParent> deserialize_resource_key_wrap_parent(json::Reader& reader);
json::ReadResult<std::vector<ResourceKeyWrapParent>> read_resource_key_wrap_parent_array(
    json::Reader& reader);
json::ReadResult<ResourceKeyWrapList> deserialize_resource_key_wrap_list(json::Reader& reader);
json::ReadResult<ResourceReadMaterials> deserialize_resource_read_materials(json::Reader& reader);

}  // namespace korvella::records
