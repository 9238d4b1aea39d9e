/*
 * Reads the JSON records of logging in and of a stored session, and feeds two of them to the
 * password derivations. Field tables tie keys to members, and the deserialize functions apply them
 * to a complete text rather than to a shared reader. A prelogin answer supplies the salt and
 * settings for the auth secret; the key material supplies its own salt and settings for unwrapping
 * the account's data key. Key material is also the one record written back here.
 */
#include "records/login.hpp"

#include "crypto/password_kdf.hpp"
#include "json/record.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<KeyMaterial>) {
  using enum json::Presence;
  using M = KeyMaterial;
  // This order is also the order in which serialize_key_material writes the keys, so moving a line
  // changes the request body as well as the array form. The last key may be missing on reading,
  // for an account without a wrapped sharing identity.
  static constexpr json::FieldSpec fields[] = {
      json::field<&M::scheme_version>("schemeVersion", required),
      json::field<&M::kdf_algorithm>("kdfAlgorithm", required),
      json::field<&M::kdf_mem_limit>("kdfMemLimit", required),
      json::field<&M::kdf_ops_limit>("kdfOpsLimit", required),
      json::field<&M::salt_pw>("saltPw", required),
      json::field<&M::wrapped_dek_pw>("wrappedDekPw", required),
      json::field<&M::salt_rk>("saltRk", required),
      json::field<&M::wrapped_dek_rk>("wrappedDekRk", required),
      json::field<&M::wrapped_x25519_sk>("wrappedX25519Sk", defaulted),
  };
  static constexpr json::RecordTable table{"KeyMaterial", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<PreloginResponse>) {
  using enum json::Presence;
  using P = PreloginResponse;
  // A missing requiresMigration reads as false, so an answer that leaves it out is still accepted;
  // the salt and the three derivation settings have no such fallback.
  static constexpr json::FieldSpec fields[] = {
      json::field<&P::auth_salt>("authSalt", required),
      json::field<&P::kdf_algorithm>("kdfAlgorithm", required),
      json::field<&P::kdf_mem_limit>("kdfMemLimit", required),
      json::field<&P::kdf_ops_limit>("kdfOpsLimit", required),
      json::field<&P::requires_migration>("requiresMigration", defaulted),
  };
  static constexpr json::RecordTable table{"PreloginResponse", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<TokenResponse>) {
  using enum json::Presence;
  // userId is optional rather than defaulted, so it is left out instead of written as null when
  // empty. It is also confined to the object form: the array form keeps its four positions,
  // tokenType, accessToken, expiresIn and refreshToken, and cannot carry the id.
  static constexpr json::FieldSpec fields[] = {
      json::field<&TokenResponse::token_type>("tokenType", required),
      json::field<&TokenResponse::access_token>("accessToken", required),
      json::field<&TokenResponse::expires_in>("expiresIn", required),
      json::field<&TokenResponse::refresh_token>("refreshToken", required),
      json::field<&TokenResponse::user_id>("userId", optional).object_form_only(),
  };
  static constexpr json::RecordTable table{"TokenResponse", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ClientVersionResponse>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&ClientVersionResponse::current>("current", required),
      json::field<&ClientVersionResponse::minimum>("minimum", required),
  };
  static constexpr json::RecordTable table{"ClientVersionResponse", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<AgentSealedDekResponse>) {
  static constexpr json::FieldSpec fields[] = {
      json::field<&AgentSealedDekResponse::sealed_dek>("sealedDek", json::Presence::required),
  };
  static constexpr json::RecordTable table{"AgentSealedDekResponse", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<CachedToken>) {
  using enum json::Presence;
  // The stored form uses snake_case keys and no expiry, so it is not interchangeable with the
  // service's answer. A text with tokenType instead of token_type fails here: the unknown key is
  // skipped and the required one is then missing. Renaming a required key would make sessions
  // already stored unreadable.
  static constexpr json::FieldSpec fields[] = {
      json::field<&CachedToken::token_type>("token_type", required),
      json::field<&CachedToken::access_token>("access_token", required),
      json::field<&CachedToken::refresh_token>("refresh_token", required),
      json::field<&CachedToken::user_id>("user_id", optional).object_form_only(),
  };
  static constexpr json::RecordTable table{"CachedToken", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<Profile>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&Profile::email>("email", required),
      json::field<&Profile::api_url>("api_url", required),
  };
  static constexpr json::RecordTable table{"Profile", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<CallbackPayload>) {
  using enum json::Presence;
  // Both keys must be present, but state is handed back as plain text and compared with nothing
  // here; matching it to the expected value is left to the caller.
  static constexpr json::FieldSpec fields[] = {
      json::field<&CallbackPayload::state>("state", required),
      json::field<&CallbackPayload::token>("token", required),
  };
  static constexpr json::RecordTable table{"CallbackPayload", fields};
  return table;
}

// For example, schemeVersion gives 0 and saltPw gives 4. The reader relies on the value past the
// last field to tell an unknown key, so that value moves when a field is added.
std::size_t key_material_field_index(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<KeyMaterial>{}), key);
}

// The text must hold one document and nothing after it but whitespace. The other deserialize
// functions below keep the same rule.
json::ReadResult<KeyMaterial> deserialize_key_material(std::string_view text) {
  return json::read_json_document<KeyMaterial>(text);
}
json::ReadResult<PreloginResponse> deserialize_prelogin_response(std::string_view text) {
  return json::read_json_document<PreloginResponse>(text);
}
json::ReadResult<TokenResponse> deserialize_token_response(std::string_view text) {
  return json::read_json_document<TokenResponse>(text);
}
json::ReadResult<ClientVersionResponse> deserialize_client_version_response(std::string_view text) {
  return json::read_json_document<ClientVersionResponse>(text);
}
json::ReadResult<AgentSealedDekResponse> deserialize_agent_sealed_dek_response(std::string_view text) {
  return json::read_json_document<AgentSealedDekResponse>(text);
}
json::ReadResult<CachedToken> deserialize_cached_token(std::string_view text) {
  return json::read_json_document<CachedToken>(text);
}
json::ReadResult<Profile> deserialize_profile(std::string_view text) {
  return json::read_json_document<Profile>(text);
}
json::ReadResult<CallbackPayload> deserialize_callback_payload(std::string_view bytes) {
  return json::read_json_document<CallbackPayload>(bytes);
}

// Fails with a Format error carrying the writer's message, for instance when a member is not valid
// UTF-8. On success the written bytes are copied into an ordinary string.
CryptoResult<std::string> serialize_key_material(const KeyMaterial& material) {
  auto written = json::write_json_object(material);
  if (!written) return std::unexpected(CryptoError::format(written.error()));
  return std::string(written->begin(), written->end());
}

namespace {

// Works for both records that carry derivation settings because they use the same three member
// names. The values are passed on unchecked, with the memory limit in bytes and the operations
// limit in passes.
template <class R>
crypto::KdfSettings kdf_settings(const R& record) {
  return {.algorithm = record.kdf_algorithm,
          .mem_limit = record.kdf_mem_limit,
          .ops_limit = record.kdf_ops_limit};
}

}  // namespace

// Uses the salt and settings of the prelogin answer, not those of the key material.
// requires_migration has no influence on the result, so a caller that cares about it must look at
// it separately.
CryptoResult<SecretString> derive_auth_secret(std::string_view password, const PreloginResponse& prelogin) {
  return crypto::derive_auth_secret(password, prelogin.auth_salt, kdf_settings(prelogin));
}

// Uses the password's own pair, salt_pw and wrapped_dek_pw; the pair ending in rk plays no part.
// Salt, wrap and settings must come from the same record, since the wrap opens only with the key
// derived from the values it was made with.
CryptoResult<SecretBytes> unwrap_account_dek(const KeyMaterial& material, std::string_view password) {
  return crypto::unwrap_account_dek(material.salt_pw, material.wrapped_dek_pw, kdf_settings(material),
                                    password);
}

}  // namespace korvella::records
