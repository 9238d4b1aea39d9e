#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"
#include "json/read_error.hpp"
#include "json/type_info.hpp"

// The records of logging in and of keeping a session: what the service answers
// to the login calls and what the credential store and the human-check callback
// hold. Tokens stay in wiping storage from the moment they are read.

namespace korvella::records {

// The account's key material as the service stores it. The salts and wraps
// stay base64 text here: they are decoded only by the operation that opens them.
struct KeyMaterial {
  std::uint32_t scheme_version = 0;  // carried unchanged
  std::uint8_t kdf_algorithm = 0;    // 1 is Argon2id, the only one accepted
  std::uint64_t kdf_mem_limit = 0;   // bytes
  std::uint32_t kdf_ops_limit = 0;   // passes
  std::string salt_pw;
  std::string wrapped_dek_pw;
  std::string salt_rk;                           // carried unchanged
  std::string wrapped_dek_rk;                    // carried unchanged
  std::optional<std::string> wrapped_x25519_sk;  // the wrapped sharing identity, if any

  friend bool operator==(const KeyMaterial&, const KeyMaterial&) = default;
};

// The service's key-derivation settings for the auth secret.
struct PreloginResponse {
  std::string auth_salt;
  std::uint8_t kdf_algorithm = 0;
  std::uint64_t kdf_mem_limit = 0;
  std::uint32_t kdf_ops_limit = 0;
  bool requires_migration = false;  // not used by the derivation

  friend bool operator==(const PreloginResponse&, const PreloginResponse&) = default;
};

// The token pair of a session: the answer of the login and of the refresh.
struct TokenResponse {
  std::string token_type;
  SecretString access_token;
  std::uint64_t expires_in = 0;
  SecretString refresh_token;
  // The account's id beside the tokens, when the service names it: the one
  // word for the account that does not depend on how its address is written.
  std::optional<std::string> user_id;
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

// The session tokens kept between runs in the credential store, with the
// account's id when the login named it ("user_id", left out otherwise).
struct CachedToken {
  std::string token_type;
  SecretString access_token;
  SecretString refresh_token;
  std::optional<std::string> user_id;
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

json::ReadResult<KeyMaterial> deserialize_key_material(std::string_view text);
// The position of a key-material key in the field table (0 to 8); any other
// text gives 9, which makes the reader skip the key and its value.
std::size_t key_material_field_index(std::string_view key);
json::ReadResult<PreloginResponse> deserialize_prelogin_response(std::string_view text);
json::ReadResult<TokenResponse> deserialize_token_response(std::string_view text);
json::ReadResult<ClientVersionResponse> deserialize_client_version_response(std::string_view text);
json::ReadResult<AgentSealedDekResponse> deserialize_agent_sealed_dek_response(std::string_view text);
json::ReadResult<CachedToken> deserialize_cached_token(std::string_view text);
json::ReadResult<Profile> deserialize_profile(std::string_view text);
json::ReadResult<CallbackPayload> deserialize_callback_payload(std::string_view bytes);

// The body of the key-material write: compact JSON with the nine keys in the
// order the service defines, wrappedX25519Sk written as null when absent.
[[nodiscard]] CryptoResult<std::string> serialize_key_material(const KeyMaterial& material);

// The password derivations with the settings these records carry.
[[nodiscard]] CryptoResult<SecretString> derive_auth_secret(std::string_view password,
                                                            const PreloginResponse& prelogin);
[[nodiscard]] CryptoResult<SecretBytes> unwrap_account_dek(const KeyMaterial& material,
                                                           std::string_view password);

const json::RecordTable& record_table(json::Tag<KeyMaterial>);
const json::RecordTable& record_table(json::Tag<PreloginResponse>);
const json::RecordTable& record_table(json::Tag<TokenResponse>);
const json::RecordTable& record_table(json::Tag<ClientVersionResponse>);
const json::RecordTable& record_table(json::Tag<AgentSealedDekResponse>);
const json::RecordTable& record_table(json::Tag<CachedToken>);
const json::RecordTable& record_table(json::Tag<Profile>);
const json::RecordTable& record_table(json::Tag<CallbackPayload>);

}  // namespace korvella::records
