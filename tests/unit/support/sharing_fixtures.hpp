#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/secret.hpp"

// Key material as the service stores it, made with the sealing layer for the
// tests of key recovery and of the writers that depend on it.
namespace korvella::testing {

// A 32-byte key of one repeated byte, easy to tell apart in assertions.
SecretBytes key_of(std::uint8_t fill);

// An account with a data key and a sharing identity wrapped under it.
struct TestAccount {
  SecretBytes dek;
  std::string wrapped_identity;
  std::string x25519_public_key;   // base64
  std::string ed25519_public_key;  // base64
  SecretBytes ed25519_secret;
};
TestAccount make_account(std::uint8_t dek_fill);

// The owner's copy: the key wrapped under the data key.
std::string owner_copy(ByteView key, ByteView dek);
// The owner's copies of a resource's keys as its epoch listing answers them
// ({"epochs": [...]}): one at every epoch from `first` to the newest given, as
// an owner keeps them. `fills` names the keys (key_of) of the epochs a test
// cares about; every other epoch gets a key of its own, like no key_of.
nlohmann::json owner_epoch_list(const TestAccount& owner, std::uint8_t first,
                                const std::map<std::uint8_t, std::uint8_t>& fills);

// The key sealed to a base64 X25519 public key.
std::string sealed_to(ByteView key, std::string_view x25519_public_key);
// A grant's sealed material for a member, signed by the owner at `epoch`.
nlohmann::json sealed_grant_json(ByteView key, std::string_view resource_id, const TestAccount& member,
                                 const TestAccount& owner, std::uint32_t epoch, std::int32_t record_epoch);
// A child key wrapped under a parent key with both epochs bound.
std::string child_wrap(ByteView child_key, ByteView parent_key, std::string_view child_id,
                       std::string_view parent_id, std::uint32_t parent_epoch, std::uint32_t child_epoch);
// The older form, bound as "wrap-v1:{child}:{parent}:{parentEpoch}".
std::string child_wrap_v1(ByteView child_key, ByteView parent_key, std::string_view child_id,
                          std::string_view parent_id, std::uint32_t parent_epoch);

}  // namespace korvella::testing
