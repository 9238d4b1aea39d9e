/*
 * Sends the sharing and key-material requests that are written out as functions instead of rows in
 * the header's endpoint table. Publishing keys and storing a task or project key build a typed
 * request and hand it to a file-local Operation. Key material goes through send_with_refresh
 * directly, and its PUT first turns the record into JSON text and then into a WrittenBody.
 */
#include "endpoints/sharing.hpp"

#include <string>

#include "records/login.hpp"

namespace korvella::endpoints {

namespace {

// The number in each Operation is how many values its path takes: 0 here, and 1 below, where the
// task or project id fills the "{}".
constexpr Operation<Put, 0, records::PublicKey, PublishSharingKeyRequest> k_publish_sharing_key{
    "publish_sharing_key", "/api/sharing/keys"};
constexpr Operation<PutNoContent, 1, PutResourceKeyRequest> k_put_task_key{"put_task_key",
                                                                           "/api/sharing/tasks/{}/key"};
constexpr Operation<PutNoContent, 1, PutResourceKeyRequest> k_put_project_key{"put_project_key",
                                                                              "/api/sharing/projects/{}/key"};
constexpr std::string_view k_key_material_path = "/api/account/key-material";

}  // namespace

Result<records::PublicKey> publish_sharing_key(api::TokenSession& session, std::string_view x25519_public_key,
                                               std::string_view ed25519_public_key) {
  // The nullopt is the signature, whose key is omitted when absent, so the body has exactly two
  // keys.
  const PublishSharingKeyRequest body{std::string(x25519_public_key), std::string(ed25519_public_key),
                                      std::nullopt};
  return k_publish_sharing_key(session, body);
}

Result<records::KeyMaterial> get_key_material(api::TokenSession& session) {
  return api::send_with_refresh<api::get_json>(session, k_key_material_path, {},
                                               api::json_decoder<records::KeyMaterial>());
}

Result<records::KeyMaterial> put_key_material(api::TokenSession& session,
                                             const records::KeyMaterial& material) {
  // Both conversions come before the request, so material that fails to serialise, or whose text
  // does not give a WrittenBody, leaves the stored copy untouched.
  TRY_ASSIGN(const std::string text, json_body_key_material(material));
  auto body = WrittenBody::from_json_text(text);
  if (!body) return std::unexpected(CliError::http("builder error: key material is not a JSON object"));
  return api::send_with_refresh<api::put_json>(session, k_key_material_path, body->json(),
                                               api::json_decoder<records::KeyMaterial>());
}

Result<void> put_task_key(api::TokenSession& session, std::string_view task_id,
                          std::string_view wrapped_rk_dek, std::int32_t key_epoch) {
  return k_put_task_key(session, task_id, PutResourceKeyRequest{std::string(wrapped_rk_dek), key_epoch});
}

Result<void> put_project_key(api::TokenSession& session, std::string_view project_id,
                             std::string_view wrapped_rk_dek, std::int32_t key_epoch) {
  return k_put_project_key(session, project_id,
                           PutResourceKeyRequest{std::string(wrapped_rk_dek), key_epoch});
}

}  // namespace korvella::endpoints
