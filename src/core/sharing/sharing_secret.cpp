/*
 * The identity branch needs both a wrapped X25519 secret and a data key in the session; when
 * either is missing, control falls through to the agent's secret.
 */
#include "core/sharing/sharing_secret.hpp"

#include "crypto/sharing_identity.hpp"

namespace korvella::core::sharing {

Result<std::optional<SecretBytes>> session_sharing_secret(const session::Session& session) {
  const auto& material = session.key_material;
  if (material && material->wrapped_x25519_sk && !session.dek.empty()) {
    auto secrets = crypto::unwrap_identity_blob(*material->wrapped_x25519_sk, session.dek);
    // A failed unwrap ends the call instead of falling back.
    if (!secrets) return std::unexpected(CliError::unauthorized());
    return std::optional<SecretBytes>(std::move(secrets->x25519_secret));
  }
  if (session.agent_x25519_sk) return std::optional<SecretBytes>(*session.agent_x25519_sk);
  return std::optional<SecretBytes>();
}

}  // namespace korvella::core::sharing
