#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// An agent's full read access: the account data key sealed to the agent's
// published X25519 key, and taken away again.

namespace korvella::core::agents {

inline constexpr std::string_view k_seal_dek_note =
    "Seals the account DEK to this agent (full read access to ALL your content). Re-run without --dry-run, and "
    "confirm (or pass --yes), to apply.";
inline constexpr std::string_view k_clear_dek_note =
    "Clears the agent's full-access grant; it then sees only what you explicitly shared. Re-run without "
    "--dry-run to apply.";

// The key the account data key would be sealed to, checked before anyone is
// asked to confirm.
struct AgentSealTarget {
  std::string agent_id;
  Bytes x25519_public_key;
  std::string fingerprint;  // of x25519_public_key
};

// Finds the active agent and decodes its published X25519 key, which must be
// the one derived from the agent's secret this device keeps (`local_secret`):
// a service that answered another key would receive the account's whole data
// key sealed to a key of its choosing. Without the secret this refuses, naming
// the remedy (the machine that made the agent).
[[nodiscard]] Result<AgentSealTarget> agent_seal_target(session::Session& session, std::string_view agent_id,
                                                        const std::optional<SecretBytes>& local_secret);

// Applied: {"agentId", "fullAccess": true}.
[[nodiscard]] Result<OpOutcome> seal_dek_to_agent(session::Session& session, const AgentSealTarget& target);

// Sends the removal for any id, known or not. Applied: {"agentId", "fullAccess": false}.
[[nodiscard]] Result<OpOutcome> clear_agent_dek(session::Session& session, std::string_view agent_id, bool apply);

}  // namespace korvella::core::agents
