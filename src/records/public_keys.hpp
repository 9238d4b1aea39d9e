#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/type_info.hpp"

namespace korvella::records {

// A user's published sharing key: the X25519 key that keys and roles shared
// with the user are sealed to, and the user's Ed25519 signing key. Base64 text
// is decoded by whoever uses it, not here.
struct PublicKey {
  std::string user_id;
  std::string id;  // grant bodies send it as the signer's or recipient's key id
  std::string x25519_public_key;
  std::string ed25519_public_key;
  std::optional<std::string> signature;
  std::optional<std::string> previous_key_id;
  std::string created_at;
};

// The owner-signed role of a grant, read from the opened `sealedRole`. `sig`
// signs "grant-v1:{resourceId}:{memberId}:{role}:{keyEpoch}"; checking it is
// the grant opener's business.
struct RolePayload {
  std::string resource_id;
  std::string member_id;
  std::string role;  // "viewer", "commenter", "editor" as written; not checked here
  std::uint32_t key_epoch = 0;
  std::string sig;
};

const json::RecordTable& record_table(json::Tag<PublicKey>);
const json::RecordTable& record_table(json::Tag<RolePayload>);

std::size_t public_key_field_from_key(std::string_view key);

}  // namespace korvella::records
