/*
 * Maps the JSON of claimed invitations, and of the answers to creating and claiming one, onto
 * their structs. Each record has one constant table, chosen by the type in json::Tag, and the read
 * functions hand the caller's reader to json::read for that type and return its result unchanged.
 */
#include "records/share_invites.hpp"

#include "json/codec.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<ClaimedInvite>) {
  using R = ClaimedInvite;
  // inviteId through canComment are the seven elements of the array form; object_form_only() keeps
  // inviteeEmail out of it. Both role flags are defaulted, and their starting value of false means
  // viewer.
  static constexpr json::FieldSpec fields[] = {
      field<&R::invite_id>("inviteId", required),
      field<&R::resource_id>("resourceId", required),
      field<&R::claimed_by_user_id>("claimedByUserId", required),
      field<&R::claimed_by_x25519_public_key>("claimedByX25519PublicKey", required),
      field<&R::claimed_by_public_key_id>("claimedByPublicKeyId", required),
      field<&R::can_write>("canWrite", defaulted),
      field<&R::can_comment>("canComment", defaulted),
      field<&R::invitee_email>("inviteeEmail", defaulted).object_form_only(),
  };
  static constexpr json::RecordTable table{"ClaimedInvite", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ClaimedInviteList>) {
  static constexpr json::FieldSpec fields[] = {field<&ClaimedInviteList::invites>("invites", defaulted)};
  static constexpr json::RecordTable table{"ClaimedInviteList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<InviteCreated>) {
  using R = InviteCreated;
  static constexpr json::FieldSpec fields[] = {
      field<&R::raw_token>("rawToken", required),
      field<&R::invite_id>("inviteId", required),
  };
  static constexpr json::RecordTable table{"InviteCreated", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<InviteClaimed>) {
  static constexpr json::FieldSpec fields[] = {field<&InviteClaimed::resource_id>("resourceId", required)};
  static constexpr json::RecordTable table{"InviteClaimed", fields};
  return table;
}

std::size_t claimed_invite_field_from_key(std::string_view key) {
  // Uses the table that record_table() hands out, so a key's spelling lives in one place.
  return json::field_from_key(record_table(json::Tag<ClaimedInvite>{}), key);
}

json::ReadResult<ClaimedInvite> deserialize_claimed_invite(json::Reader& reader) {
  return json::read<ClaimedInvite>(reader);
}
json::ReadResult<std::vector<ClaimedInvite>> read_claimed_invite_array(json::Reader& reader) {
  // For claims that come as a bare array; a list under the `invites` key goes through
  // deserialize_claimed_invite_list().
  return json::read<std::vector<ClaimedInvite>>(reader);
}
json::ReadResult<ClaimedInviteList> deserialize_claimed_invite_list(json::Reader& reader) {
  return json::read<ClaimedInviteList>(reader);
}
json::ReadResult<InviteCreated> deserialize_invite_created(json::Reader& reader) {
  return json::read<InviteCreated>(reader);
}
json::ReadResult<InviteClaimed> deserialize_invite_claimed(json::Reader& reader) {
  return json::read<InviteClaimed>(reader);
}

}  // namespace korvella::records
