#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "records/login.hpp"
#include "session/account_context.hpp"

namespace korvella::session {

// An open session: the service's client, the tokens and the unlocked keys that
// every read and write needs. It belongs to the command (or the MCP server)
// that opened it and is never written to disk as a whole.
//
// The keys live in wiping buffers: `dek`, each entry of `org_keys` and
// `agent_x25519_sk` are zeroed (spare capacity included) when the session is
// released or an organization key is removed.
struct Session {
  api::ApiClient client;
  std::string email;  // a copy of the context's
  // Changed only by `refresh`. Its token type is kept but never used to build
  // requests: every request carries "Bearer" and the access token. Its user id
  // is the account's, as the login named it (kept in the token cache).
  records::TokenResponse tokens;
  // 32 bytes after a password-based opening; in an agent session whatever the
  // sealed key opened to, or empty when no key is sealed to the agent.
  SecretBytes dek;
  // Organization private keys opened during this session, each at most once.
  std::vector<SecretBytes> org_keys;
  // Always present after a password-based opening; in an agent session only
  // when it could be fetched.
  std::optional<records::KeyMaterial> key_material;
  // Present exactly in agent sessions.
  std::optional<SecretBytes> agent_x25519_sk;
  // The configuration folder, where this device remembers the keys it first
  // saw for each peer and the key epochs it advanced; none: nothing is
  // remembered (no folder can be named, or a test's session).
  std::optional<std::filesystem::path> state_dir = std::nullopt;

  bool is_agent() const { return agent_x25519_sk.has_value(); }
};

// Trades the session's refresh token for new tokens, which replace `tokens` as
// a whole. An agent session is refused with `CliError::Unauthorized` before
// anything is sent; on any failure `tokens` stays as it was. The token cache is
// not written here: only the opening of a command's session writes it.
[[nodiscard]] Result<void> refresh(Session& session);

// A renewal that does not name the account keeps the id the tokens it
// replaces named.
void keep_user_id(records::TokenResponse& renewed, const records::TokenResponse& before);

}  // namespace korvella::session
