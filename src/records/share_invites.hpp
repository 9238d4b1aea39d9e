#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "json/record.hpp"

// Deferred-seal invitations of a shared task: no key travels in these records,
// only ids, the claim token, the claimer's public key and the role flags.
namespace korvella::records {

// A claimed invitation waiting for the owner's seal. The role is editor when
// can_write, commenter when only can_comment, viewer when neither.
struct ClaimedInvite {
  std::string invite_id;
  std::string resource_id;
  std::string claimed_by_user_id;
  std::string claimed_by_x25519_public_key;  // decoded only when sealing
  std::string claimed_by_public_key_id;
  bool can_write = false;
  bool can_comment = false;
  // The address the invitation was made out to, when the service names it: the
  // key published for that address is what the claimer's key must be. Read
  // from the object form only; the array form keeps its seven elements.
  std::optional<std::string> invitee_email;
};

struct ClaimedInviteList {
  std::vector<ClaimedInvite> invites;
};

struct InviteCreated {
  SecretString raw_token;  // the claim token; no other answer carries it
  std::string invite_id;
};

struct InviteClaimed {
  std::string resource_id;
};

const json::RecordTable& record_table(json::Tag<ClaimedInvite>);
const json::RecordTable& record_table(json::Tag<ClaimedInviteList>);
const json::RecordTable& record_table(json::Tag<InviteCreated>);
const json::RecordTable& record_table(json::Tag<InviteClaimed>);

json::ReadResult<ClaimedInvite> deserialize_claimed_invite(json::Reader& reader);
json::ReadResult<std::vector<ClaimedInvite>> read_claimed_invite_array(json::Reader& reader);
json::ReadResult<ClaimedInviteList> deserialize_claimed_invite_list(json::Reader& reader);
json::ReadResult<InviteCreated> deserialize_invite_created(json::Reader& reader);
json::ReadResult<InviteClaimed> deserialize_invite_claimed(json::Reader& reader);

std::size_t claimed_invite_field_from_key(std::string_view key);

}  // namespace korvella::records
