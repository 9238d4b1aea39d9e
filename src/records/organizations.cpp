#include "records/organizations.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<Organization>) {
  using R = Organization;
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::owner_user_id>("ownerUserId", required),
      field<&R::encrypted_name>("encryptedName", defaulted),
      field<&R::current_org_key_epoch>("currentOrgKeyEpoch", required),
      field<&R::avatar_color>("avatarColor", defaulted),
      field<&R::avatar_glyph>("avatarGlyph", defaulted),
      field<&R::created_at>("createdAt", defaulted),
  };
  static constexpr json::RecordTable table{"Organization", fields};
  return table;
}

// The organization and key-grant lists have no default: an answer without the
// list is an error, not an empty list.
const json::RecordTable& record_table(json::Tag<OrganizationList>) {
  static constexpr json::FieldSpec fields[] = {field<&OrganizationList::orgs>("orgs", required)};
  static constexpr json::RecordTable table{"OrganizationList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationMember>) {
  using R = OrganizationMember;
  static constexpr json::FieldSpec fields[] = {
      field<&R::member_user_id>("memberUserId", required),
      field<&R::display_name>("displayName", defaulted),
      field<&R::role>("role", required),
      field<&R::status>("status", required),
      field<&R::x25519_public_key>("x25519PublicKey", defaulted),
      field<&R::x25519_public_key_id>("x25519PublicKeyId", defaulted),
  };
  static constexpr json::RecordTable table{"OrganizationMember", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationMemberList>) {
  static constexpr json::FieldSpec fields[] = {field<&OrganizationMemberList::members>("members", defaulted)};
  static constexpr json::RecordTable table{"OrganizationMemberList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationInvite>) {
  using R = OrganizationInvite;
  static constexpr json::FieldSpec fields[] = {
      field<&R::invite_id>("inviteId", required),    field<&R::role>("role", required),
      field<&R::claimed>("claimed", defaulted),      field<&R::created_at>("createdAt", defaulted),
      field<&R::expires_at>("expiresAt", defaulted),
  };
  static constexpr json::RecordTable table{"OrganizationInvite", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationInviteList>) {
  static constexpr json::FieldSpec fields[] = {field<&OrganizationInviteList::invites>("invites", defaulted)};
  static constexpr json::RecordTable table{"OrganizationInviteList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationClaimedInvite>) {
  using R = OrganizationClaimedInvite;
  static constexpr json::FieldSpec fields[] = {
      field<&R::invite_id>("inviteId", required),
      field<&R::org_id>("orgId", required),
      field<&R::claimed_by_user_id>("claimedByUserId", required),
      field<&R::claimed_by_x25519_public_key>("claimedByX25519PublicKey", required),
      field<&R::claimed_by_public_key_id>("claimedByPublicKeyId", required),
      field<&R::role>("role", required),
  };
  static constexpr json::RecordTable table{"OrganizationClaimedInvite", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationClaimedInviteList>) {
  static constexpr json::FieldSpec fields[] = {
      field<&OrganizationClaimedInviteList::invites>("invites", defaulted)};
  static constexpr json::RecordTable table{"OrganizationClaimedInviteList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationInviteClaimed>) {
  static constexpr json::FieldSpec fields[] = {field<&OrganizationInviteClaimed::org_id>("orgId", required)};
  static constexpr json::RecordTable table{"OrganizationInviteClaimed", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationInviteCreated>) {
  static constexpr json::FieldSpec fields[] = {
      field<&OrganizationInviteCreated::invite_id>("inviteId", required)};
  static constexpr json::RecordTable table{"OrganizationInviteCreated", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationKeyGrant>) {
  using R = OrganizationKeyGrant;
  static constexpr json::FieldSpec fields[] = {
      field<&R::kind>("kind", required),
      field<&R::grantee_user_id>("granteeUserId", defaulted),
      field<&R::sealed_blob>("sealedBlob", required),
      field<&R::key_epoch>("keyEpoch", required),
  };
  static constexpr json::RecordTable table{"OrganizationKeyGrant", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationKeyGrantList>) {
  static constexpr json::FieldSpec fields[] = {field<&OrganizationKeyGrantList::grants>("grants", required)};
  static constexpr json::RecordTable table{"OrganizationKeyGrantList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationLabel>) {
  using R = OrganizationLabel;
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::org_id>("orgId", required),
      field<&R::org_key_epoch>("orgKeyEpoch", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::task_count>("taskCount", required),
      field<&R::projection_count>("projectionCount", required),
  };
  static constexpr json::RecordTable table{"OrganizationLabel", fields};
  return table;
}

std::size_t organization_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<Organization>{}), key);
}

json::ReadResult<Organization> deserialize_organization(json::Reader& reader) {
  return json::read<Organization>(reader);
}
json::ReadResult<std::vector<Organization>> read_organization_array(json::Reader& reader) {
  return json::read<std::vector<Organization>>(reader);
}
json::ReadResult<OrganizationList> deserialize_organization_list(json::Reader& reader) {
  return json::read<OrganizationList>(reader);
}
json::ReadResult<OrganizationMember> deserialize_organization_member(json::Reader& reader) {
  return json::read<OrganizationMember>(reader);
}
json::ReadResult<std::vector<OrganizationMember>> read_organization_member_array(json::Reader& reader) {
  return json::read<std::vector<OrganizationMember>>(reader);
}
json::ReadResult<OrganizationMemberList> deserialize_organization_member_list(json::Reader& reader) {
  return json::read<OrganizationMemberList>(reader);
}
json::ReadResult<OrganizationInvite> deserialize_organization_invite(json::Reader& reader) {
  return json::read<OrganizationInvite>(reader);
}
json::ReadResult<std::vector<OrganizationInvite>> read_organization_invite_array(json::Reader& reader) {
  return json::read<std::vector<OrganizationInvite>>(reader);
}
json::ReadResult<OrganizationInviteList> deserialize_organization_invite_list(json::Reader& reader) {
  return json::read<OrganizationInviteList>(reader);
}
json::ReadResult<OrganizationClaimedInvite> deserialize_organization_claimed_invite(json::Reader& reader) {
  return json::read<OrganizationClaimedInvite>(reader);
}
json::ReadResult<std::vector<OrganizationClaimedInvite>> read_organization_claimed_invite_array(
    json::Reader& reader) {
  return json::read<std::vector<OrganizationClaimedInvite>>(reader);
}
json::ReadResult<OrganizationClaimedInviteList> deserialize_organization_claimed_invite_list(
    json::Reader& reader) {
  return json::read<OrganizationClaimedInviteList>(reader);
}
json::ReadResult<OrganizationInviteClaimed> deserialize_organization_invite_claimed(json::Reader& reader) {
  return json::read<OrganizationInviteClaimed>(reader);
}
json::ReadResult<OrganizationInviteCreated> deserialize_organization_invite_created(json::Reader& reader) {
  return json::read<OrganizationInviteCreated>(reader);
}
json::ReadResult<OrganizationKeyGrant> deserialize_organization_key_grant(json::Reader& reader) {
  return json::read<OrganizationKeyGrant>(reader);
}
json::ReadResult<std::vector<OrganizationKeyGrant>> read_organization_key_grant_array(json::Reader& reader) {
  return json::read<std::vector<OrganizationKeyGrant>>(reader);
}
json::ReadResult<OrganizationKeyGrantList> deserialize_organization_key_grant_list(json::Reader& reader) {
  return json::read<OrganizationKeyGrantList>(reader);
}
json::ReadResult<OrganizationLabel> deserialize_organization_label(json::Reader& reader) {
  return json::read<OrganizationLabel>(reader);
}
json::ReadResult<std::vector<OrganizationLabel>> read_organization_label_array(json::Reader& reader) {
  return json::read<std::vector<OrganizationLabel>>(reader);
}

}  // namespace korvella::records
