#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"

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

const json::RecordTable& record_table(json::Tag<PublicKey>);

json::ReadResult<PublicKey> deserialize_public_key(json::Reader& reader);

std::size_t public_key_field_from_key(std::string_view key);

}  // namespace korvella::records
