/*
 * Describes to the JSON layer how organizations, members, invitations, key grants and labels are
 * read, with one record_table overload per record type. The unnamed tag parameter only selects the
 * overload; the table behind it pairs wire keys with struct members. A required key that is absent
 * fails the read, while a defaulted one leaves the member at its initial value, so that choice
 * decides which gaps callers must handle.
 */
#include "records/organizations.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<Organization>) {
  using R = Organization;
  // An organization without a sealed name still reads, with encrypted_name empty. The epoch is
  // required because its initial 0 is itself a valid epoch, so a gap would otherwise pass
  // unnoticed into sealing.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::owner_user_id>("ownerUserId", required),
      field<&R::encrypted_name>("encryptedName", defaulted),
      field<&R::current_org_key_epoch>("currentOrgKeyEpoch", required),
      field<&R::avatar_color>("avatarColor", defaulted),
      field<&R::avatar_glyph>("avatarGlyph", defaulted),
      field<&R::created_at>("createdAt", defaulted),
  };
  // Static because the function returns a reference, which must stay valid after the call ends.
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
  // An absent displayName reads as an empty string, not as an error. The two public key entries
  // are defaulted so that a member without a sharing key does not make the whole list fail.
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
  // Unlike the organization list, an answer without "members" reads as an empty list, so a caller
  // cannot tell the two apart.
  static constexpr json::FieldSpec fields[] = {
      field<&OrganizationMemberList::members>("members", defaulted)};
  static constexpr json::RecordTable table{"OrganizationMemberList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationInvite>) {
  using R = OrganizationInvite;
  // An absent "claimed" reads as false, the same as an invitation nobody has taken up; the two
  // times stay empty optionals when absent.
  static constexpr json::FieldSpec fields[] = {
      field<&R::invite_id>("inviteId", required),
      field<&R::role>("role", required),
      field<&R::claimed>("claimed", defaulted),
      field<&R::created_at>("createdAt", defaulted),
      field<&R::expires_at>("expiresAt", defaulted),
  };
  static constexpr json::RecordTable table{"OrganizationInvite", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationInviteList>) {
  static constexpr json::FieldSpec fields[] = {
      field<&OrganizationInviteList::invites>("invites", defaulted)};
  static constexpr json::RecordTable table{"OrganizationInviteList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationClaimedInvite>) {
  using R = OrganizationClaimedInvite;
  // The claimer's public key and its id are required here, though optional for a member: without
  // the key, the organization key could not be sealed to the claimer.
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
  // Only granteeUserId may be missing. The kind, the blob and the epoch are needed together to
  // tell how the blob opens and which key generation it holds.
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
  static constexpr json::FieldSpec fields[] = {
      field<&OrganizationKeyGrantList::grants>("grants", required)};
  static constexpr json::RecordTable table{"OrganizationKeyGrantList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationLabel>) {
  using R = OrganizationLabel;
  // The epoch is required because a gap would read as 0, a real epoch, and the counts because a
  // gap would look like a label with no tasks or projections. An absent encryptedContent leaves
  // the optional empty.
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

// Takes the key as spelled on the wire, "ownerUserId" and not "owner_user_id", and looks it up in
// the same table that describes the record, so the two cannot drift apart.
std::size_t organization_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<Organization>{}), key);
}

}  // namespace korvella::records
