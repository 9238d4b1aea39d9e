/*
 * Opens a session for an agent from the token and key bundle stored on this device. The local
 * entries are loaded and checked first, so a missing or damaged one ends the attempt before a
 * client is even created. The version gate then runs before the agent's token is handed to an API
 * call. The sealed data key is fetched and opened with the agent's X25519 secret, and everything
 * is moved into the session at the end.
 */
#include "session/agent_session.hpp"

#include <fmt/format.h>

#include "api/auth_calls.hpp"
#include "api/session_calls.hpp"
#include "base/try.hpp"
#include "platform/config_dir.hpp"
#include "crypto/sealed_box.hpp"
#include "session/agent_entries.hpp"
#include "session/agent_keys.hpp"
#include "session/version_gate.hpp"

namespace korvella::session {
namespace {

// Puts the stored agent token into the same token record that a session holds for its access
// token; the fields not set here keep their defaults.
records::TokenResponse agent_tokens(const SecretString& agent_token) {
  records::TokenResponse tokens;
  tokens.token_type = "Bearer";
  // A copy, because the caller's secret is const and stays intact.
  tokens.access_token = SecretString(agent_token.view());
  tokens.expires_in = 0;
  return tokens;
}

}  // namespace

Result<Session> open_agent(const AccountContext& context, std::string_view agent_id,
                           platform::CredentialStore& store) {
  const auto token = load_agent_token(store, context.email, agent_id);
  if (!token) {
    return std::unexpected(CliError::config(
        fmt::format("no local token for agent {0}: run `korvella agent token issue {0}` on this device first",
                    agent_id)));
  }
  const auto bundle = load_agent_key(store, context.email, agent_id);
  if (!bundle) {
    return std::unexpected(
        CliError::config(fmt::format("no local key for agent {}: an agent can only run on the device it was "
                                     "created on (`korvella agent add`)",
                                     agent_id)));
  }
  auto secret = parse_agent_key_bundle(bundle->view());
  if (!secret) return std::unexpected(CliError::config("agent key unreadable: " + secret.error().display()));

  TRY_ASSIGN(api::ApiClient client, api::new_client(context.api_url));
  TRY(version_gate::check(client, store));
  TRY_ASSIGN(const auto sealed, api::get_agent_sealed_dek(client, token->view()));

  SecretBytes dek;
  std::optional<records::KeyMaterial> key_material;
  // No sealed key is not an error: the session then opens with an empty data key and no key
  // material. A sealed key that fails to open does end the attempt.
  if (sealed) {
    auto opened = crypto::open_sealed_box(*secret, sealed->sealed_dek);
    if (!opened) {
      return std::unexpected(CliError::config("could not open the account key sealed to this agent: " +
                                              opened.error().display()));
    }
    dek = std::move(*opened);
    // The agent may not be allowed to read the key material; the session works without it.
    if (auto fetched = api::get_key_material(client, token->view())) key_material = std::move(*fetched);
  }
  // The secret key and the client are moved only here, after their last use above.
  return Session{
      .client = std::move(client),
      .email = context.email,
      .tokens = agent_tokens(*token),
      .dek = std::move(dek),
      .org_keys = {},
      .key_material = std::move(key_material),
      .agent_x25519_sk = std::move(*secret),
      .state_dir = platform::config_dir(),
  };
}

}  // namespace korvella::session
