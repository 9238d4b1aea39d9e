#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "crypto/key_material.hpp"
#include "json/read_error.hpp"
#include "json/type_info.hpp"

// The records of logging in and of keeping a session: what the service answers
// to the login calls and what the credential store and the human-check callback
// hold. Tokens stay in wiping storage from the moment they are read.

namespace korvella::records {

// The token pair of a session: the answer of the login and of the refresh.
struct TokenResponse {
  std::string token_type;
  SecretString access_token;
  std::uint64_t expires_in = 0;
  SecretString refresh_token;
};

// The service's newest and lowest accepted client versions.
struct ClientVersionResponse {
  std::string current;
  std::string minimum;
};

// The account's data key sealed to an agent's X25519 key (standard base64).
struct AgentSealedDekResponse {
  std::string sealed_dek;
};

// The session tokens kept between runs in the credential store.
struct CachedToken {
  std::string token_type;
  SecretString access_token;
  SecretString refresh_token;
};

// The saved account profile in the credential store.
struct Profile {
  std::string email;
  std::string api_url;
};

// What the challenge page posts to the local human-check listener.
struct CallbackPayload {
  std::string state;
  SecretString token;
};

json::ReadResult<crypto::KeyMaterial> deserialize_key_material(std::string_view text);
// The position of a key-material key in the field table (0 to 8); any other
// text gives 9, which makes the reader skip the key and its value.
std::size_t key_material_field_index(std::string_view key);
json::ReadResult<crypto::PreloginResponse> deserialize_prelogin_response(std::string_view text);
json::ReadResult<TokenResponse> deserialize_token_response(std::string_view text);
json::ReadResult<ClientVersionResponse> deserialize_client_version_response(std::string_view text);
json::ReadResult<AgentSealedDekResponse> deserialize_agent_sealed_dek_response(std::string_view text);
json::ReadResult<CachedToken> deserialize_cached_token(std::string_view text);
json::ReadResult<Profile> deserialize_profile(std::string_view text);
json::ReadResult<CallbackPayload> deserialize_callback_payload(std::string_view bytes);

const json::RecordTable& record_table(json::Tag<TokenResponse>);
const json::RecordTable& record_table(json::Tag<ClientVersionResponse>);
const json::RecordTable& record_table(json::Tag<AgentSealedDekResponse>);
const json::RecordTable& record_table(json::Tag<CachedToken>);
const json::RecordTable& record_table(json::Tag<Profile>);
const json::RecordTable& record_table(json::Tag<CallbackPayload>);

}  // namespace korvella::records

namespace korvella::json {
// The key material and the prelogin answer are the sealing layer's own types;
// their tables live here, where reading JSON is allowed.
const RecordTable& record_table(Tag<crypto::KeyMaterial>);
const RecordTable& record_table(Tag<crypto::PreloginResponse>);
}  // namespace korvella::json
