#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "json/type_info.hpp"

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
};

struct ClaimedInviteList {
  std::vector<ClaimedInvite> invites;
};

struct InviteCreated {
  crypto::SecretString raw_token;  // the claim token; no other answer carries it
  std::string invite_id;
};

struct InviteClaimed {
  std::string resource_id;
};

const json::RecordTable& record_table(json::Tag<ClaimedInvite>);
const json::RecordTable& record_table(json::Tag<ClaimedInviteList>);
const json::RecordTable& record_table(json::Tag<InviteCreated>);
const json::RecordTable& record_table(json::Tag<InviteClaimed>);

std::size_t claimed_invite_field_from_key(std::string_view key);

}  // namespace korvella::records
